#pragma once

#include "app/l10n/l10n_entry.h"

#include <span>

// The translation rows, one section per area of the application, so each area
// adds its texts in its own file. A new section is listed in L10nTable.
namespace tramelo
{

// Supplementary table.
std::span<const L10nEntry> l10nSharedProjectNoticeTexts();

// General table.
std::span<const L10nEntry> l10nCommonTexts();
std::span<const L10nEntry> l10nCloudProjectTexts();
std::span<const L10nEntry> l10nProjectNoticeTexts();
std::span<const L10nEntry> l10nDesktopTexts();
std::span<const L10nEntry> l10nProjectLibraryTexts();
std::span<const L10nEntry> l10nAudioStartupTexts();
std::span<const L10nEntry> l10nKitTexts();
std::span<const L10nEntry> l10nEditorNoticeTexts();
std::span<const L10nEntry> l10nTempoDetectionTexts();
std::span<const L10nEntry> l10nEditorUndoTexts();
std::span<const L10nEntry> l10nAccountTexts();
std::span<const L10nEntry> l10nShellTexts();
std::span<const L10nEntry> l10nSignInScreenTexts();
std::span<const L10nEntry> l10nProfileCompletionTexts();
std::span<const L10nEntry> l10nProjectsScreenTexts();
std::span<const L10nEntry> l10nEditorAccessTexts();
std::span<const L10nEntry> l10nEditorChromeTexts();
std::span<const L10nEntry> l10nEditorWindowTexts();
std::span<const L10nEntry> l10nEditorMeterTexts();
std::span<const L10nEntry> l10nEditorDiagnosticsTexts();
std::span<const L10nEntry> l10nEditorProjectSettingsTexts();
std::span<const L10nEntry> l10nExportTexts();
std::span<const L10nEntry> l10nTimelineHeaderTexts();
std::span<const L10nEntry> l10nEditorShortcutTexts();
std::span<const L10nEntry> l10nTimelineClipTexts();
std::span<const L10nEntry> l10nEffectChainTexts();
std::span<const L10nEntry> l10nEffectParameterTexts();

} // namespace tramelo

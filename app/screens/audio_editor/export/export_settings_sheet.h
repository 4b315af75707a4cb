#pragma once

#include "app/l10n/l10n_context.h"
#include "app/screens/audio_editor/audio_export_settings.h"
#include "app/screens/audio_editor/exit/editor_dialog_services.h"
#include "embedding/async/task.h"

#include <optional>

namespace tramelo
{

// What the sheet starts from: the stored settings normalised, each value the
// controls do not offer replaced (bit rate 128, VBR quality 0, the ceiling
// clamped to -2.0..-0.3).
AudioExportSettings exportSheetCopies(const AudioExportSettings& stored);

// The export settings sheet over the editor: the chosen settings, or none
// when it was closed by "Cancel", Escape or a tap outside. The stored
// settings are never changed here.
async::Task<std::optional<AudioExportSettings>> showExportSettingsSheet(const GlassDialogPresenter& present,
                                                                        AudioExportSettings stored, L10nContext context);

} // namespace tramelo

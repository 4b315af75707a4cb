#pragma once

#include "app/l10n/l10n_context.h"
#include "app/screens/audio_editor/hosted_plugin_restore.h"
#include "app/screens/audio_editor/project_load_issue.h"
#include "app/widgets/project_recovery_dialog.h"

#include <vector>

namespace tramelo
{

// The recovery dialog's contents, translated: one card per hosted plug-in
// restore that has not loaded, in entry order, then one card per load issue
// in order (the rest line when there is no card at all) and the plug-in
// restore retry when an issue concerns a plug-in. The callbacks are left to
// the caller.
widgets::ProjectRecoveryDialog::Options projectRecoveryDialogOptions(const std::vector<ProjectLoadIssue>& issues,
                                                                     const std::vector<HostedPluginRestoreEntry>& entries,
                                                                     const L10nContext& context);

// The snack bar's content and options for a recovery notice, translated;
// the action runs onAction.
struct ProjectRecoveryNoticeView
{
    juce::String message;
    std::optional<juce::String> actionLabel;
    int durationMs = 8000;
    bool persists = false;
};

ProjectRecoveryNoticeView projectRecoveryNoticeView(const ProjectRecoveryNotice& notice, const L10nContext& context);

} // namespace tramelo

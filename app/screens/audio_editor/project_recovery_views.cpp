/*
 * Turns the outcome of a project load into translated text and flags for the recovery dialog and
 * the snack bar. Both conversions read only their arguments and keep no state between calls. Fixed
 * wording goes through L10n::translate, while the texts that entries and issues carry go through
 * L10n::projectRecoveryMessage; either result becomes a juce::String as the last step.
 */
#include "app/screens/audio_editor/project_recovery_views.h"

#include "app/l10n/l10n.h"

#include <algorithm>

namespace tramelo
{
namespace
{
juce::String text(const std::string& utf8) { return juce::String::fromUTF8(utf8.c_str()); }

using Mark = widgets::ProjectRecoveryDialog::CardMark;

// A partial restore warns just as a failed one does. The switch has no default label, so a
// compiler that checks enum coverage can point out a new status; without a case of its own it
// would show no mark.
Mark restoreMark(HostedPluginRestoreStatus status)
{
    switch (status)
    {
        case HostedPluginRestoreStatus::loading:
            return Mark::loading;
        case HostedPluginRestoreStatus::partial:
        case HostedPluginRestoreStatus::failed:
            return Mark::warning;
        case HostedPluginRestoreStatus::pending:
            return Mark::pending;
        case HostedPluginRestoreStatus::loaded:
            break;
    }
    return Mark::none;
}
} // namespace

widgets::ProjectRecoveryDialog::Options projectRecoveryDialogOptions(const std::vector<ProjectLoadIssue>& issues,
                                                                     const std::vector<HostedPluginRestoreEntry>& entries,
                                                                     const L10nContext& context)
{
    widgets::ProjectRecoveryDialog::Options options;
    options.heading = text(L10n::translate(context, "Project Recovery"));
    // Shown only when there is no card: no issues and every restore loaded.
    options.emptyText = text(L10n::translate(context, "No recovery or missing-asset notices for this session."));
    options.closeTitle = text(L10n::translate(context, "Close"));
    for (const auto& entry : entries)
    {
        // Loaded entries are skipped here, so restoreMark's none never reaches a card.
        if (entry.status == HostedPluginRestoreStatus::loaded)
            continue;
        widgets::ProjectRecoveryDialog::Card card;
        card.title = text(L10n::projectRecoveryMessage(context, entry.title));
        card.body = text(L10n::projectRecoveryMessage(context, entry.message));
        card.mark = restoreMark(entry.status);
        // The tint follows the mark: partial and failed are tinted, loading and pending are not.
        card.warningTint = card.mark == Mark::warning;
        options.cards.push_back(std::move(card));
    }
    // Issue cards leave the mark and tint at the Card's defaults.
    for (const auto& issue : issues)
    {
        widgets::ProjectRecoveryDialog::Card card;
        card.title = text(L10n::projectRecoveryMessage(context, issue.title));
        card.body = text(L10n::projectRecoveryMessage(context, issue.detail));
        options.cards.push_back(std::move(card));
    }
    const bool concernsPlugins = std::any_of(issues.begin(), issues.end(), [](const ProjectLoadIssue& issue) {
        return issue.type == ProjectLoadIssueType::missingPlugin || issue.type == ProjectLoadIssueType::partialPluginRestore;
    });
    // Only the issues decide this: a failed entry with no plug-in issue beside it leaves
    // retryLabel unset.
    if (concernsPlugins)
        options.retryLabel = text(L10n::translate(context, "Retry Desktop Plugin Restore"));
    return options;
}

ProjectRecoveryNoticeView projectRecoveryNoticeView(const ProjectRecoveryNotice& notice, const L10nContext& context)
{
    ProjectRecoveryNoticeView view;
    // The plug-in notices are fixed texts; the opening notice names the issues.
    view.message = text(notice.actionLabel.has_value() ? L10n::translate(context, notice.message)
                                                       : L10n::projectRecoveryMessage(context, notice.message));
    if (notice.actionLabel.has_value())
        view.actionLabel = text(L10n::translate(context, *notice.actionLabel));
    // Whole seconds become milliseconds, so 8 gives 8000.
    view.durationMs = notice.seconds * 1000;
    view.persists = notice.persistsUntilDismissed;
    return view;
}

} // namespace tramelo

/*
 * Tells the user what a project load could not fully restore, through a notice, a dialog and a
 * launcher card. They draw on two sources: the load issues and the plug-in restore entries. The
 * notice's action and the card both open the same dialog, which reads its list when it opens,
 * while the notice and the card's count are fixed when they are built. Callbacks that reach back
 * into the editor check its lifetime token first, because the widgets holding them can outlive it.
 */
#include "app/screens/audio_editor/frame/editor_desktop_popup_surface.h"
#include "app/screens/audio_editor/load/editor_load.h"
#include "app/helpers/audio_project_persistence.h"
#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/clip_waveform_extractor.h"
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/screens/audio_editor/editor_row_table.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "app/screens/audio_editor/editor_notice_host.h"
#include "app/screens/audio_editor/project_recovery_views.h"
#include "app/l10n/l10n.h"
#include "app/widgets/app_toast_body.h"
#include "app/widgets/project_recovery_launcher_card.h"

namespace tramelo
{

void EditorLoad::showProjectLoadRecoveryNoticeIfNeeded()
{
    if (! isShown())
        return;
    auto* host = editorNotices.host();
    if (host == nullptr)
        return;
    // The previous notice goes before the new one is worked out, so a load with nothing to report
    // also clears a leftover notice.
    host->hideCurrentNotice();

    ProjectRecoveryNoticeInputs inputs;
    inputs.usingCompatibilityAudio = services.usingCompatibilityAudio();
    inputs.sourceRequiresUnhostedPlugins = stateFields.provenance.sourceRequiresUnhostedPlugins;
    // Counts active entries only, whereas the dialog is given the whole list of restore entries.
    inputs.activePluginRestoreEntries = activePluginRestoreNoticeCount();
    inputs.compatibilityAudioCurrent = stateFields.provenance.compatibilityAudioCurrent;
    for (const auto& issue : loadIssues)
        inputs.issueTitles.push_back(issue.title);
    const auto notice = projectLoadRecoveryNotice(inputs);
    if (! notice.has_value())
        return;

    const auto view = projectRecoveryNoticeView(*notice, editorNotices.l10nContext());
    // Asks for the host again when pressed instead of keeping the pointer from above, as the host
    // may be gone by then. It captures nothing of the editor, so it needs no lifetime check.
    auto hideCurrent = [hostOf = services.noticeHost] {
        if (auto* current = hostOf())
            current->hideCurrentNotice();
    };
    // The rendered compatibility audio cannot be switched to yet: that offer
    // comes without its action rather than with one that does nothing.
    std::optional<widgets::SnackBarAction> action;
    // The action stays empty when the view has no label or the notice offers the rendered audio;
    // the message is then shown without a button.
    if (view.actionLabel.has_value() && ! notice->offersRenderedAudio)
        action = widgets::SnackBarAction { *view.actionLabel, [this, alive = lifetime] {
                                              if (! alive.isCancelled())
                                                  showProjectRecoveryDialog();
                                          } };
    ui::ScaffoldMessenger::SnackBar bar;
    bar.content = std::make_unique<widgets::AppToastBody>(widgets::AppToastBody::makeMessageText(view.message),
                                                          widgets::AppPopupTone::info, std::move(hideCurrent), std::move(action));
    bar.durationMs = view.durationMs;
    bar.persist = view.persists;
    host->showNotice(std::move(bar));
}

// Builds the options first and wires the buttons to a shared close function, which is filled in
// last because it exists only once the dialog is shown.
void EditorLoad::showProjectRecoveryDialog()
{
    if (! isShown())
        return;
    // What the dialog lists is read now: an entry shows the status it has at this moment.
    auto options = projectRecoveryDialogOptions(loadIssues, pluginRestoreEntries.all(),
                                                editorNotices.l10nContext());
    // The dialog's buttons close it through what showing it answered.
    auto close = std::make_shared<std::function<void()>>();
    // The shared function is still empty here. Capturing the pointer lets the button see what is
    // assigned later, and a call before that does nothing.
    options.onClose = [close] {
        if (*close)
            (*close)();
    };
    // Without plug-in hosting a retry could restore nothing: the button is not shown.
    if (! stateObjects.platformCapabilities.externalPluginHosting)
        options.retryLabel.reset();
    // Follows the label: a retry handler is set only if a button will be there to call it.
    if (options.retryLabel.has_value())
        options.onRetry = [close, retry = services.retryDesktopPluginRestore] {
            // Closes first, since the listed statuses were read at opening and would not follow
            // the retry.
            if (*close)
                (*close)();
            retry();
        };
    EditorDesktopPopupSurface::Options frame;
    frame.width = widgets::ProjectRecoveryDialog::width;
    frame.outerPadding = ui::EdgeInsets::symmetric(36.0f, 28.0f);
    frame.padding = ui::EdgeInsets::symmetric(20.0f, 18.0f);
    *close = services.showDialog(
        std::make_unique<EditorDesktopPopupSurface>(std::make_unique<widgets::ProjectRecoveryDialog>(std::move(options)), frame));
}

std::int64_t EditorLoad::activePluginRestoreNoticeCount() const
{
    return pluginRestoreEntries.activeCount();
}

// Load issues count in full and plug-in entries only while active: 2 issues and 3 active entries
// give 5.
std::int64_t EditorLoad::totalProjectRecoveryNoticeCount() const
{
    return static_cast<std::int64_t>(loadIssues.size()) + activePluginRestoreNoticeCount();
}

std::unique_ptr<widgets::ProjectRecoveryLauncherCard> EditorLoad::buildProjectRecoveryLauncher()
{
    const auto context = editorNotices.l10nContext();
    const auto text = [&context](const char* english) { return juce::String::fromUTF8(L10n::translate(context, english).c_str()); };
    auto card = std::make_unique<widgets::ProjectRecoveryLauncherCard>(widgets::ProjectRecoveryLauncherCard::Options {
        text("Recovery & Missing Assets"), text("Review recovered backups and missing media/plugin notices."),
        // The badge says there is nothing to review; the profile form's "Clear" erases.
        juce::String::fromUTF8(L10n::translateInContext(context, "project recovery badge", "Clear").c_str()),
        [this, alive = lifetime] {
            // The card owns this callback and may be pressed after the editor has gone, so the
            // token is checked before the captured pointer is used.
            if (! alive.isCancelled())
                showProjectRecoveryDialog();
        } });
    // Set once, at building: a card already handed out does not follow later changes to the issues
    // or entries by itself.
    card->setNoticeCount(totalProjectRecoveryNoticeCount());
    return card;
}

} // namespace tramelo

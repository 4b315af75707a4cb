// Leaving the editor. The foreground exit saves, names a never-named project
// and shuts the engine down while the editor is still on screen, then pops
// its route. From a background route the editor disappears at once and the
// same work runs as a retrying exit task while it stays mounted out of
// sight; the project's next opening waits for that task.
#include "app/core/debug_log.h"
#include "app/core/text_units.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/cloud/cloud_download_operation.h"
#include "app/helpers/project_library/project_account_mismatch.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/project_name_confirmation.h"
#include "app/helpers/sign_in/auth_service.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/editor_notice_host.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/widgets/app_toast_body.h"
#include "app/widgets/project_name_input_dialog.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/failure_of.h"
#include "tramelo_engine/tramelo_engine.h"

#include <array>

namespace tramelo
{
namespace
{

const std::string commentsNotSaved = "Comments could not be saved. Your draft is kept. Try again.";
const std::string finishDraftRecovery = "Finish draft recovery before leaving this window.";
const std::string saveFailedRetry = "Project save failed. Your edits are kept. Retry to finish saving.";
const std::string pendingPublicationMismatch =
    "Saved on this device. A cloud save for this project was started under another account and cannot be completed "
    "with this account.";
const std::string projectMismatch =
    "Saved on this device. This project belongs to another account, so it cannot be saved to this account’s cloud.";
const std::string separateCopySaved = "Saved a separate copy: {name}";
// 86,400,000 ms, one day, which still fits a 32-bit int. The notice is also marked persistent, so
// it is meant to stay until someone acts on it.
constexpr int retryNoticeDurationMs = 86400 * 1000;
constexpr ui::EdgeInsets retryNoticeMargin = ui::EdgeInsets::only(16.0f, 0.0f, 16.0f, 80.0f);
// Reported closed on a writable foreground exit whether or not they were open; the top popup is
// reported separately because at most one is active.
constexpr std::array<const char*, 5> panelsClosedOnExit { "add_actions", "chat_panel", "chat_input", "sample_browser",
                                                          "piano_roll" };

// Gives nullptr when no popup is open, which the caller takes as nothing to report.
const char* topPopupPanel(TopPopupType popup)
{
    switch (popup)
    {
        case TopPopupType::projectSettings:
            return "project_settings";
        case TopPopupType::tempo:
            return "tempo_popup";
        case TopPopupType::master:
            return "master_rack";
        case TopPopupType::none:
            break;
    }
    return nullptr;
}

// A notice that stays until dismissed or acted on.
void showPersistentNotice(EditorNoticeHost& host, const std::string& text, std::optional<widgets::SnackBarAction> action,
                          std::function<void()> hideCurrent, widgets::AppPopupTone tone = widgets::AppPopupTone::info)
{
    ui::ScaffoldMessenger::SnackBar bar;
    // The texts are UTF-8 and some hold characters outside ASCII, such as the curved apostrophe in
    // projectMismatch, so they are converted explicitly.
    bar.content = std::make_unique<widgets::AppToastBody>(
        widgets::AppToastBody::makeMessageText(juce::String::fromUTF8(text.c_str())), tone, std::move(hideCurrent),
        std::move(action));
    bar.durationMs = retryNoticeDurationMs;
    bar.persist = true;
    bar.margin = retryNoticeMargin;
    // The notice on screen is hidden first, so that the new one takes its place.
    host.hideCurrentNotice();
    host.showNotice(std::move(bar));
}

// The host is looked up when the notice is dismissed, not when it is made, because it may have
// gone in between. An empty lookup or a null host makes the call do nothing.
std::function<void()> hideCurrentOf(std::function<EditorNoticeHost*()> hostOf)
{
    return [hostOf = std::move(hostOf)] {
        if (auto* current = hostOf ? hostOf() : nullptr)
            current->hideCurrentNotice();
    };
}

// Sets neither duration nor persistence, so the bar's defaults apply, and it offers no action.
void showShortNotice(EditorNoticeHost& host, const std::string& text, std::function<void()> hideCurrent)
{
    ui::ScaffoldMessenger::SnackBar bar;
    bar.content = std::make_unique<widgets::AppToastBody>(
        widgets::AppToastBody::makeMessageText(juce::String::fromUTF8(text.c_str())), widgets::AppPopupTone::info,
        std::move(hideCurrent));
    host.hideCurrentNotice();
    host.showNotice(std::move(bar));
}

// The notice of a save that did not finish: its Retry runs the leave again.
void showSaveRetryNotice(EditorNoticeHost& host, const std::string& text, const std::string& retryLabel,
                         std::function<void()> retry, std::function<void()> hideCurrent)
{
    showPersistentNotice(host, text, widgets::SnackBarAction { juce::String::fromUTF8(retryLabel.c_str()), std::move(retry) },
                         std::move(hideCurrent), widgets::AppPopupTone::error);
}

} // namespace

// What a background exit keeps for the steps that run after the editor has
// gone: none of them may reach into the editor.
struct AudioEditorScreenState2::BackgroundExit
{
    // Cancelled when the editor goes. Steps that need the editor test this token before they use
    // its pointer.
    async::CancellationToken editorAlive;
    async::Task<> sessionStart;
    std::filesystem::path projectDir;
    std::function<EditorNoticeHost*()> noticeHost;
    // This and the other texts are translated when the exit begins, because the translator belongs
    // to the editor.
    std::string retryText;
    std::string retryLabel;
    async::Completer<> completer { "background editor exit" };
    // Weak because the task's attempt closure owns this record; a strong pointer back would keep
    // both alive forever.
    std::weak_ptr<EditorExitTask> task;
    // Empty until an attempt has failed; without it no retry notice is shown.
    std::function<void()> retry;
    std::function<async::Task<>()> publishSavedEditorProject;
    // Tells this exit's process-wide registration from that of a later one.
    std::uint64_t serial = 0;
    // The account the exit began under, and what the account check found.
    AuthService* auth = nullptr;
    // Empty when nobody was signed in or there is no sign-in service.
    std::string userId;
    std::int64_t sessionGeneration = 0;
    L10nContext l10n;
    ConfirmDialogPresenter showConfirmDialog;
    std::string pendingPublicationMismatchText;
    std::string projectMismatchText;
    std::string saveCopyLabel;
    // Empty both when the accounts agree and when the check could not be made.
    std::optional<ProjectAccountMismatch> mismatch;
    // Set only after the local save succeeded and never cleared, so a retry does not save again.
    bool saved = false;
    bool publish = false;

    // Both the user and the session generation must match: the same user under a new generation
    // counts as a different sign-in. Without a sign-in service the recorded user is empty and this
    // is true.
    bool sameSignIn() const
    {
        if (auth == nullptr)
            return userId.empty();
        return auth->signedInUserId().value_or("") == userId && auth->sessionGeneration() == sessionGeneration;
    }
};



async::Task<> AudioEditorScreenState2::handleBackPressed() { return handleBackPressedImpl(lifetime.token()); }

// One back action goes one of three ways: it closes an open comment overlay and ends there, hands
// over to the background route, or runs the foreground exit. The foreground exit flushes the
// comment drafts, raises the exit flags, settles a cloud save in preparation and then picks the
// writable or the read-only way out.
async::Task<> AudioEditorScreenState2::handleBackPressedImpl(Alive alive)
{
    auto& hooks = exitHookSet;
    if (hooks.closeCommentAssistanceOverlay && hooks.closeCommentAssistanceOverlay())
        co_return;

    if (auto* route = hooks.backgroundRoute ? hooks.backgroundRoute() : nullptr)
    {
        auto leaving = leaveEditorInBackground(*route);
        co_await leaving;
        co_return;
    }

    // Flushed before any exit flag is raised, so a failed flush can simply return with nothing to
    // undo.
    if (hooks.flushCommentDrafts)
    {
        auto flushing = hooks.flushCommentDrafts();
        const bool stored = co_await flushing;
        if (! isShown())
            co_return;
        if (! stored)
        {
            editorNotices.showSmallNotice(commentsNotSaved);
            co_return;
        }
    }

    auto& exit = stateFields.cloud;
    // Tested after the flush because two presses can both wait for it: the first to resume raises
    // the flag below, and the second stops here.
    if (exit.editorExitInProgress)
        co_return;
    if (hooks.cancelSharedAccessRefresh)
        hooks.cancelSharedAccessRefresh();
    // Raised before the automatic preparation is quieted. From here isEditorBeingLeft() is true,
    // so canPrepareEditorAutoSave() refuses unless it is asked on behalf of an exit.
    exit.editorExitInFlight = true;
    if (hooks.quiesceEditorAutoPreparation)
        hooks.quiesceEditorAutoPreparation();
    // Remembered before the cancel, as the save must still be waited for even if it no longer
    // reports itself as preparing.
    const bool cloudSavePreparing = hooks.cloudSavePreparing && hooks.cloudSavePreparing();
    if (cloudSavePreparing && hooks.cancelPreparingCloudSave)
        hooks.cancelPreparingCloudSave();
    exit.editorExitInProgress = true;
    if (cloudSavePreparing && hooks.waitForCloudSave)
    {
        auto waiting = hooks.waitForCloudSave();
        co_await waiting;
        if (! isShown())
            co_return;
    }

    const auto& startup = stateFields.startup;
    // Only a project that was loaded, has a ready session and may be changed takes the saving way
    // out.
    if (startup.loadedOnce && startup.editorSessionReady && canMutateProject())
    {
        auto leaving = writableForegroundExit(alive);
        co_await leaving;
    }
    else
    {
        auto leaving = readOnlyForegroundExit(alive);
        co_await leaving;
    }
}

// Names the project, saves it, waits for the cloud, then shuts the engine down and pops the route.
// The steps that can keep the user here come before the shutdown, because an editor that stays
// needs its engine. Each of them lowers the exit flags again, so that a later back action can
// start over.
async::Task<> AudioEditorScreenState2::writableForegroundExit([[maybe_unused]] Alive alive)
{
    auto& hooks = exitHookSet;
    auto pausing = pauseAudioForExit();
    co_await pausing;

    auto naming = ensureProjectNamedOnFirstExit();
    const bool named = co_await naming;
    if (! isShown())
        co_return;
    if (! named)
    {
        // A cancelled dialog or a refused rename keeps the editor open. The flags are lowered
        // first, since the autosave would otherwise still see an editor being left and not arm its
        // timer.
        abandonExit();
        if (hooks.scheduleEditorAutoSave)
            hooks.scheduleEditorAutoSave();
        co_return;
    }

    if (hooks.stopProducerCapture)
    {
        auto stopping = hooks.stopProducerCapture("project_exit");
        co_await stopping;
    }

    if (usingCompatibilityAudio)
    {
        // The held edits of a listening session are dropped.
        stateFields.access.listenOnlyInMemoryDirty = false;
        editorSave.autosaveCoordinator().clearDirty();
    }
    else if (editorSave.isAudioHeld())
    {
        debugPrint("Exiting without saving because audio is waiting for a call to end.");
        editorSave.autosaveCoordinator().clearDirty();
    }
    else if (! editorSave.readyForProjectWrites())
        debugPrint("Skipping project save on back because the project never loaded.");
    else
    {
        // A save that fails keeps the editor and its edits: leaving now
        // would drop them. The notice offers the leave again.
        auto saving = editorSave.saveProject({ .forExit = true, .localOnly = false, .propagateFailure = true });
        // Turns a throw into a value, so that whether the editor is still shown is tested before
        // the failure is handled.
        auto awaited = async::failureOf(std::move(saving));
        const auto failure = (co_await awaited).error;
        if (! isShown())
            co_return;
        if (failure != nullptr)
        {
            debugPrint("Project save failed: " + async::describeError(failure));
            abandonExit();
            if (hooks.scheduleEditorAutoSave)
                hooks.scheduleEditorAutoSave();
            // Without a host there is no notice, but the editor stays open with its edits all the
            // same.
            if (auto* host = editorNotices.host())
                showSaveRetryNotice(*host, editorNotices.translated(saveFailedRetry), editorNotices.translated("Retry"),
                                    [this, alive = lifetime.token()] {
                                        // The notice can outlast the editor, so its button tests
                                        // the token before it touches the editor.
                                        if (! alive.isCancelled())
                                            async::runDetached(handleBackPressed());
                                    },
                                    hideCurrentOf(services.noticeHost));
            co_return;
        }
        if (hooks.saveEditorToCloudOnExit)
            hooks.saveEditorToCloudOnExit();
        // Waited for here so that the engine shutdown and the pop come after the cloud save
        // requested just above.
        if (hooks.waitForCloudSave)
        {
            auto waiting = hooks.waitForCloudSave();
            co_await waiting;
        }
        if (! isShown())
            co_return;
        // When recovery blocks the exit, the check has already lowered the flags and told the
        // user, so returning is enough.
        auto checking = draftRecoveryBlocksForegroundExit();
        if (co_await checking)
            co_return;
    }

    if (hooks.reportPanelClosed)
    {
        for (const auto* panel : panelsClosedOnExit)
            hooks.reportPanelClosed(panel);
        if (const auto* popup = topPopupPanel(stateFields.popups.activeTopPopup))
            hooks.reportPanelClosed(popup);
    }

    if (! isShown())
        co_return;
    // Playback may have started again during the waits above. If it has not, this does nothing.
    auto stopping = pauseAudioForExit();
    co_await stopping;
    // A failed shutdown does not throw, so the route is popped either way.
    auto shuttingDown = shutdownEngineForExit();
    co_await shuttingDown;
    if (isShown())
        services.popEditorRoute();
}

// Writes nothing and asks for no name. The dirty mark is cleared because no save will follow, but
// a pending draft recovery can still keep the editor open.
async::Task<> AudioEditorScreenState2::readOnlyForegroundExit([[maybe_unused]] Alive alive)
{
    debugPrint("Exiting without saving because the editor is not ready.");
    editorSave.autosaveCoordinator().clearDirty();
    auto checking = draftRecoveryBlocksForegroundExit();
    if (co_await checking)
        co_return;
    auto shuttingDown = shutdownEngineForExit();
    co_await shuttingDown;
    if (isShown())
        services.popEditorRoute();
}

// Logs and reports a failure instead of throwing it, so an engine that will not stop cannot trap
// the user in the editor. The done flag is set on success only.
async::Task<> AudioEditorScreenState2::shutdownEngineForExit()
{
    auto& exit = stateFields.cloud;
    auto shuttingDown = async::failureOf(shutdownEngineForEditor());
    const auto failure = (co_await shuttingDown).error;
    if (failure == nullptr)
    {
        // The exit's shutdown is the editor's one: dispose does not repeat it.
        exit.audioShutdownDoneByExit = true;
        co_return;
    }
    debugPrint("Audio shutdown failed during safe editor exit: " + async::describeError(failure));
    if (exitHookSet.captureException)
        exitHookSet.captureException(failure);
}

async::Task<> AudioEditorScreenState2::pauseAudioForExit()
{
    if (! stateFields.transport.isPlaying)
        co_return;
    // Lowered before the engine is asked, so a second call made during the wait returns at once.
    stateFields.transport.isPlaying = false;
    auto pausing = TrameloEngine::pause();
    co_await pausing;
}

// Gives the editor back to the user after a foreground exit that did not go through. It leaves
// editorInBackground alone, as only the foreground steps call it.
void AudioEditorScreenState2::abandonExit()
{
    auto& exit = stateFields.cloud;
    exit.editorExitInProgress = false;
    exit.editorExitInFlight = false;
}

// Returns true when the exit must stop, having already lowered the flags and shown the reason.
async::Task<bool> AudioEditorScreenState2::draftRecoveryBlocksForegroundExit()
{
    if (! exitHookSet.pendingDraftRecovery)
        co_return false;
    auto asking = exitHookSet.pendingDraftRecovery();
    const auto pending = co_await asking;
    // No value means nothing is pending. An empty text still means pending; it only selects the
    // stock message below.
    if (! pending.has_value() || ! isShown())
        co_return false;
    abandonExit();
    editorNotices.showSmallNotice(pending->empty() ? finishDraftRecovery : *pending);
    co_return true;
}

// True when the project needs no name or has just been given one. False when the dialog was
// cancelled, the name was blank, the editor went or the rename did not go through; the caller then
// stays.
async::Task<bool> AudioEditorScreenState2::ensureProjectNamedOnFirstExit()
{
    if (! openProject.requiresProjectNaming)
        co_return true;
    auto asking = showProjectNameDialog(editorNotices.translated("Project name"), openProject.projectName, editorNotices.translated("Name Your Project"));
    const auto answer = co_await asking;
    if (! answer.has_value())
        co_return false;
    const auto name = trimmed(*answer);
    if (name.empty() || ! isShown())
        co_return false;
    // Accepting the suggested name unchanged needs no folder rename, only the flag cleared.
    if (name != openProject.projectName)
    {
        auto renaming = renameProjectAndSyncState(name, false);
        // No success notice is asked for, as the editor is about to close.
        co_return co_await renaming;
    }
    openProject.requiresProjectNaming = false;
    refreshAudioEditorView();
    co_return true;
}

// Returns the entered name, or nullopt when the dialog was cancelled, closed unanswered or could
// not be shown.
async::Task<std::optional<std::string>> AudioEditorScreenState2::showProjectNameDialog(std::string hint, std::string initialName,
                                                                                        std::string title)
{
    if (! isShown())
        co_return std::nullopt;
    // Only the dialog holds the answer: a dialog closed by a tap outside
    // drops it unanswered, which counts as cancelled.
    async::Completer<std::optional<std::string>> answer("project name dialog", false);
    // The task is taken before the completer moves into the dialog's callback below; afterwards
    // this local one is empty.
    auto answered = answer.task();
    // The closing function exists only once showDialog has returned, yet the callback handed to
    // the dialog needs it. Both share this cell, which is filled in afterwards.
    auto close = std::make_shared<std::function<void()>>();
    widgets::ProjectNameInputDialog::Options options;
    options.title = juce::String::fromUTF8(title.c_str());
    options.projectName = juce::String::fromUTF8(initialName.c_str());
    options.hintText = juce::String::fromUTF8(hint.c_str());
    options.cancelLabel = juce::String::fromUTF8(editorNotices.translated("Cancel").c_str());
    options.saveLabel = juce::String::fromUTF8(editorNotices.translated("Save").c_str());
    options.onClose = [answer = std::move(answer), close](std::optional<std::string> name) {
        answer.complete(std::move(name));
        // Closed after the dialog's own callback has returned, never inside it.
        juce::MessageManager::callAsync([close] {
            if (*close)
                (*close)();
        });
    };
    *close = dialogServices.showDialog(std::make_unique<widgets::ProjectNameInputDialog>(std::move(options)));
    try
    {
        co_return co_await answered;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (const async::AbandonedError&)
    {
    }
    // Reached when the dialog went away without an answer and dropped its completer.
    co_return std::nullopt;
}

// Renames the project's folder and brings the editor's state in line with it. Returns false, with
// the name unchanged in the editor, when changes are not allowed, the name is blank, the user
// declines the offered name or the rename fails.
async::Task<bool> AudioEditorScreenState2::renameProjectAndSyncState(std::string requestedName, bool showSuccessSnackBar)
{
    if (! allowProjectMutation())
        co_return false;
    const auto name = trimmed(requestedName);
    if (name.empty())
        co_return false;
    // Keeping the same name still settles the naming, so the flag is cleared and an autosave
    // scheduled without touching the folder.
    if (name == openProject.projectName)
    {
        openProject.requiresProjectNaming = false;
        refreshAudioEditorView();
        editorSave.scheduleProjectAutosave();
        co_return true;
    }

    // Read before the rename, because the audio paths are remapped from this folder to the new
    // one.
    const auto oldDir = projectDir();
    // The library offers a free name when this one is taken; the user decides.
    ProjectManager::NameConflictQuestion onNameConflict = [this, alive = lifetime.token()](const std::string& offered) {
        // The question can arrive after the editor has gone; it is then answered with no.
        if (alive.isCancelled() || ! isShown())
            return async::Task<bool>::completed(false);
        return confirmProjectNameConflict(dialogServices.showConfirmDialog,
                                          editorNotices.l10nContext(), offered);
    };
    std::exception_ptr failure;
    std::filesystem::path renamed;
    try
    {
        auto renaming = ProjectManager::renameProject(oldDir, name, std::move(onNameConflict), workerWriteGate());
        renamed = co_await renaming;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (const ProjectRenameCancelled&)
    {
        // The user declined the offered name, which is a choice and not an error, so no notice is
        // shown.
        co_return false;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (! isShown())
        co_return false;
    if (failure != nullptr)
    {
        debugPrint("Project rename failed: " + async::describeError(failure));
        editorNotices.showSmallNotice(editorNotices.translated("Rename failed") + ": " + async::describeError(failure));
        co_return false;
    }
    // Audio paths into the old folder have to follow it, so the open folder and the paths change
    // together, with no wait in between.
    if (renamed != oldDir)
    {
        openProject.projectFolder = renamed;
        remapProjectAudioPaths(renamed, oldDir);
        // The recent list names the opening by its folder: the new one is recorded.
        if (stateFields.startup.projectOpenTracked && ! opening.initialAction.has_value())
            async::runDetached(recordRecentProjectOpen(true));
    }
    // Taken from the folder, not from the request: if "Song" was taken and the user accepted "Song
    // 2", the folder's name is the one that counts.
    openProject.projectName = renamed.filename().string();
    openProject.requiresProjectNaming = false;
    ProjectManager::notifyProjectLibraryChanged();
    refreshAudioEditorView();
    editorSave.scheduleProjectAutosave();
    if (showSuccessSnackBar)
        editorNotices.showSmallNotice(editorNotices.translated("Project renamed"));
    co_return true;
}

// Settles a missing name while the editor is still visible, marks it as left, copies what later
// steps need into a record and hands the route a task that does the saving. From then on, failures
// come back as a retry notice, not as an error from this call.
async::Task<> AudioEditorScreenState2::leaveEditorInBackground(EditorBackgroundLeave& route)
{
    auto& exit = stateFields.cloud;
    if (exit.editorExitInProgress || exit.editorInBackground || backgroundNamingOpen)
        co_return;
    if (openProject.requiresProjectNaming)
    {
        // A second back action while the dialog is open asks nothing more.
        backgroundNamingOpen = true;
        bool named = false;
        try
        {
            auto naming = ensureProjectNamedOnFirstExit();
            named = co_await naming;
        }
        catch (const async::Cancelled&)
        {
            // Passed on without touching a member, since cancellation can mean that the editor has
            // gone.
            throw;
        }
        catch (...)
        {
            // Lowered on a failure too; otherwise every later back action would be ignored.
            backgroundNamingOpen = false;
            throw;
        }
        backgroundNamingOpen = false;
        if (! named)
            co_return;
    }
    // Tested again because the dialog may have been open for a long time.
    if (! isShown() || exit.editorExitInProgress || exit.editorInBackground)
        co_return;

    auto& hooks = exitHookSet;
    // The three flags are raised with no wait after the test above, so a second leave cannot slip
    // in. From here lifecycle changes are ignored and the automatic cloud save refuses to start.
    exit.editorInBackground = true;
    exit.editorExitInProgress = true;
    exit.editorExitInFlight = true;
    if (hooks.cancelSharedAccessRefresh)
        hooks.cancelSharedAccessRefresh();
    if (hooks.quiesceEditorAutoPreparation)
        hooks.quiesceEditorAutoPreparation();
    if (hooks.cancelCloudSaveTimer)
        hooks.cancelCloudSaveTimer();
    // Its pending debounce is dropped: the task's save writes everything.
    editorSave.autosaveCoordinator().dispose();
    if (hooks.cloudSavePreparing && hooks.cloudSavePreparing() && hooks.cancelPreparingCloudSave)
        hooks.cancelPreparingCloudSave();

    auto record = std::make_shared<BackgroundExit>();
    record->editorAlive = lifetime.token();
    record->sessionStart = editorSessionCompletion();
    record->projectDir = projectDir();
    record->retryText = editorNotices.translated(saveFailedRetry);
    record->retryLabel = editorNotices.translated("Retry");
    record->publishSavedEditorProject = hooks.publishSavedEditorProject;
    if (hooks.messengerAfterExit)
        record->noticeHost = hooks.messengerAfterExit();
    // The fallback host belongs to the editor, so the lookup gives nullptr once the token is
    // cancelled.
    if (! record->noticeHost)
        record->noticeHost = [hostOf = services.noticeHost, alive = lifetime.token()]() -> EditorNoticeHost* {
            return alive.isCancelled() || ! hostOf ? nullptr : hostOf();
        };
    record->auth = authService;
    if (authService != nullptr)
    {
        record->userId = authService->signedInUserId().value_or("");
        record->sessionGeneration = authService->sessionGeneration();
    }
    record->l10n = editorNotices.l10nContext();
    record->showConfirmDialog = dialogServices.showConfirmDialog;
    record->pendingPublicationMismatchText = editorNotices.translated(pendingPublicationMismatch);
    record->projectMismatchText = editorNotices.translated(projectMismatch);
    record->saveCopyLabel = editorNotices.translated("Save a copy");
    // A notice left from the visible editor, such as an earlier retry offer, should not stay on
    // screen after it.
    if (auto* host = record->noticeHost ? record->noticeHost() : nullptr)
        host->hideCurrentNotice();

    auto& wide = processWide();
    // Only the latest leave is registered. If exit 2 registers while exit 1 still runs, exit 1
    // later finds serial 2 instead of its own 1 and leaves the registration alone.
    record->serial = ++wide.pendingBackgroundLeaveSerial;
    wide.pendingBackgroundLeave = record->completer.task();
    wide.pendingBackgroundLeaveRetry = nullptr;

    auto task = EditorExitTask::create(
        [this, record]() -> async::Task<> {
            // A retry can start this after the editor has gone, so the token is tested before the
            // editor's pointer is used.
            if (record->editorAlive.isCancelled())
                return async::Task<>::failed(std::make_exception_ptr(async::Cancelled {}));
            return runBackgroundExitAttempt(record, record->editorAlive);
        },
        [weakRecord = std::weak_ptr<BackgroundExit>(record)](std::exception_ptr error, EditorExitTask::Retry retry) {
            debugPrint("Background project save failed; retaining the edited document: " + async::describeError(error));
            const auto exiting = weakRecord.lock();
            if (exiting == nullptr)
                return;
            // Kept in the record so that the same retry can be offered again later, not only in
            // the notice shown now.
            exiting->retry = std::move(retry);
            // An editor opened meanwhile waits for this exit: it offers the retry again.
            if (processWide().pendingBackgroundLeaveSerial == exiting->serial)
                processWide().pendingBackgroundLeaveRetry = [weakRecord] {
                    if (const auto waiting = weakRecord.lock())
                        showBackgroundExitRetry(waiting);
                };
            showBackgroundExitRetry(exiting);
        });
    record->task = task;
    // Registered before the route is left, so the save is already known for this folder when the
    // editor disappears.
    ProjectFileOperations::retainBackgroundSave(record->projectDir, task->completion());
    auto leaving = route.leave(task, editorExitAction);
    // Captures the record and not the editor, which may be gone when the task ends.
    leaving.onComplete([record](const async::Outcome<void>&) { finishBackgroundExit(record); });
}

// One attempt at the exit. Throwing fails it and leads to the retry notice, after which the whole
// sequence can run again; the record's saved flag and editorEngineReleased let it skip what is
// already done. The save comes before the engine release, so a failed save still has a live engine
// behind the kept document.
async::Task<> AudioEditorScreenState2::runBackgroundExitAttempt(std::shared_ptr<BackgroundExit> exit,
                                                                [[maybe_unused]] Alive alive)
{
    auto& hooks = exitHookSet;
    try
    {
        // Start-up must have ended first, because the save below depends on whether the project
        // was loaded and the session became ready.
        auto starting = exit->sessionStart;
        co_await starting;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (...)
    {
        // A failed start-up ended the session all the same.
    }

    auto pausing = pauseAudioForExit();
    co_await pausing;
    if (hooks.stopProducerCapture)
    {
        auto stopping = hooks.stopProducerCapture("project_exit");
        co_await stopping;
    }
    if (hooks.flushCommentDrafts)
    {
        auto flushing = hooks.flushCommentDrafts();
        // Drafts that could not be stored fail the attempt, so they are offered for retry instead
        // of being dropped.
        if (! co_await flushing)
            throw EditorStateError("Comment draft save failed");
    }
    // The leave has already asked this save to cancel; the wait keeps it from overlapping the
    // local save below.
    if (hooks.cloudSavePreparing && hooks.cloudSavePreparing() && hooks.waitForCloudSave)
    {
        auto waiting = hooks.waitForCloudSave();
        co_await waiting;
    }

    const auto& startup = stateFields.startup;
    if (! exit->saved && startup.loadedOnce && startup.editorSessionReady && canMutateProject() && ! usingCompatibilityAudio)
    {
        // Saved on the device only. The cloud part, if wanted, starts in finishBackgroundExit
        // after the task has ended.
        auto saving = editorSave.saveProject({ .forExit = true, .localOnly = true, .propagateFailure = true });
        co_await saving;
        exit->saved = true;
    }

    // Asked only for a project saved in this exit and while the sign-in is still the one it began
    // under, since the result compares the project with that user.
    if (exit->saved && exit->sameSignIn())
    {
        // Any error here leaves the mismatch unknown: the exit goes on.
        exit->mismatch.reset();
        try
        {
            auto reading = ProjectManager::readProjectJson(exit->projectDir);
            auto document = co_await reading;
            // Either an assigned access policy with a context or a workspace project the user can
            // manage counts as verified access.
            const bool verifiedSharedAccess =
                (projectAccessPolicy.isAssigned() && accessPolicy().context().has_value())
                || (hooks.isManageableWorkspaceProject && hooks.isManageableWorkspaceProject());
            auto checking = projectAccountMismatch(exit->userId, exit->projectDir, std::move(document), verifiedSharedAccess);
            exit->mismatch = co_await checking;
        }
        catch (const async::Cancelled&)
        {
            throw;
        }
        catch (...)
        {
            exit->mismatch.reset();
        }
    }

    // A pending recovery is retried once and asked about again. If it is still pending, or there
    // is no retry hook, the attempt fails.
    if (hooks.pendingDraftRecovery)
    {
        auto asking = hooks.pendingDraftRecovery();
        auto pending = co_await asking;
        if (pending.has_value() && hooks.retrySharedDraftRecovery)
        {
            auto retrying = hooks.retrySharedDraftRecovery();
            co_await retrying;
            auto askingAgain = hooks.pendingDraftRecovery();
            pending = co_await askingAgain;
        }
        if (pending.has_value())
            throw EditorStateError("Device draft recovery needs retry");
    }

    // Asked now, while the editor still stands, because finishBackgroundExit works from the record
    // alone.
    exit->publish = hooks.publishAfterBackgroundExit && hooks.publishAfterBackgroundExit();

    auto& cloud = stateFields.cloud;
    // The flag is set last, so a failure in any of these steps makes the next attempt run the
    // whole release again. Unlike the foreground exit, a failed shutdown here fails the attempt.
    if (! cloud.editorEngineReleased)
    {
        auto& plugins = stateFields.desktopPlugins;
        if (plugins.desktopPluginRescanRunning)
            plugins.desktopPluginScanCancelled = true;
        auto forwarding = TrameloEngine::setDesktopKeyboardMidiForwardingEnabled(false);
        co_await forwarding;
        auto cancelling = TrameloEngine::cancelPluginScan();
        co_await cancelling;
        auto shuttingDown = shutdownEngineForEditor();
        co_await shuttingDown;
        cloud.editorEngineReleased = true;
    }
}

void AudioEditorScreenState2::showBackgroundExitRetry(const std::shared_ptr<BackgroundExit>& exit)
{
    // The editor still stands out of sight while its exit waits; once it has
    // gone there is nowhere to show the notice.
    if (exit->editorAlive.isCancelled() || ! exit->noticeHost || ! exit->retry)
        return;
    auto* host = exit->noticeHost();
    if (host == nullptr)
        return;
    showSaveRetryNotice(*host, exit->retryText, exit->retryLabel, exit->retry, hideCurrentOf(exit->noticeHost));
}

void AudioEditorScreenState2::offerPendingBackgroundLeaveRetry()
{
    // Works on a copy, so the stored offer can be replaced or cleared while this one runs.
    if (const auto offer = processWide().pendingBackgroundLeaveRetry)
        offer();
}

// Runs when the route's leave has ended, whatever its outcome, and uses only the record and
// process-wide state. It releases those waiting for the exit, then either shows the account
// mismatch or starts the cloud publishing.
void AudioEditorScreenState2::finishBackgroundExit(const std::shared_ptr<BackgroundExit>& exit)
{
    exit->completer.complete();
    auto& wide = processWide();
    // Only this exit's own registration is cleared: a later exit's stays.
    if (wide.pendingBackgroundLeaveSerial == exit->serial)
    {
        wide.pendingBackgroundLeave.reset();
        wide.pendingBackgroundLeaveRetry = nullptr;
    }
    ProjectManager::notifyProjectLibraryChanged();

    if (exit->saved && exit->mismatch.has_value())
    {
        auto* host = exit->noticeHost ? exit->noticeHost() : nullptr;
        if (host != nullptr && exit->sameSignIn())
        {
            const auto& text = *exit->mismatch == ProjectAccountMismatch::pendingPublication ? exit->pendingPublicationMismatchText
                                                                                            : exit->projectMismatchText;
            widgets::SnackBarAction saveCopy { juce::String::fromUTF8(exit->saveCopyLabel.c_str()), [exit] {
                                                  // The action holds the record, which keeps its texts
                                                  // and account data alive for as long as the notice
                                                  // can be pressed.
                                                  async::runDetached(saveAccountMismatchCopy(exit));
                                              } };
            showPersistentNotice(*host, text, std::move(saveCopy), hideCurrentOf(exit->noticeHost));
            // Once the mismatch notice is shown, nothing is published for this exit.
            return;
        }
    }

    // Publishing needs a local save made by this exit as well as the wish to publish.
    if (! exit->publish || ! exit->saved || ! exit->publishSavedEditorProject)
        return;
    auto publishing = exit->publishSavedEditorProject();
    publishing.onComplete([](const async::Outcome<void>& outcome) {
        // The project is already saved on the device, so a failure is only logged and a
        // cancellation passes silently.
        if (! outcome.succeeded() && ! outcome.wasCancelled())
            debugPrint("Background cloud save deferred; device checkpoint is kept: " + async::describeError(outcome.error()));
    });
}

// Asks the user, copies the project and reports the result, using the record alone because the
// editor may be long gone.
async::Task<> AudioEditorScreenState2::saveAccountMismatchCopy(std::shared_ptr<BackgroundExit> exit)
{
    const auto host = [exit] { return exit->noticeHost ? exit->noticeHost() : nullptr; };
    // Checked again at the press: the notice can stand for a day, in which the host may go or the
    // sign-in change.
    if (exit->auth == nullptr || ! exit->mismatch.has_value() || host() == nullptr || ! exit->sameSignIn())
        co_return;
    CloudDownloadOperation operation(*exit->auth);
    std::exception_ptr failure;
    try
    {
        bool copy = false;
        // Without a dialog presenter the user cannot agree, so nothing is copied.
        if (exit->showConfirmDialog)
        {
            auto asking = showProjectAccountMismatchDialog(exit->showConfirmDialog, exit->l10n, *exit->mismatch);
            copy = co_await asking;
        }
        if (copy)
        {
            operation.check();
            auto copying = copyAccountMismatchProject(operation, exit->projectDir);
            const auto copied = co_await copying;
            operation.check();
            ProjectManager::notifyProjectLibraryChanged();
            // The host is looked up again after the waits, as it may have gone during them; the
            // copy is kept either way.
            if (auto* shown = host())
                showShortNotice(*shown,
                                L10n::translateWithParams(exit->l10n, separateCopySaved,
                                                          { { "name", copied.filename().string() } }),
                                hideCurrentOf(exit->noticeHost));
        }
    }
    catch (const async::Cancelled&)
    {
        // Disposed here as well, because the rethrow skips the common dispose below.
        operation.dispose();
        throw;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    operation.dispose();
    if (failure == nullptr)
        co_return;
    auto* shown = host();
    // After a change of session the error would reach someone who did not ask for the copy, so it
    // is not shown.
    if (shown != nullptr && exit->auth->sessionGeneration() == exit->sessionGeneration)
        showShortNotice(*shown, L10n::translate(exit->l10n, accountMismatchCopyError(failure)), hideCurrentOf(exit->noticeHost));
}

} // namespace tramelo

// Leaving the editor: the foreground and background exits, the naming of a
// never-named project, and what a background exit does after the editor has gone.
#include "app/screens/audio_editor/exit/editor_exit.h"

#include "app/core/debug_log.h"
#include "app/core/text_units.h"
#include "app/helpers/audio_project_persistence.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/cloud/cloud_download_operation.h"
#include "app/helpers/project_library/project_account_mismatch.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/project_name_confirmation.h"
#include "app/helpers/sign_in/auth_service.h"
#include "app/l10n/l10n.h"
#include "embedding/common/required_services.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_undo_manager.h"
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_folder_renders.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/save/editor_save.h"
#include "app/screens/audio_editor/editor_notice_host.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/widgets/app_toast_body.h"
#include "app/widgets/project_name_input_dialog.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/async_error.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/failure_of.h"
#include "tramelo_engine/tramelo_engine.h"

#include <array>
#include <stdexcept>
#include <utility>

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
constexpr int retryNoticeDurationMs = 86400 * 1000;
constexpr ui::EdgeInsets retryNoticeMargin = ui::EdgeInsets::only(16.0f, 0.0f, 16.0f, 80.0f);
constexpr std::array<const char*, 5> panelsClosedOnExit { "add_actions", "chat_panel", "chat_input", "sample_browser",
                                                          "piano_roll" };

// A notice that stays until dismissed or acted on.
void showPersistentNotice(EditorNoticeHost& host, const std::string& text, std::optional<widgets::SnackBarAction> action,
                          std::function<void()> hideCurrent, widgets::AppPopupTone tone = widgets::AppPopupTone::info)
{
    ui::ScaffoldMessenger::SnackBar bar;
    bar.content = std::make_unique<widgets::AppToastBody>(
        widgets::AppToastBody::makeMessageText(juce::String::fromUTF8(text.c_str())), tone, std::move(hideCurrent),
        std::move(action));
    bar.durationMs = retryNoticeDurationMs;
    bar.persist = true;
    bar.margin = retryNoticeMargin;
    host.hideCurrentNotice();
    host.showNotice(std::move(bar));
}

std::function<void()> hideCurrentOf(std::function<EditorNoticeHost*()> hostOf)
{
    return [hostOf = std::move(hostOf)] {
        if (auto* current = hostOf ? hostOf() : nullptr)
            current->hideCurrentNotice();
    };
}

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
struct EditorExit::BackgroundExit
{
    explicit BackgroundExit(PendingBackgroundLeave registered) : pending(registered) {}

    PendingBackgroundLeave pending;
    async::CancellationToken editorAlive;
    async::Task<> sessionStart;
    std::filesystem::path projectDir;
    std::function<EditorNoticeHost*()> noticeHost;
    std::string retryText;
    std::string retryLabel;
    async::Completer<> completer { "background editor exit" };
    std::weak_ptr<EditorExitTask> task;
    std::function<void()> retry;
    std::function<async::Task<>()> publishSavedEditorProject;
    std::uint64_t serial = 0;
    // The account the exit began under, and what the account check found.
    AuthService* auth = nullptr;
    std::string userId;
    std::int64_t sessionGeneration = 0;
    L10nContext l10n;
    ConfirmDialogPresenter showConfirmDialog;
    std::string pendingPublicationMismatchText;
    std::string projectMismatchText;
    std::string saveCopyLabel;
    std::optional<ProjectAccountMismatch> mismatch;
    bool saved = false;
    bool publish = false;

    bool sameSignIn() const
    {
        if (auth == nullptr)
            return userId.empty();
        return auth->signedInUserId().value_or("") == userId && auth->sessionGeneration() == sessionGeneration;
    }
};



EditorExit::EditorExit(Session s, Services given, EditorDialogServices dialogServices)
    : session(s), services(std::move(given)), dialogs(dialogServices.required())
{
    requireServices("The editor's exit", {
        { static_cast<bool>(services.backgroundRoute), "backgroundRoute" },
        { static_cast<bool>(services.messengerAfterExit), "messengerAfterExit" },
        { static_cast<bool>(services.isShown), "isShown" },
        { static_cast<bool>(services.canMutateProject), "canMutateProject" },
        { static_cast<bool>(services.usingCompatibilityAudio), "usingCompatibilityAudio" },
        { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
        { static_cast<bool>(services.popEditorRoute), "popEditorRoute" },
        { static_cast<bool>(services.projectDir), "projectDir" },
        { static_cast<bool>(services.workerWriteGate), "workerWriteGate" },
        { static_cast<bool>(services.sessionCompletion), "sessionCompletion" },
        { static_cast<bool>(services.signInService), "signInService" },
        { static_cast<bool>(services.hasAccessContext), "hasAccessContext" },
        { static_cast<bool>(services.isSharedEditorSession), "isSharedEditorSession" },
        { static_cast<bool>(services.sharedAccessRevision), "sharedAccessRevision" },
        { static_cast<bool>(services.projectFolderRenamed), "projectFolderRenamed" },
        { static_cast<bool>(services.shutdownEngine), "shutdownEngine" },
        { static_cast<bool>(services.pausePlayback), "pausePlayback" },
        { static_cast<bool>(services.quiesceEditorAutoPreparation), "quiesceEditorAutoPreparation" },
        { static_cast<bool>(services.scheduleEditorAutoSave), "scheduleEditorAutoSave" },
        { static_cast<bool>(services.cancelCloudSaveTimer), "cancelCloudSaveTimer" },
        { static_cast<bool>(services.captureException), "captureException" },
        { static_cast<bool>(services.endLiveGestures), "endLiveGestures" },
        { static_cast<bool>(services.effectEditsSettled), "effectEditsSettled" },
        { static_cast<bool>(services.closePluginWindows), "closePluginWindows" },
        { static_cast<bool>(services.reportPanelClosed), "reportPanelClosed" },
        { static_cast<bool>(services.pendingDraftRecovery), "pendingDraftRecovery" },
        { static_cast<bool>(services.retrySharedDraftRecovery), "retrySharedDraftRecovery" },
    });
}

async::Task<> EditorExit::handleBackPressed() { return handleBackPressedImpl(session.alive); }

async::Task<> EditorExit::handleBackPressedImpl(Alive alive)
{
    auto& hooks = exitHooks;
    if (hooks.closeCommentAssistanceOverlay && hooks.closeCommentAssistanceOverlay())
        co_return;

    // While rows are picked for a group the editor leaves in the foreground.
    // An inner overlay open on the route is closed first, one per back action.
    auto* route = services.backgroundRoute();
    if (route != nullptr && ! session.fields.selection.rowGroupingSelectionActive)
    {
        if (route->popLocalHistoryEntry())
            co_return;
        auto leaving = leaveEditorInBackground(*route);
        co_await leaving;
        co_return;
    }

    if (hooks.flushCommentDrafts)
    {
        auto flushing = hooks.flushCommentDrafts();
        const bool stored = co_await flushing;
        if (! services.isShown())
            co_return;
        if (! stored)
        {
            session.notices.showSmallNotice(commentsNotSaved);
            co_return;
        }
    }

    auto& exit = session.fields.cloud;
    if (exit.editorExitInProgress)
        co_return;
    if (hooks.cancelSharedAccessRefresh)
        hooks.cancelSharedAccessRefresh();
    exit.editorExitInFlight = true;
    services.quiesceEditorAutoPreparation();
    const bool cloudSavePreparing = hooks.cloudSavePreparing && hooks.cloudSavePreparing();
    if (cloudSavePreparing && hooks.cancelPreparingCloudSave)
        hooks.cancelPreparingCloudSave();
    exit.editorExitInProgress = true;
    if (cloudSavePreparing && hooks.waitForCloudSave)
    {
        auto waiting = hooks.waitForCloudSave();
        co_await waiting;
        if (! services.isShown())
            co_return;
    }

    const auto& startup = session.fields.startup;
    if (startup.loadedOnce && startup.editorSessionReady && services.canMutateProject())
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

async::Task<> EditorExit::writableForegroundExit([[maybe_unused]] Alive alive)
{
    auto& hooks = exitHooks;
    auto pausing = pauseAudioForExit();
    co_await pausing;

    auto naming = ensureProjectNamedOnFirstExit();
    const bool named = co_await naming;
    if (! services.isShown())
        co_return;
    if (! named)
    {
        abandonExit();
        services.scheduleEditorAutoSave();
        co_return;
    }

    if (hooks.stopProducerCapture)
    {
        auto stopping = hooks.stopProducerCapture("project_exit");
        co_await stopping;
    }

    if (services.usingCompatibilityAudio())
    {
        // The held edits of a listening session are dropped.
        session.fields.access.listenOnlyInMemoryDirty = false;
        session.save.autosaveCoordinator().clearDirty();
    }
    else if (session.save.isAudioHeld())
    {
        debugPrint("Exiting without saving because audio is waiting for a call to end.");
        session.save.autosaveCoordinator().clearDirty();
    }
    else if (! session.save.readyForProjectWrites())
        debugPrint("Skipping project save on back because the project never loaded.");
    else
    {
        auto settling = afterEditsUnderWay(alive);
        co_await settling;
        if (! services.isShown())
            co_return;
        // A save that fails keeps the editor and its edits: leaving now
        // would drop them. The notice offers the leave again.
        auto saving = session.save.saveProject({ .forExit = true, .localOnly = false, .propagateFailure = true });
        auto awaited = async::failureOf(std::move(saving));
        const auto failure = (co_await awaited).error;
        if (! services.isShown())
            co_return;
        if (failure != nullptr)
            debugPrint("Project save failed: " + async::describeError(failure));
        if (session.save.failedWriteLostEdits(failure))
        {
            abandonExit();
            services.scheduleEditorAutoSave();
            offerSaveRetry([this, alive = session.alive] {
                if (! alive.isCancelled())
                    async::runDetached(handleBackPressed());
            });
            co_return;
        }
        if (hooks.saveEditorToCloudOnExit)
            hooks.saveEditorToCloudOnExit();
        if (hooks.waitForCloudSave)
        {
            auto waiting = hooks.waitForCloudSave();
            co_await waiting;
        }
        if (! services.isShown())
            co_return;
        auto checking = draftRecoveryBlocksForegroundExit();
        if (co_await checking)
            co_return;
    }

    for (const auto* panel : panelsClosedOnExit)
        services.reportPanelClosed(panel);
    if (const auto popup = EditorChrome::topPopupPanelId(session.fields.popups.activeTopPopup))
        services.reportPanelClosed(*popup);

    if (! services.isShown())
        co_return;
    auto stopping = pauseAudioForExit();
    co_await stopping;
    auto shuttingDown = shutdownEngineForExit();
    co_await shuttingDown;
    if (services.isShown())
        services.popEditorRoute();
}

async::Task<> EditorExit::readOnlyForegroundExit([[maybe_unused]] Alive alive)
{
    debugPrint("Exiting without saving because the editor is not ready.");
    session.save.autosaveCoordinator().clearDirty();
    auto checking = draftRecoveryBlocksForegroundExit();
    if (co_await checking)
        co_return;
    auto shuttingDown = shutdownEngineForExit();
    co_await shuttingDown;
    if (services.isShown())
        services.popEditorRoute();
}

async::Task<> EditorExit::shutdownEngineForExit()
{
    auto& exit = session.fields.cloud;
    const auto alive = session.alive;
    auto shuttingDown = async::failureOf(services.shutdownEngine());
    const auto failure = (co_await shuttingDown).error;
    alive.throwIfCancelled();
    if (failure == nullptr)
    {
        // The exit's shutdown is the editor's one: dispose does not repeat it.
        exit.audioShutdownDoneByExit = true;
        co_return;
    }
    debugPrint("Audio shutdown failed during safe editor exit: " + async::describeError(failure));
    services.captureException(failure);
}

async::Task<> EditorExit::pauseAudioForExit()
{
    const auto& t = session.fields.transport;
    if (! t.isPlaying && ! t.transportWantsPlaying)
        co_return;
    auto pausing = services.pausePlayback();
    co_await pausing;
}

async::Task<> EditorExit::afterEditsUnderWay([[maybe_unused]] Alive alive)
{
    auto& exit = session.fields.cloud;
    auto ending = endHeldEdits();
    co_await ending;
    // From here on the project is the one the exit writes. The editor is
    // built again, so that what is on screen (a popup's paste, a clip's
    // delete) is dimmed rather than refused when pressed.
    exit.editsClosedForExit = true;
    services.refreshAudioEditorView();
    // No window opens again while edits are closed. One that stays open is
    // logged: the exit still saves what the plug-ins hold now.
    auto closing = async::failureOf(services.closePluginWindows());
    if (const auto failure = (co_await closing).error; failure != nullptr)
        debugPrint("Plug-in windows could not be closed before the exit's save: " + async::describeError(failure));
}

bool EditorExit::offerSaveRetry(std::function<void()> retry)
{
    auto* host = session.notices.host();
    if (host == nullptr)
    {
        // Left in the background: its exit's retry saves and ends the exit too.
        const auto exit = backgroundExit.lock();
        return exit != nullptr && showBackgroundExitRetry(exit);
    }
    showSaveRetryNotice(*host, session.notices.translated(saveFailedRetry), session.notices.translated("Retry"),
                        std::move(retry), hideCurrentOf(session.notices.hostOf()));
    return true;
}

async::Task<> EditorExit::endHeldEdits() { return endHeldEditsImpl(session.alive); }

async::Task<> EditorExit::endHeldEditsImpl(Alive alive)
{
    // A gesture still held (the editor left from the keyboard) has its live
    // values in the project already, or plays them: it ends as its release
    // would, with its step. A clip still being imported or rendered, or an
    // edit, undo or redo still in its engine calls, joins the project (and
    // its step the history) when it ends; either may begin the other (a redo
    // brings back an import's clip). A step held back to merge a burst (a
    // tempo run, a header's wheel notches, a paint stroke's copies) is
    // recorded once the pastes waited for have joined their stroke. Saved
    // before all that, the project or its history would leave them out.
    services.endLiveGestures();
    while (true)
    {
        auto rendering = session.folderRenders.afterRunningRenders(alive);
        co_await rendering;
        // An effect edit held behind a history step is not under way in the
        // history until its chain's turn: ended without it, the exit would
        // close edits first and its step be refused.
        auto settling = services.effectEditsSettled();
        co_await settling;
        session.undoSteps.commitHeldSteps();
        if (session.folderRenders.anyUnderWay())
            continue;
        if (! session.undoSteps.anyStepUnderWay())
            break;
        auto stepping = session.undoSteps.afterStepsUnderWay();
        co_await stepping;
    }
}

void EditorExit::abandonExit()
{
    auto& exit = session.fields.cloud;
    exit.editorExitInProgress = false;
    exit.editorExitInFlight = false;
    if (std::exchange(exit.editsClosedForExit, false))
        services.refreshAudioEditorView();
}

async::Task<bool> EditorExit::draftRecoveryBlocksForegroundExit()
{
    const auto alive = session.alive;
    auto asking = services.pendingDraftRecovery();
    const auto pending = co_await asking;
    alive.throwIfCancelled();
    if (! pending.has_value() || ! services.isShown())
        co_return false;
    abandonExit();
    session.notices.showSmallNotice(pending->empty() ? finishDraftRecovery : *pending);
    co_return true;
}

async::Task<bool> EditorExit::ensureProjectNamedOnFirstExit()
{
    // A project this session may not change keeps its name: a new one would
    // be refused, and the dialog would hold the editor open until the user
    // gave back the name it has.
    if (! session.project.requiresProjectNaming || ! services.canMutateProject())
        co_return true;
    // The dialog is a route above the editor's: the editor may close under it.
    const auto alive = session.alive;
    auto asking = showProjectNameDialog(session.notices.translated("Project name"), session.project.projectName, session.notices.translated("Name Your Project"));
    const auto answer = co_await asking;
    alive.throwIfCancelled();
    if (! answer.has_value())
        co_return false;
    const auto name = trimmed(*answer);
    if (name.empty() || ! services.isShown())
        co_return false;
    if (name != session.project.projectName)
    {
        auto renaming = renameProjectAndSyncState(name, false);
        co_return co_await renaming;
    }
    session.project.requiresProjectNaming = false;
    services.refreshAudioEditorView();
    co_return true;
}

async::Task<std::optional<std::string>> EditorExit::showProjectNameDialog(std::string hint, std::string initialName,
                                                                                        std::string title)
{
    if (! services.isShown())
        co_return std::nullopt;
    // Only the dialog holds the answer: a dialog closed by a tap outside
    // drops it unanswered, which counts as cancelled.
    async::Completer<std::optional<std::string>> answer("project name dialog", false);
    auto answered = answer.task();
    auto close = std::make_shared<std::function<void()>>();
    widgets::ProjectNameInputDialog::Options options;
    options.title = juce::String::fromUTF8(title.c_str());
    options.projectName = juce::String::fromUTF8(initialName.c_str());
    options.hintText = juce::String::fromUTF8(hint.c_str());
    options.cancelLabel = juce::String::fromUTF8(session.notices.translated("Cancel").c_str());
    options.saveLabel = juce::String::fromUTF8(session.notices.translated("Save").c_str());
    options.onClose = [answer = std::move(answer), close](std::optional<std::string> name) {
        answer.complete(std::move(name));
        // Closed after the dialog's own callback has returned, never inside it.
        juce::MessageManager::callAsync([close] {
            if (*close)
                (*close)();
        });
    };
    *close = dialogs.showDialog(std::make_unique<widgets::ProjectNameDialogFrame>(std::make_unique<widgets::ProjectNameInputDialog>(std::move(options))));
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
    co_return std::nullopt;
}

async::Task<bool> EditorExit::renameProjectAndSyncState(std::string requestedName, bool showSuccessSnackBar)
{
    if (! services.canMutateProject())
        co_return false;
    const auto name = trimmed(requestedName);
    if (name.empty())
        co_return false;
    if (name == session.project.projectName)
    {
        session.project.requiresProjectNaming = false;
        services.refreshAudioEditorView();
        session.save.scheduleProjectAutosave();
        co_return true;
    }

    std::exception_ptr failure;
    bool renamed = false;
    try
    {
        if (exitHooks.flushCommentDrafts)
        {
            auto flushing = exitHooks.flushCommentDrafts();
            if (! co_await flushing)
                throw std::runtime_error(session.notices.translated(commentsNotSaved));
            if (! services.isShown())
                co_return false;
        }
        auto renaming = services.isSharedEditorSession() ? renameSharedEditorProject(name)
                                                         : renameProjectFolder(name, showSuccessSnackBar);
        renamed = co_await renaming;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (const ProjectRenameCancelled&)
    {
        co_return false;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (failure == nullptr)
        co_return renamed;
    if (! services.isShown())
        co_return false;
    debugPrint("Project rename failed: " + async::describeError(failure));
    session.notices.showSmallNotice(session.notices.translated("Rename failed") + ": " + session.notices.failureDetail(failure));
    co_return false;
}

async::Task<bool> EditorExit::renameSharedEditorProject(std::string name)
{
    // A cached shared copy keeps its folder: only its recorded name changes,
    // and only while the copy is still the revision the access was granted for.
    const auto revision = services.sharedAccessRevision();
    auto renaming = ProjectManager::renameManagedProject(services.projectDir(), name, session.project.projectId,
                                                         services.workerWriteGate(),
                                                         revision.has_value() ? Json(*revision) : Json());
    co_await renaming;
    services.workerWriteGate()();
    if (! services.isShown())
        co_return false;
    session.project.projectName = name;
    session.project.requiresProjectNaming = false;
    services.refreshAudioEditorView();
    session.save.scheduleProjectAutosave();
    services.scheduleEditorAutoSave();
    co_return true;
}

async::Task<bool> EditorExit::renameProjectFolder(std::string name, bool showSuccessSnackBar)
{
    // No render may write into the folder while it moves.
    bool renamed = false;
    auto moving = session.folderRenders.duringFolderMove([this, name, showSuccessSnackBar, &renamed] {
        return moveProjectFolder(name, showSuccessSnackBar, renamed);
    });
    co_await moving;
    co_return renamed;
}

async::Task<> EditorExit::moveProjectFolder(std::string name, bool showSuccessSnackBar, bool& renamedFolder)
{
    if (! services.isShown())
        co_return;
    const auto oldDir = services.projectDir();
    // The library offers a free name when this one is taken; the user decides.
    ProjectManager::NameConflictQuestion onNameConflict = [this, alive = session.alive](const std::string& offered) {
        if (alive.isCancelled() || ! services.isShown())
            return async::Task<bool>::completed(false);
        return confirmProjectNameConflict(dialogs.showConfirmDialog,
                                          session.notices.l10nContext(), offered);
    };
    const auto& cloudProjectId = session.project.cloudProjectId;
    auto renaming = ! cloudProjectId.empty() && exitHooks.renameOwnerProject
                        ? exitHooks.renameOwnerProject(
                              { oldDir, name, std::move(onNameConflict), cloudProjectId, services.workerWriteGate() })
                        : ProjectManager::renameProject(oldDir, name, std::move(onNameConflict), services.workerWriteGate());
    std::optional<std::filesystem::path> leftAt;
    std::exception_ptr failure;
    std::filesystem::path renamed;
    try
    {
        renamed = co_await renaming;
    }
    catch (const ProjectRenameLeftFolderMoved& moved)
    {
        leftAt = moved.folder;
        failure = moved.cause;
    }
    if (! services.isShown())
    {
        if (failure != nullptr)
            std::rethrow_exception(failure);
        co_return;
    }
    const auto follow = [this, &oldDir](const std::filesystem::path& moved) {
        session.project.projectFolder = moved;
        services.projectFolderRenamed(moved, oldDir);
    };
    // The rename failed, but its folder could not go back: the editor's
    // saves and clips follow it there; the name stays as it was.
    if (leftAt.has_value())
    {
        follow(*leftAt);
        ProjectManager::notifyProjectLibraryChanged();
        std::rethrow_exception(failure);
    }
    if (renamed != oldDir)
        follow(renamed);
    session.project.projectName = renamed.filename().string();
    session.project.requiresProjectNaming = false;
    ProjectManager::notifyProjectLibraryChanged();
    services.refreshAudioEditorView();
    session.save.scheduleProjectAutosave();
    if (showSuccessSnackBar)
        session.notices.showSmallNotice(session.notices.translated("Project renamed"));
    renamedFolder = true;
}

async::Task<> EditorExit::leaveEditorInBackground(EditorBackgroundLeave& route)
{
    auto& exit = session.fields.cloud;
    if (exit.editorExitInProgress || exit.editorInBackground || backgroundNamingOpen)
        co_return;
    if (session.project.requiresProjectNaming)
    {
        // A second back action while the dialog is open asks nothing more.
        backgroundNamingOpen = true;
        const auto alive = session.alive;
        bool named = false;
        try
        {
            auto naming = ensureProjectNamedOnFirstExit();
            named = co_await naming;
        }
        catch (const async::Cancelled&)
        {
            throw;
        }
        catch (...)
        {
            alive.throwIfCancelled();
            backgroundNamingOpen = false;
            throw;
        }
        alive.throwIfCancelled();
        backgroundNamingOpen = false;
        if (! named)
            co_return;
    }
    if (! services.isShown() || exit.editorExitInProgress || exit.editorInBackground)
        co_return;

    auto& hooks = exitHooks;
    exit.editorInBackground = true;
    exit.editorExitInProgress = true;
    exit.editorExitInFlight = true;
    if (hooks.cancelSharedAccessRefresh)
        hooks.cancelSharedAccessRefresh();
    services.quiesceEditorAutoPreparation();
    services.cancelCloudSaveTimer();
    // The editor goes out of sight now, its timeline with it, long before the
    // task's save: a gesture still held ends here.
    services.endLiveGestures();
    // Its pending debounce is dropped: the task's save writes everything.
    session.save.autosaveCoordinator().dispose();
    if (hooks.cloudSavePreparing && hooks.cloudSavePreparing() && hooks.cancelPreparingCloudSave)
        hooks.cancelPreparingCloudSave();

    auto record = std::make_shared<BackgroundExit>(session.pending);
    record->editorAlive = session.alive;
    record->sessionStart = services.sessionCompletion();
    record->projectDir = services.projectDir();
    record->retryText = session.notices.translated(saveFailedRetry);
    record->retryLabel = session.notices.translated("Retry");
    record->publishSavedEditorProject = hooks.publishSavedEditorProject;
    record->noticeHost = services.messengerAfterExit();
    if (! record->noticeHost)
        record->noticeHost = [hostOf = session.notices.hostOf(), alive = session.alive]() -> EditorNoticeHost* {
            return alive.isCancelled() || ! hostOf ? nullptr : hostOf();
        };
    record->auth = services.signInService();
    if (record->auth != nullptr)
    {
        record->userId = record->auth->signedInUserId().value_or("");
        record->sessionGeneration = record->auth->sessionGeneration();
    }
    record->l10n = session.notices.l10nContext();
    record->showConfirmDialog = dialogs.showConfirmDialog;
    record->pendingPublicationMismatchText = session.notices.translated(pendingPublicationMismatch);
    record->projectMismatchText = session.notices.translated(projectMismatch);
    record->saveCopyLabel = session.notices.translated("Save a copy");
    // The editor's notices waiting their turn would show after it has gone.
    if (auto* host = record->noticeHost ? record->noticeHost() : nullptr)
        host->clearNotices();
    // The retry of an earlier exit this editor waited behind is not one of
    // them: cleared with the rest, nothing would show that its edits are unsaved.
    auto& pending = record->pending;
    offerPendingBackgroundLeaveRetry(pending);

    record->serial = ++pending.serial;
    pending.task = record->completer.task();
    // An earlier exit's retry stays on offer: this exit waits behind it (its
    // session start does), and only that retry lets either finish.

    auto task = EditorExitTask::create(
        [this, record]() -> async::Task<> {
            if (record->editorAlive.isCancelled())
                return async::Task<>::failed(std::make_exception_ptr(async::Cancelled {}));
            return runBackgroundExitAttempt(record, record->editorAlive);
        },
        [weakRecord = std::weak_ptr<BackgroundExit>(record)](std::exception_ptr error, EditorExitTask::Retry retry) {
            debugPrint("Background project save failed; retaining the edited document: " + async::describeError(error));
            const auto exiting = weakRecord.lock();
            if (exiting == nullptr)
                return;
            exiting->retry = std::move(retry);
            // An editor opened meanwhile waits for this exit: it offers the retry again.
            if (exiting->pending.serial == exiting->serial)
                exiting->pending.retry = [weakRecord] {
                    if (const auto waiting = weakRecord.lock())
                        showBackgroundExitRetry(waiting);
                };
            showBackgroundExitRetry(exiting);
        });
    record->task = task;
    backgroundExit = record;
    ProjectFileOperations::retainBackgroundSave(record->projectDir, task->completion());
    auto leaving = route.leave(task, editorExitAction);
    leaving.onComplete([record](const async::Outcome<void>&) { finishBackgroundExit(record); });
}

async::Task<> EditorExit::runBackgroundExitAttempt(std::shared_ptr<BackgroundExit> exit,
                                                                [[maybe_unused]] Alive alive)
{
    auto& hooks = exitHooks;
    try
    {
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
        if (! co_await flushing)
            throw EditorStateError("Comment draft save failed");
    }
    if (hooks.cloudSavePreparing && hooks.cloudSavePreparing() && hooks.waitForCloudSave)
    {
        auto waiting = hooks.waitForCloudSave();
        co_await waiting;
    }

    const auto& startup = session.fields.startup;
    if (! exit->saved && startup.loadedOnce && startup.editorSessionReady && services.canMutateProject() && ! services.usingCompatibilityAudio())
    {
        auto settling = afterEditsUnderWay(alive);
        co_await settling;
        auto saving = async::failureOf(session.save.saveProject({ .forExit = true, .localOnly = true, .propagateFailure = true }));
        const auto failure = (co_await saving).error;
        // A failure that kept every edit on disk ends no attempt: the next
        // would fail the same way, and every later editor waits for this exit.
        if (session.save.failedWriteLostEdits(failure) || async::isOfType<async::Cancelled>(failure))
            std::rethrow_exception(failure);
        if (failure != nullptr)
            debugPrint("Project save failed: " + async::describeError(failure));
        // Saved when the document landed, whether its recovery copy did or not.
        exit->saved = failure == nullptr || async::isOfType<RecoveryCopyNotWritten>(failure);
    }

    if (exit->saved && exit->sameSignIn())
    {
        // Any error here leaves the mismatch unknown: the exit goes on.
        exit->mismatch.reset();
        try
        {
            auto reading = ProjectManager::readProjectJson(exit->projectDir);
            auto document = co_await reading;
            const bool verifiedSharedAccess =
                services.hasAccessContext()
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

    auto asking = services.pendingDraftRecovery();
    auto pending = co_await asking;
    if (pending.has_value())
    {
        auto retrying = services.retrySharedDraftRecovery();
        co_await retrying;
        auto askingAgain = services.pendingDraftRecovery();
        pending = co_await askingAgain;
    }
    if (pending.has_value())
        throw EditorStateError("Device draft recovery needs retry");

    exit->publish = hooks.publishAfterBackgroundExit && hooks.publishAfterBackgroundExit();

    auto& cloud = session.fields.cloud;
    if (! cloud.editorEngineReleased)
    {
        auto& plugins = session.fields.desktopPlugins;
        if (plugins.desktopPluginRescanRunning)
            plugins.desktopPluginScanCancelled = true;
        auto forwarding = TrameloEngine::setDesktopKeyboardMidiForwardingEnabled(false);
        co_await forwarding;
        auto cancelling = TrameloEngine::cancelPluginScan();
        co_await cancelling;
        auto shuttingDown = services.shutdownEngine();
        co_await shuttingDown;
        cloud.editorEngineReleased = true;
    }
}

bool EditorExit::showBackgroundExitRetry(const std::shared_ptr<BackgroundExit>& exit)
{
    // The editor still stands out of sight while its exit waits; once it has
    // gone there is nowhere to show the notice.
    if (exit->editorAlive.isCancelled() || ! exit->noticeHost || ! exit->retry)
        return false;
    // A retry already under way, or one that has saved, is nothing to offer:
    // the notice would stay on screen saying the save failed.
    if (const auto task = exit->task.lock(); task == nullptr || task->isRunning() || task->isDone())
        return false;
    auto* host = exit->noticeHost();
    if (host == nullptr)
        return false;
    showSaveRetryNotice(*host, exit->retryText, exit->retryLabel, exit->retry, hideCurrentOf(exit->noticeHost));
    return true;
}

void EditorExit::offerPendingBackgroundLeaveRetry(const PendingBackgroundLeave& pending)
{
    if (const auto offer = pending.retry)
        offer();
}

void EditorExit::finishBackgroundExit(const std::shared_ptr<BackgroundExit>& exit)
{
    exit->completer.complete();
    auto& pending = exit->pending;
    // Only this exit's own registration is cleared: a later exit's stays.
    if (pending.serial == exit->serial)
    {
        pending.task.reset();
        pending.retry = nullptr;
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
                                                  async::runDetached(saveAccountMismatchCopy(exit));
                                              } };
            showPersistentNotice(*host, text, std::move(saveCopy), hideCurrentOf(exit->noticeHost));
            return;
        }
    }

    if (! exit->publish || ! exit->saved || ! exit->publishSavedEditorProject)
        return;
    auto publishing = exit->publishSavedEditorProject();
    publishing.onComplete([](const async::Outcome<void>& outcome) {
        if (! outcome.succeeded() && ! outcome.wasCancelled())
            debugPrint("Background cloud save deferred; device checkpoint is kept: " + async::describeError(outcome.error()));
    });
}

async::Task<> EditorExit::saveAccountMismatchCopy(std::shared_ptr<BackgroundExit> exit)
{
    const auto host = [exit] { return exit->noticeHost ? exit->noticeHost() : nullptr; };
    if (exit->auth == nullptr || ! exit->mismatch.has_value() || host() == nullptr || ! exit->sameSignIn())
        co_return;
    CloudDownloadOperation operation(*exit->auth);
    std::exception_ptr failure;
    try
    {
        bool copy = false;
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
            if (auto* shown = host())
                showShortNotice(*shown, accountMismatchCopySaved(exit->l10n, copied), hideCurrentOf(exit->noticeHost));
        }
    }
    catch (const async::Cancelled&)
    {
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
    if (shown != nullptr && exit->auth->sessionGeneration() == exit->sessionGeneration)
        showShortNotice(*shown, L10n::translate(exit->l10n, accountMismatchCopyError(failure)), hideCurrentOf(exit->noticeHost));
}

} // namespace tramelo

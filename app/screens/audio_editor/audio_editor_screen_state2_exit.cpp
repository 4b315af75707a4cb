// Leaving the editor. The foreground exit saves, names a never-named project
// and shuts the engine down while the editor is still on screen, then pops
// its route. From a background route the editor disappears at once and the
// same work runs as a retrying exit task while it stays mounted out of
// sight; the project's next opening waits for that task.
#include "app/core/debug_log.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/project_name_confirmation.h"
#include "app/helpers/sign_in/auth_service.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/widgets/app_toast_body.h"
#include "app/widgets/project_name_input_dialog.h"
#include "embedding/async/error_hook.h"
#include "tramelo_engine/tramelo_engine.h"

#include <array>

namespace tramelo
{
namespace
{

const std::string commentsNotSaved = "Comments could not be saved. Your draft is kept. Try again.";
const std::string finishDraftRecovery = "Finish draft recovery before leaving this window.";
const std::string saveFailedRetry = "Project save failed. Your edits are kept. Retry to finish saving.";
constexpr int retryNoticeDurationMs = 86400 * 1000;
constexpr ui::EdgeInsets retryNoticeMargin = ui::EdgeInsets::only(16.0f, 0.0f, 16.0f, 80.0f);
constexpr std::array<const char*, 5> panelsClosedOnExit { "add_actions", "chat_panel", "chat_input", "sample_browser",
                                                          "piano_roll" };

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

std::string trimmedName(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The notice of a save that did not finish: it stays until dismissed or
// acted on, and its Retry runs the leave again.
void showSaveRetryNotice(EditorNoticeHost& host, const std::string& text, const std::string& retryLabel,
                         std::function<void()> retry, std::function<void()> hideCurrent)
{
    widgets::SnackBarAction action { juce::String::fromUTF8(retryLabel.c_str()), std::move(retry) };
    ui::ScaffoldMessenger::SnackBar bar;
    bar.content = std::make_unique<widgets::AppToastBody>(
        widgets::AppToastBody::makeMessageText(juce::String::fromUTF8(text.c_str())), widgets::AppPopupTone::error,
        std::move(hideCurrent), std::move(action));
    bar.durationMs = retryNoticeDurationMs;
    bar.persist = true;
    bar.margin = retryNoticeMargin;
    host.hideCurrentNotice();
    host.showNotice(std::move(bar));
}

} // namespace

// What a background exit keeps for the steps that run after the editor has
// gone: none of them may reach into the editor.
struct AudioEditorScreenState2::BackgroundExit
{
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
    bool saved = false;
    bool publish = false;
};

async::Task<> AudioEditorScreenState2::handleBackPressed() { return handleBackPressedImpl(lifetime.token()); }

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

    if (hooks.flushCommentDrafts)
    {
        auto flushing = hooks.flushCommentDrafts();
        const bool stored = co_await flushing;
        if (! isShown())
            co_return;
        if (! stored)
        {
            showSmallNotice(commentsNotSaved);
            co_return;
        }
    }

    auto& exit = stateFields.cloud;
    if (exit.editorExitInProgress)
        co_return;
    if (hooks.cancelSharedAccessRefresh)
        hooks.cancelSharedAccessRefresh();
    exit.editorExitInFlight = true;
    if (hooks.quiesceEditorAutoPreparation)
        hooks.quiesceEditorAutoPreparation();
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
        autosaveCoordinator.clearDirty();
    }
    else if (isAudioHeld())
    {
        debugPrint("Exiting without saving because audio is waiting for a call to end.");
        autosaveCoordinator.clearDirty();
    }
    else if (! readyForProjectWrites())
        debugPrint("Skipping project save on back because the project never loaded.");
    else
    {
        // A save that fails keeps the editor and its edits: leaving now
        // would drop them. The notice offers the leave again.
        std::exception_ptr failure;
        try
        {
            auto saving = saveProject({ .forExit = true, .localOnly = false, .propagateFailure = true });
            co_await saving;
        }
        catch (const async::Cancelled&)
        {
            throw;
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        if (! isShown())
            co_return;
        if (failure != nullptr)
        {
            debugPrint("Project save failed: " + async::describeError(failure));
            abandonExit();
            if (hooks.scheduleEditorAutoSave)
                hooks.scheduleEditorAutoSave();
            if (auto* host = services.noticeHost ? services.noticeHost() : nullptr)
                showSaveRetryNotice(*host, translated(saveFailedRetry), translated("Retry"),
                                    [this, alive = lifetime.token()] {
                                        if (! alive.isCancelled())
                                            handleBackPressed().onComplete([](const async::Outcome<void>&) {});
                                    },
                                    [hostOf = services.noticeHost] {
                                        if (auto* current = hostOf())
                                            current->hideCurrentNotice();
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
        if (! isShown())
            co_return;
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
    auto stopping = pauseAudioForExit();
    co_await stopping;
    auto shuttingDown = shutdownEngineForExit();
    co_await shuttingDown;
    if (isShown() && lifecycleHookSet.popEditorRoute)
        lifecycleHookSet.popEditorRoute();
}

async::Task<> AudioEditorScreenState2::readOnlyForegroundExit([[maybe_unused]] Alive alive)
{
    debugPrint("Exiting without saving because the editor is not ready.");
    autosaveCoordinator.clearDirty();
    auto checking = draftRecoveryBlocksForegroundExit();
    if (co_await checking)
        co_return;
    auto shuttingDown = shutdownEngineForExit();
    co_await shuttingDown;
    if (isShown() && lifecycleHookSet.popEditorRoute)
        lifecycleHookSet.popEditorRoute();
}

async::Task<> AudioEditorScreenState2::shutdownEngineForExit()
{
    auto& exit = stateFields.cloud;
    std::exception_ptr failure;
    try
    {
        auto shuttingDown = shutdownEngineForEditor();
        co_await shuttingDown;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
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
    stateFields.transport.isPlaying = false;
    auto pausing = TrameloEngine::pause();
    co_await pausing;
}

void AudioEditorScreenState2::abandonExit()
{
    auto& exit = stateFields.cloud;
    exit.editorExitInProgress = false;
    exit.editorExitInFlight = false;
}

async::Task<bool> AudioEditorScreenState2::draftRecoveryBlocksForegroundExit()
{
    if (! exitHookSet.pendingDraftRecovery)
        co_return false;
    auto asking = exitHookSet.pendingDraftRecovery();
    const auto pending = co_await asking;
    if (! pending.has_value() || ! isShown())
        co_return false;
    abandonExit();
    showSmallNotice(pending->empty() ? finishDraftRecovery : *pending);
    co_return true;
}

async::Task<bool> AudioEditorScreenState2::ensureProjectNamedOnFirstExit()
{
    if (! openProject.requiresProjectNaming)
        co_return true;
    auto asking = showProjectNameDialog(translated("Project name"), openProject.projectName, translated("Name Your Project"));
    const auto answer = co_await asking;
    if (! answer.has_value())
        co_return false;
    const auto name = trimmedName(*answer);
    if (name.empty() || ! isShown())
        co_return false;
    if (name != openProject.projectName)
    {
        auto renaming = renameProjectAndSyncState(name, false);
        co_return co_await renaming;
    }
    openProject.requiresProjectNaming = false;
    refreshAudioEditorView();
    co_return true;
}

async::Task<std::optional<std::string>> AudioEditorScreenState2::showProjectNameDialog(std::string hint, std::string initialName,
                                                                                        std::string title)
{
    if (! services.showDialog || ! isShown())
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
    options.cancelLabel = juce::String::fromUTF8(translated("Cancel").c_str());
    options.saveLabel = juce::String::fromUTF8(translated("Save").c_str());
    options.onClose = [answer = std::move(answer), close](std::optional<std::string> name) {
        answer.complete(std::move(name));
        // Closed after the dialog's own callback has returned, never inside it.
        juce::MessageManager::callAsync([close] {
            if (*close)
                (*close)();
        });
    };
    *close = services.showDialog(std::make_unique<widgets::ProjectNameInputDialog>(std::move(options)));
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

async::Task<bool> AudioEditorScreenState2::renameProjectAndSyncState(std::string requestedName, bool showSuccessSnackBar)
{
    if (! allowProjectMutation())
        co_return false;
    const auto name = trimmedName(requestedName);
    if (name.empty())
        co_return false;
    if (name == openProject.projectName)
    {
        openProject.requiresProjectNaming = false;
        refreshAudioEditorView();
        scheduleProjectAutosave();
        co_return true;
    }

    const auto oldDir = projectDir();
    // The library offers a free name when this one is taken; the user decides.
    ProjectManager::NameConflictQuestion onNameConflict = [this, alive = lifetime.token()](const std::string& offered) {
        if (alive.isCancelled() || ! isShown())
            return async::Task<bool>::completed(false);
        if (! exitHookSet.showConfirmDialog)
            return async::Task<bool>::completed(true);
        return confirmProjectNameConflict(exitHookSet.showConfirmDialog,
                                          services.l10nContext ? services.l10nContext() : L10nContext {}, offered);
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
        showSmallNotice(translated("Rename failed") + ": " + async::describeError(failure));
        co_return false;
    }
    if (renamed != oldDir)
    {
        openProject.projectFolder = renamed;
        remapProjectAudioPaths(renamed, oldDir);
    }
    openProject.projectName = renamed.filename().string();
    openProject.requiresProjectNaming = false;
    ProjectManager::notifyProjectLibraryChanged();
    refreshAudioEditorView();
    scheduleProjectAutosave();
    if (showSuccessSnackBar)
        showSmallNotice(translated("Project renamed"));
    co_return true;
}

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
            throw;
        }
        catch (...)
        {
            backgroundNamingOpen = false;
            throw;
        }
        backgroundNamingOpen = false;
        if (! named)
            co_return;
    }
    if (! isShown() || exit.editorExitInProgress || exit.editorInBackground)
        co_return;

    auto& hooks = exitHookSet;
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
    autosaveCoordinator.dispose();
    if (hooks.cloudSavePreparing && hooks.cloudSavePreparing() && hooks.cancelPreparingCloudSave)
        hooks.cancelPreparingCloudSave();

    auto record = std::make_shared<BackgroundExit>();
    record->editorAlive = lifetime.token();
    record->sessionStart = editorSessionCompletion();
    record->projectDir = projectDir();
    record->noticeHost = services.noticeHost;
    record->retryText = translated(saveFailedRetry);
    record->retryLabel = translated("Retry");
    record->publishSavedEditorProject = hooks.publishSavedEditorProject;
    if (auto* host = services.noticeHost ? services.noticeHost() : nullptr)
        host->hideCurrentNotice();

    auto& wide = processWide();
    record->serial = ++wide.pendingBackgroundLeaveSerial;
    wide.pendingBackgroundLeave = record->completer.task();
    wide.pendingBackgroundLeaveRetry = nullptr;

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
            if (processWide().pendingBackgroundLeaveSerial == exiting->serial)
                processWide().pendingBackgroundLeaveRetry = [weakRecord] {
                    if (const auto waiting = weakRecord.lock())
                        showBackgroundExitRetry(waiting);
                };
            showBackgroundExitRetry(exiting);
        });
    record->task = task;
    ProjectFileOperations::retainBackgroundSave(record->projectDir, task->completion());
    auto leaving = route.leave(task, editorExitAction);
    leaving.onComplete([record](const async::Outcome<void>&) { finishBackgroundExit(record); });
}

async::Task<> AudioEditorScreenState2::runBackgroundExitAttempt(std::shared_ptr<BackgroundExit> exit,
                                                                [[maybe_unused]] Alive alive)
{
    auto& hooks = exitHookSet;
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

    const auto& startup = stateFields.startup;
    if (! exit->saved && startup.loadedOnce && startup.editorSessionReady && canMutateProject() && ! usingCompatibilityAudio)
    {
        auto saving = saveProject({ .forExit = true, .localOnly = true, .propagateFailure = true });
        co_await saving;
        exit->saved = true;
    }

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

    exit->publish = hooks.publishAfterBackgroundExit && hooks.publishAfterBackgroundExit();

    auto& cloud = stateFields.cloud;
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
    showSaveRetryNotice(*host, exit->retryText, exit->retryLabel, exit->retry, [weak = std::weak_ptr<BackgroundExit>(exit)] {
        const auto exiting = weak.lock();
        if (exiting == nullptr || exiting->editorAlive.isCancelled())
            return;
        if (auto* current = exiting->noticeHost())
            current->hideCurrentNotice();
    });
}

void AudioEditorScreenState2::offerPendingBackgroundLeaveRetry()
{
    if (const auto offer = processWide().pendingBackgroundLeaveRetry)
        offer();
}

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

    if (! exit->publish || ! exit->saved || ! exit->publishSavedEditorProject)
        return;
    auto publishing = exit->publishSavedEditorProject();
    publishing.onComplete([](const async::Outcome<void>& outcome) {
        if (! outcome.succeeded() && ! outcome.wasCancelled())
            debugPrint("Background cloud save deferred; device checkpoint is kept: " + async::describeError(outcome.error()));
    });
}

} // namespace tramelo

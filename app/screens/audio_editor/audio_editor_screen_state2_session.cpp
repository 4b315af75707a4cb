// The editor's lifecycle and its session start-up. initState binds the
// session's services and schedules the start-up one frame later; the start-up
// runs named stages (access, an earlier editor's engine shutdown, the engine,
// the editor's services, the project load) and ends in one of three states:
// ready, failed with Retry (before the project load), or closed (a project
// that may be half restored is never left open for editing). dispose never
// waits; its engine shutdown becomes the process's pending one, so the next
// editor's start-up waits for it and two editors never drive the engine.
#include "app/core/analytics/analytics_sink.h"
#include "app/core/debug_log.h"
#include "app/core/file_system.h"
#include "app/core/json_text.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/cloud/cloud_download_operation.h"
#include "app/helpers/sign_in/auth_service.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/editor_cloud_autosave.h"
#include "app/screens/audio_editor/session/recent_project_open.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/failure_of.h"
#include "embedding/async/frame_scheduler.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/waits.h"
#include "tramelo_engine/audio_startup_retry_policy.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>

namespace tramelo
{
namespace
{

const std::string unsafeOpenNotice = "This project could not be opened safely. Reopen it to try again.";
const std::string servicesUnavailableNotice = "Some editor services could not be initialized.";
// The export dialog's format change is shown before the export starts.
constexpr std::chrono::milliseconds initialExportDelay { 120 };
// Linux takes the legacy route: no route snapshot, no start-up result.
constexpr auto audioImplementation = BluetoothImplementationV2::legacy;

template <typename T>
std::string optionalText(const std::optional<T>& value)
{
    if (! value.has_value())
        return "unknown";
    if constexpr (std::is_same_v<T, bool>)
        return *value ? "true" : "false";
    else
        return writeJsonText(Json(*value));
}

} // namespace

struct AudioEditorScreenState2::StartupRun
{
    std::chrono::milliseconds started { 0 };
    int attempts = 0;
    bool projectLoadBegan = false;
    std::string stage = "session_resolution";
    std::shared_ptr<const AudioRouteSnapshotV2> route;
};

void AudioEditorScreenState2::initState(EditorOpening openingToUse)
{
    opening = std::move(openingToUse);

    authService = opening.authService;
    if (authService != nullptr)
    {
        stateFields.access.authSessionGeneration = authService->sessionGeneration();
        authListenerId = authService->addListener([this] { accountSessionChanged(); });
    }

    appLifecycleObserver.observe();

    const bool insideSharedCache =
        lifecycleHookSet.isInsideSharedCloudCache && lifecycleHookSet.isInsideSharedCloudCache(opening.projectDir);
    if (! opening.accessContext.has_value() && ! opening.sharedCache && ! insideSharedCache)
        bindAccessPolicy(DawProjectAccessPolicy::local());
    else
    {
        std::unique_ptr<DawProjectAccessPolicy> policy;
        try
        {
            policy = DawProjectAccessPolicy::shared(opening.accessContext, authService);
        }
        catch (const std::exception& error)
        {
            // Any failure to establish shared access fails closed: the start-up
            // then stops before the engine with the reason.
            stateFields.access.accessBlockedMessage = error.what();
            policy = DawProjectAccessPolicy::denied();
        }
        bindAccessPolicy(std::move(policy));
    }

    openProject.projectFolder = opening.projectDir;
    openProject.projectCreatedAtMs = services.nowMicros() / 1000;
    if (! projectPersistence.isAssigned())
        bindProjectPersistence(std::make_shared<JsonAudioProjectPersistence>(workerWriteGate()));

    drainProducerUploadsIfCapturing(insideSharedCache || opening.sharedCache);

    async::FrameScheduler::current().callAfterNextFrame([this, alive = lifetime.token()] {
        if (! alive.isCancelled())
            async::runDetached(startEditorSession());
    });
}

void AudioEditorScreenState2::accountSessionChanged()
{
    if (authService == nullptr || stateFields.cloud.editorInBackground)
        return;
    const auto generation = authService->sessionGeneration();
    if (stateFields.access.authSessionGeneration == generation)
        return;
    stateFields.access.authSessionGeneration = generation;
    if (stateObjects.accountMismatch.has_value())
        stateFields.cloud.cloudAutoSyncPaused = false;
    stateObjects.accountMismatch.reset();
    stateFields.access.accountMismatchUserId.reset();
}

void AudioEditorScreenState2::stopListeningToSignIn()
{
    if (authService != nullptr && authListenerId != 0)
        authService->removeListener(authListenerId);
    authListenerId = 0;
}

void AudioEditorScreenState2::dispose()
{
    if (disposed)
        return;
    // From here the editor counts as gone: a running start-up ends quietly.
    disposed = true;

    stopListeningToSignIn();
    // A cloud save past its commit point finishes; one before it stops with the editor.
    const auto& cloudSave = stateFields.cloud;
    if (cloudSave.editorCloudSaveInFlight && ! cloudSave.editorCloudSaveCommitted
        && stateObjects.editorCloudSaveOperation != nullptr)
        stateObjects.editorCloudSaveOperation->cancel();
    if (editorAccess.hasPolicy())
        accessPolicy().dispose();
    ++stateFields.waveforms.waveformDetailViewportGeneration;
    waveformDetailProvider.clear();
    appLifecycleObserver.stopObserving();
    editorCloudAutoSave.cancelCloudAutoSaveTimer();
    editorSave.dispose();
    engineEventSubscription.cancel();
    // A refresh or restore still running finds nothing left to report into.
    stateFields.liveMidi.midiClipEngineRefreshGeneration.clear();
    stateFields.startup.deferredHostedInstrumentClips.clear();
    editorLoad.forgetHostedPluginRestores();

    const auto& exit = stateFields.cloud;
    if (! exit.audioShutdownDoneByExit && ! exit.editorEngineReleased)
        async::runDetached(shutdownEngineForEditor());
}

async::Task<> AudioEditorScreenState2::shutdownEngineForEditor()
{
    auto running = TrameloEngine::shutdown();
    auto& wide = processWide();
    const auto serial = ++wide.pendingEngineShutdownSerial;
    wide.pendingEngineShutdown = running;
    // Only the shutdown still registered is forgotten: a later one stays.
    running.onComplete([serial](const async::Outcome<void>&) {
        auto& current = processWide();
        if (current.pendingEngineShutdownSerial == serial)
            current.pendingEngineShutdown.reset();
    });
    return running;
}

async::Task<> AudioEditorScreenState2::editorSessionCompletion() const
{
    return editorSessionCompleter.has_value() ? editorSessionCompleter->task() : async::Task<>::completed();
}

void AudioEditorScreenState2::retryAudioEditorStartup()
{
    debugPrint("Retrying audio editor startup diagnosticCode="
               + stateFields.startup.editorStartupDiagnosticCode.value_or("null"));
    async::runDetached(startEditorSession());
}

async::Task<> AudioEditorScreenState2::startEditorSession()
{
    auto& startup = stateFields.startup;
    // A project load that was attempted is never retried: such failures close the editor.
    if (! isShown() || startup.editorSessionStarting || startup.loadedOnce || startup.projectLoadAttempted)
        return async::Task<>::completed();

    auto& hold = stateFields.audioHold;
    hold.audioPlaybackDeferred = false;
    hold.audioHoldReason = AudioHoldReason::none;
    hold.changedWhilePlaybackDeferred = false;
    hold.deferredPlaybackSince.reset();
    editorSessionCompleter.emplace("editor session start-up");
    startup.editorSessionStarting = true;
    startup.editorSessionReady = false;
    if (startup.editorStartupFailed || ! startup.editorLoading)
    {
        startup.editorStartupFailed = false;
        startup.editorLoading = true;
        refreshAudioEditorView();
    }
    return runEditorSession(lifetime.token());
}

async::Task<> AudioEditorScreenState2::runEditorSession(Alive alive)
{
    StartupRun run;
    run.started = async::Scheduler::current().now();
    std::exception_ptr failure;
    try
    {
        auto stages = runEditorSessionStages(run, alive);
        co_await stages;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (...)
    {
        failure = std::current_exception();
    }

    // A disposed editor's policy refuses its checks: that is the leaving, not a fault.
    if (failure != nullptr && ! isShown())
        failure = nullptr;
    if (failure != nullptr)
    {
        async::reportError("audio editor initialization: while initializing the audio editor", failure);
        std::exception_ptr handlingFailure;
        try
        {
            auto handling = stateFields.startup.projectLoadAttempted
                                ? exitAfterUnsafeProjectOpen(run, "unexpected_startup_error")
                                : enterEditorStartupFailure(run, "unexpected_startup_error");
            co_await handling;
        }
        catch (const async::Cancelled&)
        {
            throw;
        }
        catch (...)
        {
            handlingFailure = std::current_exception();
        }
        finishEditorSessionStart();
        if (handlingFailure != nullptr)
            std::rethrow_exception(handlingFailure);
        co_return;
    }
    finishEditorSessionStart();
}

void AudioEditorScreenState2::finishEditorSessionStart()
{
    auto& startup = stateFields.startup;
    startup.editorSessionStarting = false;
    if (isShown())
    {
        startup.editorLoading = false;
        refreshAudioEditorView();
    }
    if (editorSessionCompleter.has_value())
        editorSessionCompleter->complete();
}

async::Task<> AudioEditorScreenState2::runEditorSessionStages(StartupRun& run, Alive alive)
{
    auto& startup = stateFields.startup;

    run.stage = "session_resolution";
    if (auto leaving = processWide().pendingBackgroundLeave)
    {
        // A failed exit whose notice was dismissed would strand this opening.
        EditorExit::offerPendingBackgroundLeaveRetry(pendingBackgroundLeave());
        auto waiting = *leaving;
        co_await waiting;
    }
    if (! isShown())
        co_return;
    if (stateFields.access.accessBlockedMessage.has_value())
        throw ProjectAccessDenied(*stateFields.access.accessBlockedMessage);
    auto validating = accessPolicy().validateProject(projectDir());
    co_await validating;
    if (! isShown())
        co_return;
    accessPolicy().requireCurrentSession();
    if (! isShown())
        co_return;

    run.stage = "prior_shutdown";
    auto priorShutdown = awaitPriorEngineShutdown(run, alive);
    if (! co_await priorShutdown)
        co_return;

    run.stage = "engine_initialization";
    auto engineStart = initialiseEngineWithRetries(run, alive);
    if (! co_await engineStart)
        co_return;

    run.stage = "editor_services";
    auto services = prepareEditorServices(alive);
    co_await services;
    if (! isShown())
        co_return;

    run.stage = "project_load";
    run.projectLoadBegan = true;
    auto loading = loadProjectIfAny();
    const bool restored = co_await loading;
    if (! restored || startup.projectClipPublicationRolledBack)
    {
        std::string failureCode = startup.projectClipPublicationRolledBack ? "project_publication_failed_closed"
                                                                           : "project_restoration_failed";
        auto closing = exitAfterUnsafeProjectOpen(run, std::move(failureCode));
        co_await closing;
        co_return;
    }
    accessPolicy().requireCurrentSession();
    auto completing = completeEditorSessionAfterProjectLoad(run, alive);
    if (co_await completing)
        editorLoad.showProjectLoadRecoveryNoticeIfNeeded();
}

async::Task<bool> AudioEditorScreenState2::awaitPriorEngineShutdown(StartupRun& run, [[maybe_unused]] Alive alive)
{
    auto& wide = processWide();
    while (wide.pendingEngineShutdown.has_value())
    {
        const auto serial = wide.pendingEngineShutdownSerial;
        auto pending = *wide.pendingEngineShutdown;
        auto awaited = async::failureOf(std::move(pending));
        const auto failure = (co_await awaited).error;
        if (! isShown())
            co_return false;
        if (failure != nullptr)
        {
            async::reportError("audio editor initialization: prior engine shutdown", failure);
            auto failing = enterEditorStartupFailure(run, "prior_shutdown_failed");
            co_await failing;
            co_return false;
        }
        if (! wide.pendingEngineShutdown.has_value() || wide.pendingEngineShutdownSerial == serial)
            break;
    }
    if (! isShown())
        co_return false;
    accessPolicy().requireCurrentSession();
    co_return true;
}

async::Task<bool> AudioEditorScreenState2::initialiseEngineWithRetries(StartupRun& run, [[maybe_unused]] Alive alive)
{
    std::shared_ptr<const AudioPlaybackStartupResultV2> result;
    for (int attempt = 1;; ++attempt)
    {
        run.attempts = attempt;
        auto starting = TrameloEngine::initialiseForImplementation(audioImplementation);
        const bool started = co_await starting;
        if (! isShown())
            co_return false;
        // The legacy route reports no start-up result and never retries.
        result = audioImplementation == BluetoothImplementationV2::v2 ? TrameloEngine::lastPlaybackStartupResult() : nullptr;
        if (started)
            break;

        std::optional<std::string_view> code;
        if (result != nullptr)
            code = result->diagnosticCode;
        const auto decision = decideStartupRetry(attempt, code);
        if (decision.retry)
        {
            auto waiting = async::delay(decision.delay);
            co_await waiting;
            if (! isShown())
                co_return false;
            continue;
        }
        if (result != nullptr)
            run.route = std::make_shared<const AudioRouteSnapshotV2>(result->routeSnapshot);
        std::string failureCode = "engine_initialization_failed";
        if (result != nullptr && ! result->diagnosticCode.empty())
            failureCode = result->diagnosticCode;
        auto failing = enterEditorStartupFailure(run, std::move(failureCode));
        co_await failing;
        co_return false;
    }

    auto& hold = stateFields.audioHold;
    hold.audioPlaybackDeferred = result != nullptr && result->playbackDeferred;
    hold.audioHoldReason = AudioHoldReason::none;
    if (result != nullptr && result->holdReason == "phone_call")
        hold.audioHoldReason = AudioHoldReason::phoneCall;
    else if (hold.audioPlaybackDeferred || (result != nullptr && result->holdReason != "none"))
        hold.audioHoldReason = AudioHoldReason::otherApp;
    stateFields.startup.editorStartupDiagnosticCode.reset();
    if (hold.audioPlaybackDeferred)
        stateFields.startup.editorStartupDiagnosticCode = result->diagnosticCode;

    if (! engineEventSubscription.isActive())
        engineEventSubscription =
            TrameloEngine::events().subscribe([this](const EngineEvent& event) { handleJuceEngineEvent(event); });
    accessPolicy().requireCurrentSession();
    co_return true;
}

async::Task<> AudioEditorScreenState2::prepareEditorServices([[maybe_unused]] Alive alive)
{
    stateObjects.platformCapabilities = PlatformCapabilities::current();
    refreshAudioEditorView();
    auto asking = TrameloEngine::supportsLiveMidiClipPlayback();
    stateFields.liveMidi.supportsLiveMidiClipPlayback = co_await asking;
    if (! isShown())
        co_return;
    auto reloading = editorRows.reloadRowsFromEngine();
    co_await reloading;
    // A disposed editor's policy refuses every session check: leaving ends quietly first.
    if (! isShown())
        co_return;
    accessPolicy().requireCurrentSession();
}

void AudioEditorScreenState2::quiesceStartupWriters()
{
    stateFields.startup.editorSessionReady = false;
    auto& hold = stateFields.audioHold;
    hold.audioPlaybackDeferred = false;
    hold.audioHoldReason = AudioHoldReason::none;
    editorSave.autosaveCoordinator().clearDirty();
}

async::Task<> AudioEditorScreenState2::shutdownEngineAfterFailedStart(std::string failurePrefix)
{
    // A failed clean-up is logged; the failure handling goes on.
    auto shuttingDown = async::failureOf(shutdownEngineForEditor());
    if (const auto failure = (co_await shuttingDown).error)
        debugPrint(failurePrefix + async::describeError(failure));
}

async::Task<> AudioEditorScreenState2::enterEditorStartupFailure(StartupRun& run, std::string diagnosticCode)
{
    quiesceStartupWriters();
    auto shuttingDown = shutdownEngineAfterFailedStart("Audio editor startup cleanup failed: ");
    co_await shuttingDown;
    stateFields.startup.editorStartupDiagnosticCode = diagnosticCode;
    logEditorStartupSummary(run, diagnosticCode);
    if (isShown())
    {
        stateFields.startup.editorStartupFailed = true;
        stateFields.startup.editorLoading = false;
        refreshAudioEditorView();
    }
}

async::Task<> AudioEditorScreenState2::exitAfterUnsafeProjectOpen(StartupRun& run, std::string diagnosticCode)
{
    // Nothing of a half-loaded project may be written, locally or to the cloud.
    quiesceStartupWriters();
    stateFields.startup.loadedOnce = false;
    editorCloudAutoSave.cancelCloudAutoSaveTimer();
    stateFields.cloud.cloudAutoSyncRequested = false;
    auto shuttingDown = shutdownEngineAfterFailedStart("Unsafe project-open cleanup failed: ");
    co_await shuttingDown;
    logEditorStartupSummary(run, diagnosticCode);
    if (isShown() && ! stateFields.cloud.editorInBackground)
    {
        editorNotices.showSmallNotice(unsafeOpenNotice);
        services.popEditorRoute();
    }
}

async::Task<bool> AudioEditorScreenState2::completeEditorSessionAfterProjectLoad(StartupRun& run, Alive alive)
{
    if (! isShown())
    {
        auto shuttingDown = shutdownEngineForEditor();
        co_await shuttingDown;
        co_return false;
    }
    auto& startup = stateFields.startup;
    startup.editorSessionReady = true;
    auto& cloud = stateFields.cloud;
    if (cloud.editorInBackground)
        co_return true;

    // A shared copy that opens with changes the cloud has not got is due for a cloud save.
    const auto& cloudAutoSave = stateObjects.editorCloudAutoSave;
    if (isSharedEditorSession() && ! stateFields.audioHold.audioPlaybackDeferred && cloudAutoSave != nullptr
        && (cloud.editorDeviceDraftDirty || cloud.pendingCloudSaveIntent))
    {
        cloudAutoSave->changed();
        editorCloudAutoSave.scheduleEditorAutoSave();
    }

    startup.editorLoading = false;
    refreshAudioEditorView();
    trackSuccessfulProjectOpen();

    run.stage = "ready";
    logEditorStartupSummary(run, stateFields.audioHold.audioPlaybackDeferred ? "audio_held_by_another_app" : "ok");

    auto initialAction = async::failureOf(runInitialActionIfNeeded(alive));
    if (const auto failure = (co_await initialAction).error)
    {
        // The session stands; only what was to follow it failed.
        async::reportError("audio editor post-startup UI: while presenting the initial editor action", failure);
        if (isShown())
            editorNotices.showSmallNotice(servicesUnavailableNotice);
    }
    co_return true;
}

async::Task<> AudioEditorScreenState2::runInitialActionIfNeeded([[maybe_unused]] Alive alive)
{
    auto& startup = stateFields.startup;
    if (startup.initialActionDone || ! isShown() || ! opening.initialAction.has_value())
        co_return;
    startup.initialActionDone = true;

    if (*opening.initialAction == AudioEditorInitialAction::saveCopy)
    {
        auto saving = saveViewerCopy();
        co_await saving;
        co_return;
    }

    auto& settings = stateFields.exportPanel.audioExportSettings;
    settings.format = "mp3";
    refreshAudioEditorView();
    auto waiting = async::delay(initialExportDelay);
    co_await waiting;
    if (! isShown() || ! lifecycleHookSet.exportAudio)
        co_return;
    auto exporting = lifecycleHookSet.exportAudio(stateFields.exportPanel.audioExportSettings);
    co_await exporting;
}

void AudioEditorScreenState2::logEditorStartupSummary(const StartupRun& run, const std::string& diagnosticCode) const
{
    const auto elapsed = std::max<std::int64_t>(0, (async::Scheduler::current().now() - run.started).count());
    const auto* route = run.route.get();
    const auto routeValue = [route](auto read) { return route != nullptr ? read(*route) : std::string("unknown"); };
    debugPrint("[EditorStartupSummary] stage=" + run.stage + " attempt=" + std::to_string(run.attempts)
               + " elapsedMs=" + std::to_string(elapsed) + " diagnosticCode=" + diagnosticCode
               + " routeConsistency=" + routeValue([](const auto& r) { return toString(r.captureConsistency); })
               + " sampleRateHz=" + routeValue([](const auto& r) { return optionalText(r.juce.sampleRateHz); })
               + " bufferFrames=" + routeValue([](const auto& r) { return optionalText(r.juce.bufferFrames); })
               + " sessionRateHz=" + routeValue([](const auto& r) { return optionalText(r.session.sampleRateHz); })
               + " sessionBufferSeconds="
               + routeValue([](const auto& r) { return optionalText(r.session.ioBufferDurationSeconds); })
               + " callbackAttached="
               + routeValue([](const auto& r) { return optionalText(r.juce.audioCallbackAttached); })
               + " projectLoadBegan=" + (run.projectLoadBegan ? "true" : "false"));
}

void AudioEditorScreenState2::trackSuccessfulProjectOpen()
{
    auto& startup = stateFields.startup;
    if (startup.projectOpenTracked || ! startup.editorSessionReady)
        return;
    startup.projectOpenTracked = true;
    if (! opening.initialAction.has_value())
        async::runDetached(recordRecentProjectOpen(false));
    analytics::track("screen_view", Json { { "screen_name", "project_editor" }, { "project_id", openProject.projectId } });
    analytics::track("project_opened",
                     Json { { "project_id", openProject.projectId }, { "track_count", startup.loadedProjectTrackCount } });
}

async::Task<> AudioEditorScreenState2::recordRecentProjectOpen(bool afterRename)
{
    return recordRecentProjectOpenImpl(afterRename, lifetime.token());
}

async::Task<> AudioEditorScreenState2::recordRecentProjectOpenImpl(bool afterRename, [[maybe_unused]] Alive alive)
{
    auto* auth = signInService();
    const auto generation = auth != nullptr ? auth->sessionGeneration() : 0;
    const auto userId = auth != nullptr ? auth->signedInUserId() : std::optional<std::string> {};
    RecentProjectOpen open;
    open.projectDir = projectDir();
    open.localProjectId = openProject.projectId;
    open.openedAtMs = services.nowMicros() / 1000;
    open.signedInUserId = userId;
    open.insideSharedCache = opening.sharedCache;
    if (opening.accessContext.has_value())
        open.accessContextUserId = opening.accessContext->accountId;
    // A rename on the way out records the new folder while the editor closes.
    const auto sameSession = [this, afterRename, auth, generation, userId, folder = open.projectDir] {
        const bool open = afterRename || (isShown() && stateFields.startup.editorSessionReady && canMutateProject());
        return open && projectDir() == folder
               && (auth == nullptr || (auth->sessionGeneration() == generation && auth->signedInUserId() == userId));
    };
    try
    {
        const auto root = ProjectManager::rootDir();
        auto reading = async::runOnWorker("recent project read", [file = ProjectManager::projectJsonFile(open.projectDir)] {
            std::error_code missing;
            if (! std::filesystem::is_regular_file(file, missing))
                return Json::object();
            auto parsed = parseJsonText(FileSystem::current().readFile(file));
            return parsed.ok() ? parsed.value() : Json::object();
        });
        const auto document = co_await reading;
        if (! sameSession())
            co_return;
        const auto reference = recentProjectReference(open, document);
        if (! reference.has_value())
            co_return;
        ProjectRecentHistory history(root);
        auto recording = history.recordOpened(*reference);
        co_await recording;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (...)
    {
        // A recent list that cannot be written leaves the open as it was.
    }
}

bool AudioEditorScreenState2::rejectTransportStartWhileProjectLoading()
{
    if (! stateFields.startup.isProjectLoading)
        return false;
    editorNotices.showSmallNotice(editorNotices.translated("Project is still loading. Please wait."));
    return true;
}

} // namespace tramelo

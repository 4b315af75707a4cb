// The editor session's start-up: named stages (access, an earlier editor's
// engine shutdown, the engine, the editor's services, the project load) that
// end ready, failed with Retry (before the project load), or closed (a
// project that may be half restored is never left open for editing).
#include "app/screens/audio_editor/session/editor_startup.h"

#include "app/core/analytics/analytics_sink.h"
#include "app/core/debug_log.h"
#include "app/core/json_text.h"
#include "app/main/framework_error.h"
#include "embedding/common/required_services.h"
#include "app/helpers/daw_project_access.h"
#include "app/helpers/project_library/project_recent_history.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/sign_in/auth_service.h"
#include "app/screens/audio_editor/access/editor_access.h"
#include "app/screens/audio_editor/editor_cloud_autosave.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/load/editor_load.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/session/editor_process_wide.h"
#include "app/screens/audio_editor/session/recent_project_open.h"
#include "app/screens/audio_editor/transport/editor_playback_route.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/failure_of.h"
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
// A newer version's document this one cannot restore fails the same way at
// every reopen: the user is told what helps instead.
const std::string newerVersionOpenNotice = "This project was saved by a newer version of Tramelo. Update Tramelo to open it.";
const std::string servicesUnavailableNotice = "Some editor services could not be initialized.";
// The export dialog's format change is shown before the export starts.
constexpr std::chrono::milliseconds initialExportDelay { 120 };
// Linux takes the legacy route: no route snapshot, no start-up result.
constexpr auto audioImplementation = BluetoothImplementationV2::legacy;

// Renders one optional reading for the summary line. The branch is chosen at compile time, so a
// flag is written as a word and any other type goes through its JSON text.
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

EditorStartup::EditorStartup(Session session, Services s)
    : openProject(session.project),
      stateFields(session.fields),
      stateObjects(session.objects),
      editorNotices(session.notices),
      editorAccess(session.access),
      editorRows(session.rows),
      editorLoad(session.load),
      playbackRoute(session.playbackRoute),
      lifecycleHookSet(session.lifecycleHooks),
      opening(session.opening),
      lifetime(std::move(session.alive)),
      services(std::move(s))
{
    // The checks read the member, because the parameter has already been moved from. A missing
    // service is thus reported when the editor is built, not at the stage that first calls it.
    requireServices("The editor's start-up", {
        { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
        { static_cast<bool>(services.isShown), "isShown" },
        { static_cast<bool>(services.canMutateProject), "canMutateProject" },
        { static_cast<bool>(services.nowMicros), "nowMicros" },
        { static_cast<bool>(services.projectDir), "projectDir" },
        { static_cast<bool>(services.popEditorRoute), "popEditorRoute" },
        { static_cast<bool>(services.isSharedEditorSession), "isSharedEditorSession" },
        { static_cast<bool>(services.signInService), "signInService" },
        { static_cast<bool>(services.clearAutosaveDirty), "clearAutosaveDirty" },
        { static_cast<bool>(services.cancelCloudAutoSaveTimer), "cancelCloudAutoSaveTimer" },
        { static_cast<bool>(services.scheduleEditorAutoSave), "scheduleEditorAutoSave" },
        { static_cast<bool>(services.saveViewerCopy), "saveViewerCopy" },
        { static_cast<bool>(services.handleEngineEvent), "handleEngineEvent" },
        { static_cast<bool>(services.shutdownEngine), "shutdownEngine" },
        { static_cast<bool>(services.loadDesktopEditorPrefs), "loadDesktopEditorPrefs" },
        { static_cast<bool>(services.refreshMicrophonePermissionState), "refreshMicrophonePermissionState" },
        { static_cast<bool>(services.maybePromptMicrophonePermissionOnDawEntry), "maybePromptMicrophonePermissionOnDawEntry" },
        { static_cast<bool>(services.flushPendingDesktopDrops), "flushPendingDesktopDrops" },
    });
}

void EditorStartup::stopEngineEvents()
{
    engineEventSubscription.cancel();
}

// What one run of the stages knows about itself. It lives in the frame of runEditorSession and is
// handed to the stages by reference, which holds because that coroutine awaits each of them before
// it ends.
struct EditorStartup::StartupRun
{
    std::chrono::milliseconds started { 0 };
    // Engine attempts, counted from 1. A summary with 0 means that the run failed before the
    // engine stage.
    int attempts = 0;
    // Read by the summary line alone; whether a failure closes the editor or offers Retry depends
    // on projectLoadAttempted in the state fields.
    bool projectLoadBegan = false;
    std::string stage = "session_resolution";
    // Filled only when the engine stage fails with a start-up result; while it is null the summary
    // prints unknown for the route's values.
    std::shared_ptr<const AudioRouteSnapshotV2> route;
};


// The task tells that a start has ended, not that it succeeded, so a waiter must still look at
// editorSessionReady. Before the first start there is nothing to wait for and a completed task is
// returned.
async::Task<> EditorStartup::editorSessionCompletion() const
{
    return editorSessionCompleter.has_value() ? editorSessionCompleter->task() : async::Task<>::completed();
}

void EditorStartup::retryAudioEditorStartup()
{
    debugPrint("Retrying audio editor startup diagnosticCode="
               + stateFields.startup.editorStartupDiagnosticCode.value_or("null"));
    // Nobody awaits the retry. A second press while a start is under way does nothing, as
    // startEditorSession turns it away.
    async::runDetached(startEditorSession());
}

// A plain function, not a coroutine: its checks and resets are done before the first suspension,
// so a second call already finds editorSessionStarting set. That call gets a completed task, not
// the running one; editorSessionCompletion is the way to wait for the running start.
async::Task<> EditorStartup::startEditorSession()
{
    auto& startup = stateFields.startup;
    // A project load that was attempted is never retried: such failures close the editor.
    if (! isShown() || startup.editorSessionStarting || startup.loadedOnce || startup.projectLoadAttempted)
        return async::Task<>::completed();

    // Forgets the audio hold of an earlier attempt; the engine stage sets it anew from its own
    // result.
    auto& hold = stateFields.audioHold;
    hold.audioPlaybackDeferred = false;
    hold.audioHoldReason = AudioHoldReason::none;
    hold.changedWhilePlaybackDeferred = false;
    hold.deferredPlaybackSince.reset();
    playbackRoute.stopCallAudioResumeWatch();
    // Each start needs its own completer, since finishEditorSessionStart completes the one it
    // finds.
    editorSessionCompleter.emplace("editor session start-up");
    startup.editorSessionStarting = true;
    startup.editorSessionReady = false;
    // The first start usually finds the loading view already up and needs no refresh; a retry has
    // to replace the failure view.
    if (startup.editorStartupFailed || ! startup.editorLoading)
    {
        startup.editorStartupFailed = false;
        startup.editorLoading = true;
        refreshAudioEditorView();
    }
    return runEditorSession(lifetime);
}

// Runs the stages and turns whatever they throw into one of two endings: the failure view with
// Retry, or closing the editor. Cancellation is neither and passes through unreported.
async::Task<> EditorStartup::runEditorSession(Alive alive)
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
        // The exception is only stored here, because C++ does not allow co_await inside a catch
        // handler and the handling below has to wait for the engine's shutdown.
        failure = std::current_exception();
    }

    // A disposed editor's policy refuses its checks: that is the leaving, not a fault.
    if (failure != nullptr && ! isShown())
        failure = nullptr;
    if (failure != nullptr)
    {
        reportFrameworkError({ failure, "audio editor initialization", "while initializing the audio editor" });
        async::reportError("audio editor initialization: while initializing the audio editor", failure);
        std::exception_ptr handlingFailure;
        try
        {
            // The dividing line is whether a load was attempted. A throw from the access check
            // therefore leads to Retry, while one raised after the load closes the editor, whose
            // project may be half restored.
            auto handling = stateFields.startup.projectLoadAttempted
                                ? exitAfterUnsafeProjectOpen(run, "unexpected_startup_error", alive)
                                : enterEditorStartupFailure(run, "unexpected_startup_error", alive);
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
        // Comes before the rethrow, so that the loading state ends and the waiters are released
        // even when the failure handling itself failed.
        finishEditorSessionStart();
        if (handlingFailure != nullptr)
            std::rethrow_exception(handlingFailure);
        co_return;
    }
    finishEditorSessionStart();
}

// Settles the flags first and completes the waiters last, so that whoever resumes reads the final
// state. An editor no longer shown gets no refresh, but its waiters are released all the same.
void EditorStartup::finishEditorSessionStart()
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

// Takes the stages in order and writes run.stage before each, so that the summary of a failure
// names the stage it fell in. The editor can be left during any wait, which is why isShown is
// asked again after the waits and ends the run without an error.
async::Task<> EditorStartup::runEditorSessionStages(StartupRun& run, Alive alive)
{
    auto& startup = stateFields.startup;

    run.stage = "session_resolution";
    // The optional is copied out of the shared record, which may be cleared or replaced while this
    // coroutine is suspended.
    if (auto leaving = EditorProcessWide::shared().pendingBackgroundLeave)
    {
        // A failed exit whose notice was dismissed would strand this opening.
        EditorExit::offerPendingBackgroundLeaveRetry(EditorProcessWide::pendingBackgroundLeaveOfProcess());
        auto waiting = *leaving;
        co_await waiting;
    }
    if (! isShown())
        co_return;
    // A refusal is thrown and not returned: runEditorSession catches it, and as no load has been
    // attempted yet the user gets the failure view.
    if (stateFields.access.accessBlockedMessage.has_value())
        throw ProjectAccessDenied(*stateFields.access.accessBlockedMessage);
    auto validating = editorAccess.policy().validateProject(services.projectDir());
    co_await validating;
    if (! isShown())
        co_return;
    editorAccess.policy().requireCurrentSession();
    if (! isShown())
        co_return;

    run.stage = "prior_shutdown";
    auto priorShutdown = awaitPriorEngineShutdown(run, alive);
    // False means that the stage has already dealt with the ending, by leaving quietly or by
    // entering the failure state, so nothing is left to do here.
    if (! co_await priorShutdown)
        co_return;

    run.stage = "engine_initialization";
    auto engineStart = initialiseEngineWithRetries(run, alive);
    if (! co_await engineStart)
        co_return;

    run.stage = "editor_services";
    auto preparing = prepareEditorServices(alive);
    co_await preparing;
    if (! isShown())
        co_return;

    run.stage = "project_load";
    run.projectLoadBegan = true;
    auto loading = editorLoad.loadProjectIfAny();
    const bool restored = co_await loading;
    // A load that reports success still counts as failed when its clip publication was rolled
    // back.
    if (! restored || startup.projectClipPublicationRolledBack)
    {
        // The code also steers the notice: only project_restoration_failed can lead to the
        // newer-version text, so a rolled-back publication gets the general one.
        std::string failureCode = startup.projectClipPublicationRolledBack ? "project_publication_failed_closed"
                                                                           : "project_restoration_failed";
        auto closing = exitAfterUnsafeProjectOpen(run, std::move(failureCode), alive);
        co_await closing;
        co_return;
    }
    editorAccess.policy().requireCurrentSession();
    auto completing = completeEditorSessionAfterProjectLoad(run, alive);
    // The completion awaits the initial action, so the recovery notice comes after a copy or an
    // export asked for at opening. It is skipped when the editor went away during the load.
    if (co_await completing)
        editorLoad.showProjectLoadRecoveryNoticeIfNeeded();
}

// Waits until no earlier editor's shutdown is registered any more, following newer ones that
// appear during the wait. Starting the engine before that could let the old shutdown take down the
// new session.
async::Task<bool> EditorStartup::awaitPriorEngineShutdown(StartupRun& run, [[maybe_unused]] Alive alive)
{
    auto& wide = EditorProcessWide::shared();
    while (wide.pendingEngineShutdown.has_value())
    {
        // Read before the wait, as the record may hold another shutdown afterwards.
        const auto serial = wide.pendingEngineShutdownSerial;
        auto pending = *wide.pendingEngineShutdown;
        // Turns a throw of the old shutdown into a value, so that the check for a left editor
        // comes first and the failure gets its own diagnostic code.
        auto awaited = async::failureOf(std::move(pending));
        const auto failure = (co_await awaited).error;
        if (! isShown())
            co_return false;
        if (failure != nullptr)
        {
            async::reportError("audio editor initialization: prior engine shutdown", failure);
            auto failing = enterEditorStartupFailure(run, "prior_shutdown_failed", alive);
            co_await failing;
            co_return false;
        }
        // After waiting on serial 3, an empty record or one still at 3 ends the loop; the latter
        // is the same finished task, not yet removed. If serial 4 was registered meanwhile, the
        // loop goes round and waits for that one.
        if (! wide.pendingEngineShutdown.has_value() || wide.pendingEngineShutdownSerial == serial)
            break;
    }
    if (! isShown())
        co_return false;
    editorAccess.policy().requireCurrentSession();
    co_return true;
}

// Starts the engine and, on success, takes over its audio hold and events. The loop has no limit
// of its own: decideStartupRetry ends it, judging by the attempt's number and the diagnostic code.
async::Task<bool> EditorStartup::initialiseEngineWithRetries(StartupRun& run, [[maybe_unused]] Alive alive)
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
            // The editor may have closed during the delay, and the engine must not be started
            // again for it.
            if (! isShown())
                co_return false;
            continue;
        }
        if (result != nullptr)
            run.route = std::make_shared<const AudioRouteSnapshotV2>(result->routeSnapshot);
        // The fallback for a failure without a code. With the legacy route result is null, so this
        // is the code that the failure view and the summary get.
        std::string failureCode = "engine_initialization_failed";
        if (result != nullptr && ! result->diagnosticCode.empty())
            failureCode = result->diagnosticCode;
        auto failing = enterEditorStartupFailure(run, std::move(failureCode), alive);
        co_await failing;
        co_return false;
    }

    // A null result means that nothing is held: playback is not deferred, the reason is none and
    // the diagnostic code is cleared.
    auto& hold = stateFields.audioHold;
    hold.audioPlaybackDeferred = result != nullptr && result->playbackDeferred;
    hold.audioHoldReason = AudioHoldReason::none;
    const std::string reasonText = result != nullptr ? result->holdReason : std::string();
    // A named call sets its reason whether or not playback is deferred. A text not listed here
    // matters only with deferral: deferred with an empty text gives otherApp, not deferred with
    // the same text leaves none.
    if (reasonText == "phone_call")
        hold.audioHoldReason = AudioHoldReason::phoneCall;
    else if (reasonText == "app_call")
        hold.audioHoldReason = AudioHoldReason::appCall;
    else if (reasonText == "other_audio" || hold.audioPlaybackDeferred)
        hold.audioHoldReason = AudioHoldReason::otherApp;
    stateFields.startup.editorStartupDiagnosticCode.reset();
    // result cannot be null here, because the deferral flag is only set from an existing result.
    if (hold.audioPlaybackDeferred)
        stateFields.startup.editorStartupDiagnosticCode = result->diagnosticCode;

    // A retried start keeps a subscription that is still active instead of making another.
    if (! engineEventSubscription.isActive())
        engineEventSubscription =
            TrameloEngine::events().subscribe([this](const EngineEvent& event) { services.handleEngineEvent(event); });
    editorAccess.policy().requireCurrentSession();
    co_return true;
}

// Readies what the editor needs besides the engine, before the project load. Each wait is followed
// by a check that the editor is still shown, so a closed editor neither prompts the user nor goes
// on to the load.
async::Task<> EditorStartup::prepareEditorServices([[maybe_unused]] Alive alive)
{
    // The engine of this session may differ from the one asked at launch.
    auto capabilities = PlatformCapabilities::refresh();
    stateObjects.platformCapabilities = co_await capabilities;
    if (! isShown())
        co_return;
    refreshAudioEditorView();
    // Linux takes the legacy route, where the microphone is checked on entry.
    if (services.canMutateProject())
    {
        // The permission state is brought up to date before the prompt is considered. A session
        // that may not edit the project skips both.
        auto refreshing = services.refreshMicrophonePermissionState();
        co_await refreshing;
        if (! isShown())
            co_return;
        auto prompting = services.maybePromptMicrophonePermissionOnDawEntry();
        co_await prompting;
        if (! isShown())
            co_return;
    }
    auto asking = TrameloEngine::supportsLiveMidiClipPlayback();
    stateFields.liveMidi.supportsLiveMidiClipPlayback = co_await asking;
    if (! isShown())
        co_return;
    auto reloading = editorRows.reloadRowsFromEngine();
    // Brings the rows in line with the freshly started engine before the project load begins.
    co_await reloading;
    if (! isShown())
        co_return;
    auto loadingPrefs = services.loadDesktopEditorPrefs();
    co_await loadingPrefs;
    // A disposed editor's policy refuses every session check: leaving ends quietly first.
    if (! isShown())
        co_return;
    editorAccess.policy().requireCurrentSession();
}

// The first step of both failure endings. It runs before they suspend for the engine's shutdown,
// so that during that wait the session no longer counts as ready, the resume watch is off and no
// autosave mark is left from the failed start.
void EditorStartup::quiesceStartupWriters()
{
    stateFields.startup.editorSessionReady = false;
    auto& hold = stateFields.audioHold;
    hold.audioPlaybackDeferred = false;
    hold.audioHoldReason = AudioHoldReason::none;
    playbackRoute.stopCallAudioResumeWatch();
    services.clearAutosaveDirty();
}

// The prefix is taken by value, so the coroutine's frame keeps it across the wait; a reference to
// the caller's temporary could dangle.
async::Task<> EditorStartup::shutdownEngineAfterFailedStart(std::string failurePrefix)
{
    // A failed clean-up is logged; the failure handling goes on.
    auto shuttingDown = async::failureOf(services.shutdownEngine());
    if (const auto failure = (co_await shuttingDown).error)
        debugPrint(failurePrefix + async::describeError(failure));
}

// Ends a start that may be tried again. The failure flag is set only after the engine's shutdown
// has been awaited, so the view does not offer Retry while the clean-up still runs.
// projectLoadAttempted is left alone, as startEditorSession refuses a retry once it is set.
async::Task<> EditorStartup::enterEditorStartupFailure(StartupRun& run, std::string diagnosticCode, [[maybe_unused]] Alive alive)
{
    quiesceStartupWriters();
    auto shuttingDown = shutdownEngineAfterFailedStart("Audio editor startup cleanup failed: ");
    co_await shuttingDown;
    stateFields.startup.editorStartupDiagnosticCode = diagnosticCode;
    // Logged whether or not the editor is still shown; only the view's state depends on that.
    logEditorStartupSummary(run, diagnosticCode);
    if (isShown())
    {
        stateFields.startup.editorStartupFailed = true;
        stateFields.startup.editorLoading = false;
        refreshAudioEditorView();
    }
}

async::Task<> EditorStartup::exitAfterUnsafeProjectOpen(StartupRun& run, std::string diagnosticCode, [[maybe_unused]] Alive alive)
{
    // Nothing of a half-loaded project may be written, locally or to the cloud.
    quiesceStartupWriters();
    // Taken back because the load did not end in a usable session. This does not open the way to
    // another start, which projectLoadAttempted still bars.
    stateFields.startup.loadedOnce = false;
    // The timer and the sync request are dropped before the wait below, during which a cloud save
    // could otherwise start.
    services.cancelCloudAutoSaveTimer();
    stateFields.cloud.cloudAutoSyncRequested = false;
    auto shuttingDown = shutdownEngineAfterFailedStart("Unsafe project-open cleanup failed: ");
    co_await shuttingDown;
    logEditorStartupSummary(run, diagnosticCode);
    // An editor in the background is not the one the user is looking at, so it neither shows a
    // notice nor pops a route.
    if (isShown() && ! stateFields.cloud.editorInBackground)
    {
        // Only a document this version cannot read: a newer one the engine
        // refused may open at the next attempt.
        const bool newerDocument = diagnosticCode == "project_restoration_failed"
            && stateFields.startup.projectDocumentUnreadable && editorAccess.holdsNewerDocument();
        // The newer-version text needs all three signs. An unexpected_startup_error with an
        // unreadable newer document, for example, still gets the general text.
        editorNotices.showSmallNotice(newerDocument ? newerVersionOpenNotice : unsafeOpenNotice);
        services.popEditorRoute();
    }
}

// Makes the loaded session usable and then runs what the opening asked for. It answers false only
// when the editor was left during the load; a failure of the follow-up work still gives true.
async::Task<bool> EditorStartup::completeEditorSessionAfterProjectLoad(StartupRun& run, Alive alive)
{
    if (! isShown())
    {
        // No failure ending runs for an editor that was left, so the engine is shut down here.
        // Should that throw, runEditorSession drops the error because the editor is no longer
        // shown.
        auto shuttingDown = services.shutdownEngine();
        co_await shuttingDown;
        co_return false;
    }
    auto& startup = stateFields.startup;
    // Set before the tracking below, which does nothing for a session that is not ready, and
    // before the recent-project record, which checks it too.
    startup.editorSessionReady = true;
    auto& cloud = stateFields.cloud;
    // A background editor counts as completed, but gets no view refresh, no tracking of the open
    // and no initial action.
    if (cloud.editorInBackground)
        co_return true;

    // A shared copy that opens with changes the cloud has not got is due for a cloud save.
    const auto& cloudAutoSave = stateObjects.editorCloudAutoSave;
    // Either flag is enough on its own, but with held audio nothing is scheduled here.
    if (services.isSharedEditorSession() && ! stateFields.audioHold.audioPlaybackDeferred && cloudAutoSave != nullptr
        && (cloud.editorDeviceDraftDirty || cloud.pendingCloudSaveIntent))
    {
        cloudAutoSave->changed();
        services.scheduleEditorAutoSave();
    }

    // Cleared here already, as the initial action awaited below may take long and
    // finishEditorSessionStart runs only after it. The loading view would otherwise cover a
    // project that is ready.
    startup.editorLoading = false;
    refreshAudioEditorView();
    if (stateFields.audioHold.audioPlaybackDeferred)
        playbackRoute.startCallAudioResumeWatch();
    trackSuccessfulProjectOpen();

    run.stage = "ready";
    // An open with held audio is a success with its own code, not a failure.
    logEditorStartupSummary(run, stateFields.audioHold.audioPlaybackDeferred ? "audio_held_by_another_app" : "ok");

    // The failure is caught as a value on purpose. If it reached runEditorSession, a failed drop
    // or export would count as a failure after the load and close a sound project.
    auto initialAction = async::failureOf(presentAfterStart(alive));
    if (const auto failure = (co_await initialAction).error)
    {
        // The session stands; only what was to follow it failed.
        async::reportError("audio editor post-startup UI: while presenting the initial editor action", failure);
        if (isShown())
            editorNotices.showSmallNotice(servicesUnavailableNotice);
    }
    co_return true;
}

// Dropped files are handled before the initial action, so an export or copy does not start ahead
// of them. Cancellation between the two stops the action from starting.
async::Task<> EditorStartup::presentAfterStart(Alive alive)
{
    auto dropping = services.flushPendingDesktopDrops();
    co_await dropping;
    alive.throwIfCancelled();
    auto acting = runInitialActionIfNeeded(alive);
    co_await acting;
}

async::Task<> EditorStartup::runInitialActionIfNeeded([[maybe_unused]] Alive alive)
{
    auto& startup = stateFields.startup;
    if (startup.initialActionDone || ! isShown() || ! opening.initialAction.has_value())
        co_return;
    // Set before the first wait, so the action runs at most once per editor even if it fails.
    startup.initialActionDone = true;

    if (*opening.initialAction == AudioEditorInitialAction::saveCopy)
    {
        auto saving = services.saveViewerCopy();
        co_await saving;
        co_return;
    }

    // Exporting is what remains once saveCopy has been handled. The settings are changed on a copy
    // and normalised as a whole, because the new format may not suit the other values; only the
    // result is stored.
    auto settings = stateFields.exportPanel.audioExportSettings;
    settings.format = ExportAudioFormat::mp3;
    stateFields.exportPanel.audioExportSettings = normalizeAudioExportSettings(settings);
    refreshAudioEditorView();
    auto waiting = async::delay(initialExportDelay);
    co_await waiting;
    if (! isShown() || ! lifecycleHookSet.exportAudio)
        co_return;
    // The stored settings are read again after the delay, so a change made meanwhile is exported
    // too.
    auto exporting = lifecycleHookSet.exportAudio(stateFields.exportPanel.audioExportSettings);
    co_await exporting;
}

// Writes one line per outcome, from both failure endings and from a completed open, so that starts
// can be compared by the same keys.
void EditorStartup::logEditorStartupSummary(const StartupRun& run, const std::string& diagnosticCode) const
{
    // Never below zero: a start at 500 and a clock now at 480 give 0, not -20.
    const auto elapsed = std::max<std::int64_t>(0, (async::Scheduler::current().now() - run.started).count());
    const auto* route = run.route.get();
    // Calls the reader only when there is a snapshot, so the lambdas below may use the route
    // without a null test of their own.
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

void EditorStartup::trackSuccessfulProjectOpen()
{
    auto& startup = stateFields.startup;
    if (startup.projectOpenTracked || ! startup.editorSessionReady)
        return;
    // One open is counted per editor, however often this is reached.
    startup.projectOpenTracked = true;
    // A project opened just to be copied or exported does not enter the recent list, though the
    // analytics events are sent. The record is detached, so its file work does not delay the
    // editor.
    if (! opening.initialAction.has_value())
        async::runDetached(recordRecentProjectOpen(false));
    analytics::track("screen_view", Json { { "screen_name", "project_editor" }, { "project_id", openProject.projectId } });
    analytics::track("project_opened",
                     Json { { "project_id", openProject.projectId }, { "track_count", startup.loadedProjectTrackCount } });
}

async::Task<> EditorStartup::recordRecentProjectOpen(bool afterRename)
{
    return recordRecentProjectOpenImpl(afterRename, lifetime);
}

async::Task<> EditorStartup::recordRecentProjectOpenImpl(bool afterRename, [[maybe_unused]] Alive alive)
{
    auto* auth = services.signInService();
    // The account is noted before the file work, so that sameSession can tell afterwards whether
    // it is still the same one.
    const auto generation = auth != nullptr ? auth->sessionGeneration() : 0;
    const auto userId = auth != nullptr ? auth->signedInUserId() : std::optional<std::string> {};
    RecentProjectOpen open;
    open.projectDir = services.projectDir();
    open.localProjectId = openProject.projectId;
    // Microseconds to milliseconds: 2500999 becomes 2500, the rest is cut off.
    open.openedAtMs = services.nowMicros() / 1000;
    open.signedInUserId = userId;
    open.insideSharedCache = opening.sharedCache;
    if (opening.accessContext.has_value())
        open.accessContextUserId = opening.accessContext->accountId;
    // A rename on the way out records the new folder while the editor closes.
    const auto sameSession = [this, afterRename, auth, generation, userId, folder = open.projectDir] {
        const bool open = afterRename || (isShown() && stateFields.startup.editorSessionReady && services.canMutateProject());
        // The folder must match as well as the account, so a project moved during the file work is
        // not recorded under its old path.
        return open && services.projectDir() == folder
               && (auth == nullptr || (auth->sessionGeneration() == generation && auth->signedInUserId() == userId));
    };
    try
    {
        auto locating = ProjectManager::rootDirOnWorker();
        const auto root = co_await locating;
        // The path is worked out here and captured by value, so the worker touches no member of
        // the editor.
        auto reading = async::runOnWorker("recent project read", [file = ProjectManager::projectJsonFile(open.projectDir)] {
            return recentProjectDocument(file);
        });
        const auto document = co_await reading;
        // Asked after both waits and just before the entry is built, as the account, the folder or
        // the editor may have changed while the worker read.
        if (! document.has_value() || ! sameSession())
            co_return;
        const auto reference = recentProjectReference(open, *document);
        if (! reference.has_value())
            co_return;
        ProjectRecentHistory history(root);
        auto recording = history.recordOpened(*reference);
        co_await recording;
    }
    catch (const async::Cancelled&)
    {
        // Needs its own handler, or the catch-all below would swallow the cancellation and the
        // coroutine would end as if it had finished.
        throw;
    }
    catch (...)
    {
        // A recent list that cannot be written leaves the open as it was.
    }
}

// True means that the start was refused and the user already told, so the caller just returns. The
// check for a running render below follows the same contract.
bool EditorStartup::rejectTransportStartWhileProjectLoading()
{
    if (! stateFields.startup.isProjectLoading)
        return false;
    editorNotices.showSmallNotice(editorNotices.translated("Project is still loading. Please wait."));
    return true;
}

bool EditorStartup::rejectTransportStartWhileRendering()
{
    // Asks the engine itself, since the render's hold on the live output is not mirrored in the
    // state fields used here.
    if (! TrameloEngine::isLiveOutputHeldByRender())
        return false;
    editorNotices.showSmallNotice(editorNotices.translated("Audio is being rendered. Play when it has finished."));
    return true;
}

} // namespace tramelo

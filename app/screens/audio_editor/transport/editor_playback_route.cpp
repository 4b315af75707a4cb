/*
 * Answers whether playback may start by passing each request through the audio hold first, then
 * through either a time-limited engine call for legacy sessions or a check, recover and check
 * again sequence for V2 sessions. The V2 recovery is one shared task whose outcome travels through
 * routeInvalidated and not through the task itself, so callers await it and then test the route
 * again. The coroutines keep their own copy of the alive token and test it after an await before
 * touching members, because the editor may be gone by then. A hold is stored in the session's
 * fields and polled by a timer that re-arms itself until something stops it.
 */
#include "app/screens/audio_editor/transport/editor_playback_route.h"

#include "app/core/debug_log.h"
#include "embedding/common/required_services.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "embedding/async/async_error.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/with_timeout.h"
#include "tramelo_engine/audio_route_coordinator_v2.h"
#include "tramelo_engine/bluetooth_implementation_session_v2.h"
#include "tramelo_engine/tramelo_engine.h"


namespace tramelo
{

namespace
{
// Bounds only the legacy check; the V2 path awaits its coordinator with no limit of its own.
constexpr std::chrono::milliseconds routeCheckLimit { 4000 };
constexpr std::chrono::milliseconds resumeWatchPeriod { 1000 };

bool isTransportResume(const std::string& reason)
{
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "transportResumeAfterSeek" passes, "userTransportResume" does not.
    return reason.rfind("transportResume", 0) == 0;
}

std::string recoveryLine(const std::optional<AudioRouteTransitionResultV2>& result)
{
    if (! result.has_value())
        return "[AudioRecovery] generation=none code=none elapsedMs=none";
    return "[AudioRecovery] generation=" + std::to_string(result->generation) + " code=" + result->code
           + " elapsedMs=" + std::to_string(result->elapsedMs);
}

} // namespace

EditorPlaybackRoute::EditorPlaybackRoute(Session openSession, Services given)
    : session(std::move(openSession)), services(std::move(given))
{
    // The checks read the stored member, since the parameter has already been moved from.
    requireServices("EditorPlaybackRoute", { { static_cast<bool>(services.isMounted), "isMounted" },
                                             { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
                                             { static_cast<bool>(services.showSmallNotice), "showSmallNotice" },
                                             { static_cast<bool>(services.engineShutdownInProgress), "engineShutdownInProgress" },
                                             { static_cast<bool>(services.captureException), "captureException" },
                                             { static_cast<bool>(services.validatePlaybackV2), "validatePlaybackV2" },
                                             { static_cast<bool>(services.resumeAttempt), "resumeAttempt" } });
}

EditorPlaybackRoute::~EditorPlaybackRoute()
{
    // The armed timer captures this, so it must be cancelled before the object goes.
    stopCallAudioResumeWatch();
}

void EditorPlaybackRoute::attachImplementationSession(const BluetoothImplementationSessionV2& implementation,
                                                      std::shared_ptr<AudioRouteCoordinatorV2> routeCoordinator)
{
    // A coordinator handed over with a non-V2 implementation is dropped, so a non-null coordinator
    // implies v2Session.
    v2Session = implementation.implementation == BluetoothImplementationV2::v2;
    coordinator = v2Session ? std::move(routeCoordinator) : nullptr;
}

// ---- The route check

async::Task<bool> EditorPlaybackRoute::ensurePlaybackRouteReady(std::string reason)
{
    // The hold comes before any engine work. Only transport starts show the notice; other reasons
    // are refused silently.
    if (audioHoldActive())
    {
        if (services.isMounted() && isTransportResume(reason))
            showAudioHoldNotice();
        co_return false;
    }
    if (! v2Session)
    {
        auto legacy = preparePlaybackRoute(reason);
        co_return co_await legacy;
    }
    if (coordinator == nullptr)
    {
        // Only the session start may use a route that no coordinator looks after.
        if (! session.fields.startup.editorSessionStarting)
            co_return false;
        // Copied into the coroutine frame, so it can still be tested after the await even if this
        // object no longer exists.
        const auto alive = session.alive;
        auto validating = services.validatePlaybackV2();
        const bool valid = co_await validating;
        alive.throwIfCancelled();
        if (! valid)
            co_return false;
        auto graph = TrameloEngine::preparePlaybackGraph(reason);
        co_return co_await graph;
    }
    auto v2 = ensureV2PlaybackRoute(reason);
    co_return co_await v2;
}

// The reason is held by reference: the string lives in the frame of the awaiting
// ensurePlaybackRouteReady, so a new caller must keep its string alive just as long.
async::Task<bool> EditorPlaybackRoute::preparePlaybackRoute(const std::string& reason)
{
    const auto alive = session.alive;
    bool prepared = false;
    try
    {
        // The limit ends the wait only: a late answer is ignored.
        auto preparing = async::withTimeout(TrameloEngine::preparePlaybackRoute(reason), routeCheckLimit);
        prepared = co_await preparing;
    }
    catch (const async::TimeoutError&)
    {
        debugPrint("preparePlaybackRoute timed out: " + reason);
        co_return false;
    }
    catch (...)
    {
        const auto error = std::current_exception();
        // Cancellation has to pass through; turned into false it would let the caller carry on as
        // after an ordinary refusal.
        if (async::isCancellation(error))
            throw;
        debugPrint("preparePlaybackRoute failed [" + reason + "]: " + async::describeError(error));
        co_return false;
    }
    alive.throwIfCancelled();
    if (! prepared && services.isMounted())
        debugPrint("preparePlaybackRoute failed: " + reason);
    co_return prepared;
}

// Tests the route, runs or joins one recovery if it does not hold, then tests again. The second
// test decides, because the recovery task reports no result. There is no further retry.
async::Task<bool> EditorPlaybackRoute::ensureV2PlaybackRoute(const std::string& reason)
{
    const auto alive = session.alive;
    const bool resume = isTransportResume(reason);
    // Filled only for a transport start. It lives to the end of the coroutine, so the flag stays
    // up through the graph preparation too and drops on return or exception alike.
    std::optional<FlagClearedOnExit> mark;
    if (resume)
    {
        transportResumeRouteRecoveryActive = true;
        mark.emplace(transportResumeRouteRecoveryActive, alive);
    }
    auto checking = v2PlaybackRouteHolds();
    bool valid = co_await checking;
    alive.throwIfCancelled();
    if (! valid)
    {
        auto recovering = recoverV2PlaybackAfterAudioSessionInvalidation(reason, false);
        co_await recovering;
        alive.throwIfCancelled();
        auto rechecking = v2PlaybackRouteHolds();
        valid = co_await rechecking;
        alive.throwIfCancelled();
        if (! valid)
        {
            if (resume && services.isMounted())
                services.showSmallNotice("Audio is temporarily unavailable. Please try again.");
            co_return false;
        }
    }
    auto graph = TrameloEngine::preparePlaybackGraph(reason);
    co_return co_await graph;
}

async::Task<bool> EditorPlaybackRoute::v2PlaybackRouteHolds()
{
    // The local conditions come first, so the engine is asked only when they all pass. During a
    // recovery this answers false without waiting for it.
    if (routeInvalidated || recoveryActive || coordinator == nullptr
        || coordinator->state() != AudioRouteCoordinatorStateV2::stable)
        co_return false;
    const auto alive = session.alive;
    auto validating = services.validatePlaybackV2();
    const bool valid = co_await validating;
    alive.throwIfCancelled();
    co_return valid;
}

// ---- The V2 playback recovery

async::Task<> EditorPlaybackRoute::recoverV2PlaybackAfterAudioSessionInvalidation(std::string trigger,
                                                                                   bool reconcileInterruption)
{
    if (recoveryRun.has_value())
    {
        // The joining caller's trigger is dropped. The request is only ever raised here, so
        // joining with false cannot withdraw an earlier true.
        recoveryReconcileRequested = recoveryReconcileRequested || reconcileInterruption;
        return recoveryRun->task;
    }
    // Must be set before the run is created, because the steps read it as they begin.
    recoveryReconcileRequested = reconcileInterruption;
    // A run that finishes at once is not stored below; a stored finished run would be joined by
    // every later call and no new recovery could start.
    const auto runId = ++lastRecoveryRunId;
    auto run = runV2PlaybackRecovery(std::move(trigger), runId);
    // A run that could not begin has already finished.
    if (! run.isDone())
        recoveryRun = RecoveryRun { run, runId };
    return run;
}

async::Task<> EditorPlaybackRoute::runV2PlaybackRecovery(std::string trigger, std::uint64_t runId)
{
    const auto alive = session.alive;
    std::exception_ptr failure;
    try
    {
        auto steps = v2PlaybackRecoverySteps(std::move(trigger));
        co_await steps;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // Past this point members are written, which is allowed only while the editor lives.
    if (alive.isCancelled())
        co_return;
    if (failure != nullptr && ! async::isCancellation(failure))
        services.captureException(failure);
    recoveryActive = false;
    // A run empties the slot only if it is its own: run 3 leaves a stored run 4 alone.
    if (recoveryRun.has_value() && recoveryRun->id == runId)
        recoveryRun.reset();
}

async::Task<> EditorPlaybackRoute::v2PlaybackRecoverySteps(std::string trigger)
{
    const auto alive = session.alive;
    if (! services.isMounted() || services.engineShutdownInProgress())
        co_return;
    // Both flags go up before the first await, so a route check made meanwhile fails.
    recoveryActive = true;
    routeInvalidated = true;
    // Shared ownership keeps this coordinator alive across the awaits, and the copy shows
    // afterwards whether another one was attached.
    const auto recovering = coordinator;
    // Snapshot of what the first attempt is given. If it starts with false, a caller joins with
    // true and the result is "audio_interrupted", one second attempt follows with true.
    const bool reconciled = recoveryReconcileRequested;

    std::optional<AudioRouteTransitionResultV2> result;
    if (recovering != nullptr)
    {
        auto first = recovering->recoverPlaybackAfterIntentInvalidation(reconciled, trigger);
        result = co_await first;
        alive.throwIfCancelled();
        // A caller that came later asked to get past the interruption.
        if (result->code == "audio_interrupted" && ! reconciled && recoveryReconcileRequested)
        {
            auto again = recovering->recoverPlaybackAfterIntentInvalidation(true, trigger);
            result = co_await again;
            alive.throwIfCancelled();
        }
    }
    // A result from a replaced coordinator is discarded, and routeInvalidated stays true.
    if (! services.isMounted() || services.engineShutdownInProgress() || coordinator != recovering)
        co_return;
    // Without a coordinator the result is empty and the log line reads "none" throughout.
    if (! result.has_value() || result->status == AudioRouteTransitionStatusV2::failure)
    {
        debugPrint(recoveryLine(result));
        co_return;
    }
    // The engine takes the result even if the check below leaves the route invalidated, as when
    // the result has generation 7 and the coordinator is already at 8.
    TrameloEngine::acceptVerifiedAudioRouteTransitionV2(*result);
    // The route counts as restored only for the generation the coordinator is
    // still at, settled; otherwise the next route check recovers again.
    if (recovering->generation() == result->generation && recovering->state() == AudioRouteCoordinatorStateV2::stable)
    {
        routeInvalidated = false;
        services.refreshAudioEditorView();
        debugPrint(recoveryLine(result));
    }
}

// ---- The audio hold

bool EditorPlaybackRoute::liveHoldStillBlocks(AudioHoldReason reason) const
{
    switch (reason)
    {
    case AudioHoldReason::phoneCall:
    case AudioHoldReason::appCall:
        return true;
    case AudioHoldReason::otherApp:
        // Unlike a call, this hold lapses as soon as deferred playback is cleared, even if the
        // stored reason still says otherApp.
        return session.fields.audioHold.audioPlaybackDeferred;
    case AudioHoldReason::none:
        break;
    }
    return false;
}

bool EditorPlaybackRoute::audioHoldActive() const
{
    return liveHoldStillBlocks(session.fields.audioHold.audioHoldReason);
}

void EditorPlaybackRoute::showAudioHoldNotice()
{
    if (! services.isMounted())
        return;
    switch (session.fields.audioHold.audioHoldReason)
    {
    case AudioHoldReason::phoneCall:
        services.showSmallNotice("A phone call is using the audio. Sound will start when the call ends.");
        return;
    case AudioHoldReason::appCall:
        services.showSmallNotice("A voice or video call is using the audio. Sound will start when the call ends.");
        return;
    case AudioHoldReason::otherApp:
        services.showSmallNotice("Another app is using the audio. Sound will start when it stops.");
        return;
    case AudioHoldReason::none:
        return;
    }
}

void EditorPlaybackRoute::beginObservedAudioHold(AudioHoldReason reason)
{
    if (! services.isMounted() || ! liveHoldStillBlocks(reason))
        return;
    auto& hold = session.fields.audioHold;
    // Compared before the reason is overwritten, so repeated observations of the same hold do not
    // refresh the view.
    const bool changed = hold.audioHoldReason != reason;
    hold.audioHoldReason = reason;
    // Lowers the flag only: a run in recoveryRun goes on and can still be joined, and
    // routeInvalidated is untouched.
    recoveryActive = false;
    if (changed)
        services.refreshAudioEditorView();
    // A running watch is kept, since restarting it on each observation would push its next tick
    // back.
    if (! resumeWatch.has_value())
        startCallAudioResumeWatch();
}

void EditorPlaybackRoute::startCallAudioResumeWatch()
{
    stopCallAudioResumeWatch();
    armResumeWatch();
}

void EditorPlaybackRoute::armResumeWatch()
{
    // Each timer fires once, and resumeWatch always takes the id of the next one. That keeps the
    // watch reported as running between ticks and lets a stop made inside the attempt cancel the
    // tick just armed.
    resumeWatch = async::Scheduler::current().postAfter(resumeWatchPeriod, [this] {
        // Armed again first: the attempt may stop the watch.
        armResumeWatch();
        services.resumeAttempt();
    });
}

void EditorPlaybackRoute::stopCallAudioResumeWatch()
{
    // Stopping with no watch running does nothing, so the destructor and a restart can call this
    // freely.
    if (resumeWatch.has_value())
        async::Scheduler::current().cancelTimer(*resumeWatch);
    resumeWatch.reset();
}

async::Task<> EditorPlaybackRoute::startRouteCoordinatorAfterDeferredPlayback()
{
    return async::Task<>::completed();
}

} // namespace tramelo

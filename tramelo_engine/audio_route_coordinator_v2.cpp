/*
 * Runs one change of the audio route at a time, either an intent transition or a route apply. A
 * request that arrives meanwhile is refused, a recovery waits for its turn, and a reported route
 * change is parked until things have settled. Generation and interruption epoch are noted before
 * an engine call and compared after it, because other work can run during the await; a mismatch
 * makes the answer stale. Engine exceptions become failure results, while those from callbacks
 * travel on once the marks are cleared. There are no locks, so calls and timers must share one
 * scheduler thread.
 */
#include "tramelo_engine/audio_route_coordinator_v2.h"

#include "embedding/common/required_services.h"
#include "tramelo_engine/reply_values.h"

#include <array>
#include <exception>
#include <string_view>
#include <utility>

namespace tramelo
{
namespace
{
using async::Task;
using embedding::EncodableMap;
using Result = AudioRouteTransitionResultV2;
using State = AudioRouteCoordinatorStateV2;

namespace code
{
const std::string disposed = "coordinator_disposed";
const std::string routeUnstable = "route_unstable";
const std::string actualStateUnavailable = "actual_state_unavailable";
const std::string staleGeneration = "stale_generation";
const std::string mediaServicesUnavailable = "media_services_unavailable";
const std::string audioInterrupted = "audio_interrupted";
} // namespace code

// Failures a later recovery attempt may get past.
bool isRetryable(const std::string& failureCode)
{
    // A code outside this list, such as "audio_interrupted", ends the recovery with the attempt
    // that returned it.
    static const std::array<std::string_view, 5> retryable { "no_output", "route_unstable", "juce_reopen_failed",
                                                             "actual_state_unavailable", "stale_generation" };
    for (const auto& candidate : retryable)
        if (candidate == failureCode)
            return true;
    return false;
}

// The value's name without its enumeration ("playbackOnly").
std::string wireName(AudioRouteIntentV2 intent)
{
    const auto text = toString(intent);
    // Without a dot, find gives npos, and npos + 1 wraps to 0, so the whole text is kept.
    return text.substr(text.find('.') + 1);
}

bool isFailure(const Result& result) noexcept
{
    return result.status == AudioRouteTransitionStatusV2::failure;
}

// Whether the engine kept a usable route on its own while the requested one failed.
bool hasHealthyFallback(AudioRouteIntentV2 requested, const AudioRouteSnapshotV2& snapshot) noexcept
{
    // There is no default label, so a compiler can warn when an intent is added without a decision
    // here.
    switch (requested)
    {
        case AudioRouteIntentV2::preparingRecording:
        case AudioRouteIntentV2::recordingReady:
            return snapshot.isHealthyPlaybackFallback(false);
        case AudioRouteIntentV2::monitoring:
            return snapshot.isHealthyPlaybackFallback(true);
        case AudioRouteIntentV2::playbackOnly:
        case AudioRouteIntentV2::recording:
            break;
    }
    return false;
}
} // namespace

std::string toString(AudioRouteCoordinatorStateV2 state)
{
    // Indexed by the enumeration's value, so the names must stay in its order and number.
    static constexpr std::array<std::string_view, 4> names { "stable", "reconfiguring", "preparingInput", "failed" };
    return "AudioRouteCoordinatorStateV2." + std::string(names[static_cast<size_t>(state)]);
}

std::shared_ptr<AudioRouteCoordinatorV2> AudioRouteCoordinatorV2::create(Callbacks callbacks)
{
    return create(std::move(callbacks), Options {});
}

std::shared_ptr<AudioRouteCoordinatorV2> AudioRouteCoordinatorV2::create(Callbacks callbacks, Options options,
                                                                         const AudioRouteEngineV2& engine)
{
    // The callbacks are later called without a test for empty ones, so they have to be set before
    // the object exists.
    requireServices("AudioRouteCoordinatorV2", { { static_cast<bool>(callbacks.state), "a state callback" },
                                                 { static_cast<bool>(callbacks.transition), "a transition callback" },
                                                 { static_cast<bool>(callbacks.recoveryAttempt), "a recovery-attempt callback" },
                                                 { static_cast<bool>(callbacks.leaveRecordingReady), "a leave-recording-ready callback" } });
    // Shared ownership is required from the start: the coroutines call shared_from_this and the
    // drain timer holds a weak reference.
    return std::shared_ptr<AudioRouteCoordinatorV2>(new AudioRouteCoordinatorV2(std::move(callbacks), options, engine));
}

AudioRouteCoordinatorV2::AudioRouteCoordinatorV2(Callbacks callbacksToUse, Options optionsToUse, const AudioRouteEngineV2& engineToUse)
    : callbacks(std::move(callbacksToUse)),
      options(optionsToUse),
      engine(engineToUse),
      currentState(optionsToUse.initialState),
      intent(optionsToUse.initialIntent),
      routeGeneration(optionsToUse.initialGeneration)
{
}

// ---- Transitions -----------------------------------------------------------------

Task<Result> AudioRouteCoordinatorV2::transitionIntent(AudioRouteIntentV2 requested, std::optional<int64_t> monitoringTargetRow,
                                                       AudioRouteIntentOperationV2 operation,
                                                       std::optional<int64_t> recordingChannelStart,
                                                       std::optional<int64_t> recordingChannelCount)
{
    // Lives in the coroutine frame, so the members used after the await still exist if the last
    // outside owner lets go meanwhile.
    const auto keepAlive = shared_from_this();
    if (! isAlive())
        co_return localFailure(requested, code::disposed);
    // Refused at once instead of queued; the caller has to ask again.
    if (! canRunTransition(operation))
        co_return localFailure(requested, code::routeUnstable);

    const auto signal = beginTransition(requested);
    // Copies, because the members may move on while the engine works; judgeTransition compares the
    // two.
    const auto askedGeneration = routeGeneration;
    const auto askedEpoch = interruptionEpoch;
    bool markCleared = false;
    Result result;
    try
    {
        setState(requested == AudioRouteIntentV2::playbackOnly ? State::reconfiguring : State::preparingInput);
        auto answer = co_await requestIntent(requested, askedGeneration, monitoringTargetRow, operation, recordingChannelStart,
                                             recordingChannelCount);
        // The mark goes before the answer is judged, so a state callback run from there can
        // already start the next transition. The signal completes later, when the outcome has been
        // recorded.
        endTransitionMark();
        markCleared = true;
        result = judgeTransition(requested, operation, askedGeneration, askedEpoch, std::move(answer));
    }
    catch (...)
    {
        // A throwing callback must not leave the coordinator refusing every later change.
        if (! markCleared)
            endTransitionMark();
        // A recovery may be waiting on this signal and would hang if the throw skipped it.
        finishTransition(signal);
        throw;
    }
    finishTransition(signal);
    co_return result;
}

Task<Result> AudioRouteCoordinatorV2::requestIntent(AudioRouteIntentV2 requested, int64_t forGeneration,
                                                    std::optional<int64_t> monitoringTargetRow,
                                                    AudioRouteIntentOperationV2 operation,
                                                    std::optional<int64_t> recordingChannelStart,
                                                    std::optional<int64_t> recordingChannelCount)
{
    std::optional<Result> answer;
    try
    {
        // The engine takes the channel count before the channel start, the reverse of this
        // function's parameters. Both have the same type, so a swap would still compile.
        auto request = engine.setAudioRouteIntentV2(requested, forGeneration, monitoringTargetRow, operation,
                                                    recordingChannelCount, recordingChannelStart);
        answer = co_await request;
    }
    catch (...)
    {
    }
    // An exception from the engine ends here as "actual_state_unavailable", which isRetryable
    // accepts, so a recovery can try again.
    co_return answer.has_value() ? std::move(*answer) : localFailure(requested, code::actualStateUnavailable);
}

Result AudioRouteCoordinatorV2::judgeTransition(AudioRouteIntentV2 requested, AudioRouteIntentOperationV2 operation,
                                                int64_t askedGeneration, uint64_t askedEpoch, Result result)
{
    // Checked first, so that after disposal or a shutdown request neither the state nor the intent
    // changes and no callback runs.
    if (disposed || shutdownRequested)
        return localFailure(requested, code::disposed);

    const bool healthyFallback = hasHealthyFallback(requested, result.snapshot);
    // Asked at generation 4, an answer for 5 is stale, and so is an answer for 4 once
    // routeGeneration has become 5. The engine's own stale code is overlooked if its snapshot
    // shows a healthy fallback, but the other comparisons still apply.
    const bool stale = askedGeneration != result.generation || askedGeneration != routeGeneration
                       || askedEpoch != interruptionEpoch || ! mediaServicesAvailable
                       || (result.code == code::staleGeneration && ! healthyFallback);
    if (stale)
    {
        setState(State::failed);
        // The engine's own stale answer is kept: it may name a newer generation.
        return result.code == code::staleGeneration ? result : localFailure(requested, code::staleGeneration);
    }

    if (isFailure(result))
    {
        if (healthyFallback)
        {
            // The intent now names what is actually running, not what was asked for. The caller
            // still receives the failure, although the state is stable.
            intent = AudioRouteIntentV2::playbackOnly;
            setState(State::stable);
        }
        else
        {
            setState(State::failed);
        }
        return result;
    }

    // A successful reconcile lifts the interruption. While the flag stands, ordinary transitions
    // are refused and no drain is scheduled.
    if (operation == AudioRouteIntentOperationV2::reconcilePlayback)
        interrupted = false;
    intent = requested;
    setState(State::stable);
    return result;
}

Task<Result> AudioRouteCoordinatorV2::selectPlaybackOutput(std::string outputId)
{
    const auto keepAlive = shared_from_this();
    // An output can be chosen under the playbackOnly intent, so a prepared recording is given up
    // first. If that fails, the output is left as it was.
    if (intent == AudioRouteIntentV2::recordingReady)
    {
        const bool left = co_await leaveRecordingReady();
        if (! left)
            co_return localFailure(AudioRouteIntentV2::playbackOnly, code::routeUnstable);
    }

    const auto id = reply::trimmed(outputId);
    // Tested after leaving recording-ready, because the coordinator may have been disposed during
    // those awaits.
    if (! isAlive())
        co_return localFailure(AudioRouteIntentV2::playbackOnly, code::disposed);
    if (id.empty() || ! mediaServicesAvailable || recoveryRun.has_value() || interrupted
        || intent != AudioRouteIntentV2::playbackOnly || routeApply.has_value() || transitionInProgress
        || pendingChange.has_value())
        co_return localFailure(AudioRouteIntentV2::playbackOnly, code::routeUnstable);

    // From here until finishRouteApply, transitions, prepared starts and other applies are
    // refused, and a recovery waits.
    beginRouteApply();
    const auto askedGeneration = routeGeneration;
    const auto askedEpoch = interruptionEpoch;
    Result result;
    try
    {
        setState(State::reconfiguring);
        result = co_await requestConfiguration(askedGeneration, id);
    }
    catch (...)
    {
        // Leaving the apply open after a throw would refuse every later transition and keep a
        // recovery waiting for good.
        finishRouteApply();
        schedulePendingDrain();
        throw;
    }
    finishRouteApply();
    // A change reported during the apply was parked, and its drain may have come round too early,
    // so it is scheduled anew.
    schedulePendingDrain();

    // After disposal the engine's answer is passed back as it came, without touching the state or
    // calling back.
    if (disposed)
        co_return result;
    // A stale output change leaves the state as it is.
    if (shutdownRequested || ! mediaServicesAvailable || askedEpoch != interruptionEpoch || result.generation != askedGeneration
        || result.code == code::staleGeneration || askedGeneration != routeGeneration)
        co_return localFailure(AudioRouteIntentV2::playbackOnly, code::staleGeneration);

    // A failed output change still counts as stable when the old playback route goes on working.
    setState(! isFailure(result) || result.snapshot.isHealthyPlaybackFallback(false) ? State::stable : State::failed);
    // Told about output changes and drained route changes; a result of transitionIntent goes to
    // its caller without this callback.
    callbacks.transition(result);
    co_return result;
}

Task<Result> AudioRouteCoordinatorV2::requestConfiguration(int64_t forGeneration, std::optional<std::string> outputId)
{
    std::optional<Result> answer;
    try
    {
        auto request = engine.applyAudioRouteConfigurationV2(forGeneration, outputId);
        answer = co_await request;
    }
    catch (...)
    {
    }
    co_return answer.has_value() ? std::move(*answer)
                                 : localFailure(AudioRouteIntentV2::playbackOnly, code::actualStateUnavailable);
}

Task<bool> AudioRouteCoordinatorV2::leaveRecordingReady()
{
    if (intent != AudioRouteIntentV2::recordingReady)
        co_return true;
    // The callback finishes before the route is asked to change, and the intent is still
    // recordingReady while it runs.
    co_await callbacks.leaveRecordingReady();
    const auto result = co_await transitionIntent(AudioRouteIntentV2::playbackOnly);
    co_return ! isFailure(result);
}

Task<PreparedRecordingStartResult> AudioRouteCoordinatorV2::activatePreparedRecording(
    PreparedRecordingSession session, std::function<Task<PreparedRecordingStartResult>()> start)
{
    const auto keepAlive = shared_from_this();
    const bool ready = intent == AudioRouteIntentV2::recordingReady || intent == AudioRouteIntentV2::monitoring;
    // A session prepared at generation 7 is refused once routeGeneration is 8, since its route may
    // no longer be the one it was prepared for.
    if (! isAlive() || ! mediaServicesAvailable || interrupted || pendingChange.has_value() || routeApply.has_value()
        || transitionInProgress || session.generation != routeGeneration || ! ready)
        co_return PreparedRecordingStartResult::constantFailure();

    const auto askedEpoch = interruptionEpoch;
    // Takes the same mark as an intent change, so nothing else alters the route while the take
    // starts. The coordinator's state is not changed.
    const auto signal = beginTransition(AudioRouteIntentV2::recording);
    PreparedRecordingStartResult started;
    try
    {
        auto starting = start();
        started = co_await starting;
    }
    catch (...)
    {
        endTransitionMark();
        finishTransition(signal);
        throw;
    }
    endTransitionMark();

    // Whatever the engine answered, a take started under another route is not trusted.
    const bool trusted = ! disposed && ! shutdownRequested && session.generation == routeGeneration
                         && askedEpoch == interruptionEpoch;
    // Otherwise the intent stays at recordingReady or monitoring.
    if (trusted && started.success)
        intent = AudioRouteIntentV2::recording;
    finishTransition(signal);
    co_return trusted ? started : PreparedRecordingStartResult::constantFailure();
}

// ---- Playback recovery -------------------------------------------------------------

Task<Result> AudioRouteCoordinatorV2::recoverPlaybackAfterIntentInvalidation(bool reconcileInterruption, std::string trigger)
{
    const auto keepAlive = shared_from_this();
    if (! isAlive())
        co_return localFailure(AudioRouteIntentV2::playbackOnly, code::disposed);
    // Recoveries asked for at the same time share one run and its result; the later caller's
    // trigger and reconcileInterruption are not used.
    if (recoveryRun.has_value())
    {
        // Copied out, because recoveryRun can be emptied while this caller is still waiting.
        const auto shared = recoveryRun->task;
        co_return co_await shared;
    }

    const auto run = runPlaybackRecoveryAfterIntentInvalidation(reconcileInterruption, std::move(trigger));
    const auto runId = ++lastRecoveryRunId;
    recoveryRun = RecoveryRun { run, runId };
    std::optional<Result> result;
    std::exception_ptr failure;
    try
    {
        result = co_await run;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // The id guards a newer run that may have taken the slot. It has to be emptied before the next
    // step, as schedulePendingDrain does nothing while a recovery is recorded.
    if (recoveryRun.has_value() && recoveryRun->id == runId)
        recoveryRun.reset();
    schedulePendingDrain();
    // Rethrown only now, so a failed run also frees the slot and lets a parked change settle.
    if (failure != nullptr)
        std::rethrow_exception(failure);
    co_return std::move(*result);
}

Task<Result> AudioRouteCoordinatorV2::runPlaybackRecoveryAfterIntentInvalidation(bool reconcileInterruption, std::string trigger)
{
    // Tells an interruption that the run was started to reconcile from one that came later.
    // Started at epoch 2, a run that finds itself interrupted at epoch 3 after its waits gives up
    // with "audio_interrupted".
    const auto startEpoch = interruptionEpoch;
    for (int attempt = 1;; ++attempt)
    {
        if (const auto reason = blockingReason(reconcileInterruption))
            co_return localFailure(AudioRouteIntentV2::playbackOnly, *reason);

        // The first attempt starts at once, the second after 250 ms, and later ones after 750 ms
        // each.
        if (attempt > 1)
            co_await waitBeforeRetry(std::chrono::milliseconds(attempt == 2 ? 250 : 750));
        // Looked at again after every wait, with no turn in between.
        while (routeApply.has_value() || (transitionInProgress && transitionSignal.has_value()))
        {
            // The task is taken before the await because the optional holding it is emptied when
            // that change ends.
            const auto running = routeApply.has_value() ? routeApply->completer.task() : transitionSignal->completer.task();
            co_await running;
        }

        // The waits above may have taken long enough for disposal, lost media services or a new
        // interruption.
        auto reason = blockingReason(reconcileInterruption);
        if (interrupted && interruptionEpoch != startEpoch)
            reason = code::audioInterrupted;
        if (reason.has_value())
            co_return localFailure(AudioRouteIntentV2::playbackOnly, *reason);

        // The recovery replaces whatever change was waiting.
        pendingChange.reset();
        // Dropping the change is also needed for the next step: transitionIntent answers
        // "route_unstable" while one is pending.
        cancelDrainTimer();

        const auto askedGeneration = routeGeneration;
        const auto result = co_await transitionIntent(AudioRouteIntentV2::playbackOnly, std::nullopt,
                                                      AudioRouteIntentOperationV2::reconcilePlayback);
        // An attempt overtaken by such a block is not reported to the recoveryAttempt callback.
        if (const auto blocked = blockingReason(reconcileInterruption))
            co_return localFailure(AudioRouteIntentV2::playbackOnly, *blocked);

        // A localFailure carries transition id 0, so a positive id shows that the engine itself
        // answered. Asked at 4 with a snapshot naming 6, the next attempt asks under 6. A snapshot
        // without a generation changes nothing, and the number is not lowered here.
        if (options.adoptNewerGeneration && result.code == code::staleGeneration && result.transitionId > 0)
        {
            const auto newer = result.snapshot.generation.value_or(routeGeneration);
            if (askedGeneration < newer && routeGeneration < newer)
                routeGeneration = newer;
        }

        // Reported before the decision to retry, so the final attempt is announced too.
        callbacks.recoveryAttempt(trigger, attempt, result);

        if (! isFailure(result) || ! isRetryable(result.code) || attempt == maximumRecoveryAttempts)
            co_return result;
    }
}

Task<> AudioRouteCoordinatorV2::waitBeforeRetry(std::chrono::milliseconds duration)
{
    const auto signal = newSignal("route recovery retry delay");
    auto& scheduler = async::Scheduler::current();
    // The timer holds its own copy of the completer and does not depend on retryDelay still being
    // there.
    const auto timerId = scheduler.postAfter(duration, [elapsed = signal.completer] { elapsed.complete(); });
    retryDelay = RetryDelay { signal, Timer { &scheduler, timerId } };

    const auto waiting = signal.completer.task();
    co_await waiting;
    if (retryDelay.has_value() && retryDelay->signal.id == signal.id)
    {
        // After an early wake the timer may still be pending and would complete a signal that is
        // already settled.
        retryDelay->timer.cancel();
        retryDelay.reset();
    }
}

void AudioRouteCoordinatorV2::cancelRetryDelay()
{
    // Wakes the waiting coroutine, which then clears retryDelay itself.
    if (retryDelay.has_value() && ! retryDelay->signal.completer.isSettled())
        retryDelay->signal.completer.complete();
}

void AudioRouteCoordinatorV2::cancelPendingRecoveryForShutdown()
{
    // Set before the wake, so the resumed recovery finds the request already in place.
    shutdownRequested = true;
    cancelRetryDelay();
}

Task<> AudioRouteCoordinatorV2::dispose()
{
    const auto keepAlive = shared_from_this();
    if (disposed)
        co_return;
    // Set before the first await, so a second call returns at once, without waiting for the engine
    // to stop.
    disposed = true;
    cancelPendingRecoveryForShutdown();
    cancelDrainTimer();
    pendingChange.reset();
    routeEvents.cancel();
    if (started)
    {
        auto stopping = engine.stopAudioRouteMonitoringV2();
        co_await stopping;
    }
}

// ---- Reported route changes -------------------------------------------------------

void AudioRouteCoordinatorV2::recordRouteChange(int64_t seenAtGeneration, AudioRouteSnapshotV2 snapshot)
{
    // One change is kept, the latest; an earlier one still waiting is overwritten.
    pendingChange = PendingRouteChange { seenAtGeneration, std::move(snapshot) };
    schedulePendingDrain();
}

void AudioRouteCoordinatorV2::adoptRouteEventSubscription(async::Subscription subscription)
{
    routeEvents = std::move(subscription);
}

void AudioRouteCoordinatorV2::schedulePendingDrain()
{
    // A running transition or apply is not tested here: drain looks again when the timer fires,
    // and the end of that change schedules another drain.
    if (disposed || shutdownRequested || interrupted || ! mediaServicesAvailable || recoveryRun.has_value()
        || ! pendingChange.has_value())
        return;

    // Restarted by every finished change, so the change settles after the last of them.
    cancelDrainTimer();
    auto& scheduler = async::Scheduler::current();
    // The weak reference lets the coordinator be destroyed while the timer is pending; the
    // callback then does nothing.
    const auto timerId = scheduler.postAfter(settlingDelay, [weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->drain();
    });
    drainTimer = Timer { &scheduler, timerId };
}

void AudioRouteCoordinatorV2::cancelDrainTimer()
{
    if (drainTimer.has_value())
        drainTimer->cancel();
    drainTimer.reset();
}

Task<> AudioRouteCoordinatorV2::drain()
{
    // The timer's callback does not wait for this task, so its own reference cannot be relied on
    // until the engine answers.
    const auto keepAlive = shared_from_this();
    drainTimer.reset();
    if (disposed || ! mediaServicesAvailable || interrupted || recoveryRun.has_value() || routeApply.has_value()
        || transitionInProgress || ! pendingChange.has_value())
        co_return;

    // Taken out before the await, so a change reported meanwhile is parked separately and drained
    // afterwards.
    const auto change = std::move(*pendingChange);
    pendingChange.reset();
    beginRouteApply();
    std::optional<Result> answer;
    try
    {
        // Asked under the generation at which the change was seen, not the current one, and
        // without naming an output.
        auto request = engine.applyAudioRouteConfigurationV2(change.generation, std::nullopt);
        answer = co_await request;
    }
    catch (...)
    {
    }
    if (! answer.has_value())
    {
        // Built by hand because localFailure would put in the current generation and an empty
        // route, losing the reported snapshot.
        answer = Result { AudioRouteTransitionStatusV2::failure, change.generation, 0, code::actualStateUnavailable, 0,
                          change.snapshot };
    }
    // Closed before the callbacks below, so that they can start a change of their own.
    finishRouteApply();
    if (disposed)
        co_return;

    const auto& result = *answer;
    try
    {
        if (! shutdownRequested && mediaServicesAvailable && ! interrupted && ! recoveryRun.has_value()
            && result.generation == change.generation && result.code != code::staleGeneration
            && change.generation == routeGeneration)
        {
            // A change seen at generation 4 is dropped silently if routeGeneration is 5 by now.
            setState(isFailure(result) ? State::failed : State::stable);
            callbacks.transition(result);
        }
    }
    catch (...)
    {
        schedulePendingDrain();
        throw;
    }
    schedulePendingDrain();
}

// ---- Small steps -------------------------------------------------------------------

bool AudioRouteCoordinatorV2::canRunTransition(AudioRouteIntentOperationV2 operation) const noexcept
{
    // During an interruption a reconcile is the one operation let through, since it is what can
    // end it.
    const bool interruptionAllowed = ! interrupted || operation == AudioRouteIntentOperationV2::reconcilePlayback;
    return mediaServicesAvailable && interruptionAllowed && ! routeApply.has_value() && ! transitionInProgress
           && ! pendingChange.has_value();
}

std::optional<std::string> AudioRouteCoordinatorV2::blockingReason(bool reconcileInterruption) const
{
    // The order decides which code is reported when several reasons hold: disposal comes before
    // lost services, and those before an interruption.
    if (! isAlive())
        return code::disposed;
    if (! mediaServicesAvailable)
        return code::mediaServicesUnavailable;
    if (interrupted && ! reconcileInterruption)
        return code::audioInterrupted;
    return std::nullopt;
}

void AudioRouteCoordinatorV2::setState(AudioRouteCoordinatorStateV2 state)
{
    if (state == currentState)
        return;
    // Stored before the callback, so code called from there that sets the same state again does
    // not notify twice.
    currentState = state;
    callbacks.state(state);
}

AudioRouteTransitionResultV2 AudioRouteCoordinatorV2::localFailure(AudioRouteIntentV2 forIntent, const std::string& failureCode) const
{
    const EncodableMap reasons { { "coordinator", failureCode } };
    const auto snapshot = AudioRouteSnapshotV2::fromMap({ { "implementation", "v2" },
                                                          { "intent", wireName(forIntent) },
                                                          { "captureConsistency", "unavailable" },
                                                          { "unavailableReasons", reasons } });
    // Carries the current generation, so the caller can tell which route the refusal belongs to.
    return Result { AudioRouteTransitionStatusV2::failure, routeGeneration, 0, failureCode, 0, snapshot };
}

AudioRouteCoordinatorV2::Signal AudioRouteCoordinatorV2::newSignal(const char* label)
{
    // Ids keep rising, which lets a finished change tell its own signal from that of a successor.
    return Signal { async::Completer<>(label), ++lastSignalId };
}

AudioRouteCoordinatorV2::Signal AudioRouteCoordinatorV2::beginTransition(AudioRouteIntentV2 forIntent)
{
    transitionInProgress = true;
    inFlight = forIntent;
    transitionSignal = newSignal("route transition");
    // The caller keeps this copy to complete later, when the member may already hold another
    // change's signal.
    return *transitionSignal;
}

void AudioRouteCoordinatorV2::endTransitionMark() noexcept
{
    transitionInProgress = false;
    inFlight.reset();
}

void AudioRouteCoordinatorV2::finishTransition(const Signal& signal)
{
    if (! signal.completer.isSettled())
        signal.completer.complete();
    // A callback may already have started the next change.
    if (transitionSignal.has_value() && transitionSignal->id == signal.id)
        transitionSignal.reset();
    // Changes reported during the transition were held back; this gives them a new settling delay.
    schedulePendingDrain();
}

void AudioRouteCoordinatorV2::beginRouteApply()
{
    routeApply = newSignal("route apply");
}

void AudioRouteCoordinatorV2::finishRouteApply()
{
    // Emptied before completing, so a waiter that wakes sees no apply in progress. No id is
    // compared, because both callers of beginRouteApply first check that none is open.
    if (const auto applying = std::exchange(routeApply, std::nullopt))
        applying->completer.complete();
}

} // namespace tramelo

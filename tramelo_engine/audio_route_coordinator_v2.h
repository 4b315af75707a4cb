#pragma once

#include "embedding/async/completer.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/subscription.h"
#include "embedding/async/task.h"
#include "tramelo_engine/audio_route_engine_v2.h"
#include "tramelo_engine/audio_route_transition_result_v2.h"
#include "tramelo_engine/prepared_recording_session.h"
#include "tramelo_engine/prepared_recording_start_result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Serialises every change of the audio route under the V2 route
// implementation: it owns the intent the application wants, the route
// generation and the state the editor watches.
//
// One change runs at a time. A request that cannot run now is answered at
// once with a failure result made on the spot; nothing is queued, except
// that a playback recovery waits for the change that runs. Every answer is
// checked against the generation and the interruption epoch it was asked
// under, so a late answer never moves the state or the intent. Route changes
// the engine reports are coalesced and applied after a settling delay once
// nothing else runs.
//
// Everything runs on the message thread and nothing is locked. The V2
// start-up makes the coordinator, sets its starting values and feeds it
// through the monitoring inputs below; sessions of the legacy implementation
// never make one.
namespace tramelo
{

enum class AudioRouteCoordinatorStateV2
{
    stable,
    reconfiguring,
    preparingInput,
    failed
};

// "AudioRouteCoordinatorStateV2.<value>"
std::string toString(AudioRouteCoordinatorStateV2 state);

class AudioRouteCoordinatorV2 : public std::enable_shared_from_this<AudioRouteCoordinatorV2>
{
public:
    using Result = AudioRouteTransitionResultV2;
    template <typename T = void>
    using Task = async::Task<T>;

    // All required (create throws std::invalid_argument for a missing one).
    // Called on the message thread. Their errors are not caught: they reach
    // the caller of the operation that called them.
    struct Callbacks
    {
        // Never called twice in a row with the same state.
        std::function<void(AudioRouteCoordinatorStateV2)> state;
        // A reported route change or an output selection ended with a result that is not stale.
        std::function<void(const Result&)> transition;
        // After every attempt of a recovery run: trigger, attempt number from 1, result.
        std::function<void(const std::string&, int, const Result&)> recoveryAttempt;
        // Before the coordinator leaves the recording-ready intent on its own;
        // the prepared recording is given up here.
        std::function<Task<>()> leaveRecordingReady;
    };

    struct Options
    {
        // A recovery run may take over a newer generation that the engine
        // reported with a stale answer.
        bool adoptNewerGeneration = false;
        AudioRouteCoordinatorStateV2 initialState = AudioRouteCoordinatorStateV2::stable;
        AudioRouteIntentV2 initialIntent = AudioRouteIntentV2::playbackOnly;
        int64_t initialGeneration = 0;
    };

    static constexpr std::chrono::milliseconds settlingDelay { 100 };
    static constexpr int maximumRecoveryAttempts = 3;

    static std::shared_ptr<AudioRouteCoordinatorV2> create(Callbacks callbacks);
    // The engine must outlive the coordinator.
    static std::shared_ptr<AudioRouteCoordinatorV2> create(Callbacks callbacks, Options options,
                                                           const AudioRouteEngineV2& engine = AudioRouteEngineV2::trameloEngine());

    AudioRouteCoordinatorV2(const AudioRouteCoordinatorV2&) = delete;
    AudioRouteCoordinatorV2& operator=(const AudioRouteCoordinatorV2&) = delete;
    ~AudioRouteCoordinatorV2() = default;

    Task<Result> transitionIntent(AudioRouteIntentV2 intent, std::optional<int64_t> monitoringTargetRow = {},
                                  AudioRouteIntentOperationV2 operation = AudioRouteIntentOperationV2::standard,
                                  std::optional<int64_t> recordingChannelStart = {},
                                  std::optional<int64_t> recordingChannelCount = {});
    Task<Result> selectPlaybackOutput(std::string outputId);
    // Concurrent callers share the one run that is active.
    Task<Result> recoverPlaybackAfterIntentInvalidation(bool reconcileInterruption, std::string trigger);
    // Starts a prepared take only while the route is ready for it; the start
    // action is what reaches the engine.
    Task<PreparedRecordingStartResult> activatePreparedRecording(
        PreparedRecordingSession session, std::function<Task<PreparedRecordingStartResult>()> start);
    void cancelPendingRecoveryForShutdown();
    Task<> dispose();

    AudioRouteCoordinatorStateV2 state() const noexcept { return currentState; }
    AudioRouteIntentV2 currentIntent() const noexcept { return intent; }
    std::optional<AudioRouteIntentV2> inFlightIntent() const noexcept { return inFlight; }
    int64_t generation() const noexcept { return routeGeneration; }
    bool hasPendingRouteChange() const noexcept { return pendingChange.has_value(); }

    // Monitoring inputs, for the V2 start-up and the route monitoring.
    void markMonitoringStarted() noexcept { started = true; }
    void setGeneration(int64_t newGeneration) noexcept { routeGeneration = newGeneration; }
    void setMediaServicesAvailable(bool available) noexcept { mediaServicesAvailable = available; }
    void setInterrupted(bool isInterrupted) noexcept { interrupted = isInterrupted; }
    void advanceInterruptionEpoch() noexcept { ++interruptionEpoch; }
    // Keeps the latest reported change only, and applies it after the settling delay.
    void recordRouteChange(int64_t seenAtGeneration, AudioRouteSnapshotV2 snapshot);
    // Cancelled by dispose.
    void adoptRouteEventSubscription(async::Subscription subscription);

private:
    // A completion signal that waiters can tell from a later one.
    struct Signal
    {
        async::Completer<> completer;
        uint64_t id = 0;
    };

    struct PendingRouteChange
    {
        int64_t generation = 0;
        AudioRouteSnapshotV2 snapshot;
    };

    struct Timer
    {
        async::Scheduler* scheduler = nullptr;
        async::Scheduler::TimerId id = 0;
        void cancel() const { scheduler->cancelTimer(id); }
    };

    struct RetryDelay
    {
        Signal signal;
        Timer timer;
    };

    struct RecoveryRun
    {
        Task<Result> task;
        uint64_t id = 0;
    };

    AudioRouteCoordinatorV2(Callbacks callbacks, Options options, const AudioRouteEngineV2& engine);

    bool isAlive() const noexcept { return ! disposed && started && ! shutdownRequested; }
    bool canRunTransition(AudioRouteIntentOperationV2 operation) const noexcept;
    std::optional<std::string> blockingReason(bool reconcileInterruption) const;

    void setState(AudioRouteCoordinatorStateV2 state);
    Result localFailure(AudioRouteIntentV2 forIntent, const std::string& code) const;

    Signal newSignal(const char* label);
    Signal beginTransition(AudioRouteIntentV2 forIntent);
    void endTransitionMark() noexcept;
    void finishTransition(const Signal& signal);
    void beginRouteApply();
    void finishRouteApply();

    Task<Result> requestIntent(AudioRouteIntentV2 forIntent, int64_t forGeneration, std::optional<int64_t> monitoringTargetRow,
                               AudioRouteIntentOperationV2 operation, std::optional<int64_t> recordingChannelStart,
                               std::optional<int64_t> recordingChannelCount);
    Task<Result> requestConfiguration(int64_t forGeneration, std::optional<std::string> outputId);
    Result judgeTransition(AudioRouteIntentV2 requested, AudioRouteIntentOperationV2 operation, int64_t askedGeneration,
                           uint64_t askedEpoch, Result result);

    void schedulePendingDrain();
    void cancelDrainTimer();
    Task<> drain();
    Task<bool> leaveRecordingReady();
    void cancelRetryDelay();
    Task<> waitBeforeRetry(std::chrono::milliseconds duration);
    Task<Result> runPlaybackRecoveryAfterIntentInvalidation(bool reconcileInterruption, std::string trigger);

    const Callbacks callbacks;
    const Options options;
    const AudioRouteEngineV2& engine;

    AudioRouteCoordinatorStateV2 currentState;
    AudioRouteIntentV2 intent;
    std::optional<AudioRouteIntentV2> inFlight;
    int64_t routeGeneration;
    uint64_t interruptionEpoch = 0;
    bool mediaServicesAvailable = true;
    bool interrupted = false;
    bool started = false;
    bool shutdownRequested = false;
    bool disposed = false;

    std::optional<Signal> routeApply;
    bool transitionInProgress = false;
    std::optional<Signal> transitionSignal;
    uint64_t lastSignalId = 0;

    std::optional<PendingRouteChange> pendingChange;
    std::optional<Timer> drainTimer;
    std::optional<RecoveryRun> recoveryRun;
    uint64_t lastRecoveryRunId = 0;
    std::optional<RetryDelay> retryDelay;
    async::Subscription routeEvents;
};

} // namespace tramelo

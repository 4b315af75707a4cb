#pragma once

// Whether the editor may make sound now: the playback route check every path
// that starts audio asks, and the audio hold (a call or another application
// holding the device) with its one-second resume watch. A session of the V2
// route implementation also keeps its route coordinator here and one shared
// recovery of its playback route; legacy sessions (all of them on this
// platform) never have a coordinator. Message thread only.

#include "embedding/async/cancellation_token.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

class AudioRouteCoordinatorV2;
struct BluetoothImplementationSessionV2;
struct EditorStateFields;
enum class AudioHoldReason;

// Clears a flag of the editor's state however a step ends, unless the editor
// has gone meanwhile: its state went with it.
class FlagClearedOnExit
{
public:
    FlagClearedOnExit(bool& flagToClear, async::CancellationToken editorAlive) noexcept
        : flag(flagToClear), alive(std::move(editorAlive))
    {
    }
    ~FlagClearedOnExit()
    {
        if (! alive.isCancelled())
            flag = false;
    }
    FlagClearedOnExit(const FlagClearedOnExit&) = delete;
    FlagClearedOnExit& operator=(const FlagClearedOnExit&) = delete;

private:
    bool& flag;
    async::CancellationToken alive;
};

class EditorPlaybackRoute
{
public:
    struct Session
    {
        EditorStateFields& fields;
        async::CancellationToken alive;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        std::function<bool()> isMounted;
        std::function<void()> refreshAudioEditorView;
        std::function<void(const std::string& message)> showSmallNotice;
        std::function<bool()> engineShutdownInProgress;
        // Crash reporting: a failing recovery ends there, never at its callers.
        std::function<void(std::exception_ptr error)> captureException;
        // Whether the route a V2 start-up or transition verified still holds.
        std::function<async::Task<bool>()> validatePlaybackV2;
        // One tick of the resume watch: a deferred-playback resume attempt.
        std::function<void()> resumeAttempt;
    };

    EditorPlaybackRoute(Session session, Services services);
    ~EditorPlaybackRoute();

    EditorPlaybackRoute(const EditorPlaybackRoute&) = delete;
    EditorPlaybackRoute& operator=(const EditorPlaybackRoute&) = delete;

    // ---- The route implementation of this editor session
    // Set by the session start; none counts as legacy. A V2 session passes
    // its coordinator, whose state callback is the transport's handler.
    void attachImplementationSession(const BluetoothImplementationSessionV2& session,
                                     std::shared_ptr<AudioRouteCoordinatorV2> coordinator);
    bool usesV2AudioRoute() const noexcept { return v2Session; }
    AudioRouteCoordinatorV2* audioRouteCoordinator() const noexcept { return coordinator.get(); }

    // Answers whether playback may start. Reasons starting with
    // "transportResume" (the transport's starts) also show why not.
    async::Task<bool> ensurePlaybackRouteReady(std::string reason);

    // One shared recovery of the V2 playback route: a call while one runs
    // joins it (adding only its reconcile request). It never fails; the
    // route is restored when routeInvalidated() is false afterwards.
    async::Task<> recoverV2PlaybackAfterAudioSessionInvalidation(std::string trigger, bool reconcileInterruption);
    bool v2PlaybackRouteInvalidated() const noexcept { return routeInvalidated; }
    bool v2PlaybackRecoveryActive() const noexcept { return recoveryActive; }
    // Up while a transport start is recovering the V2 route: a reconfiguring
    // coordinator then stops the shown transport but keeps the wanted state.
    bool transportResumeRouteRecoveryActive = false;

    // ---- The audio hold
    bool audioHoldActive() const;
    bool liveHoldStillBlocks(AudioHoldReason reason) const;
    void showAudioHoldNotice();
    // A hold the resume attempt still sees: stored, and watched until it ends.
    void beginObservedAudioHold(AudioHoldReason reason);
    // (Re)starts the watch: every second a resume attempt, not waited for.
    void startCallAudioResumeWatch();
    void stopCallAudioResumeWatch();
    bool callAudioResumeWatchRunning() const noexcept { return resumeWatch.has_value(); }
    // After deferred playback resumed; there is nothing to start on the desktop.
    async::Task<> startRouteCoordinatorAfterDeferredPlayback();

private:
    async::Task<bool> preparePlaybackRoute(const std::string& reason);
    async::Task<bool> ensureV2PlaybackRoute(const std::string& reason);
    // Not invalidated, no recovery inside its steps, the coordinator settled, and the engine agrees.
    async::Task<bool> v2PlaybackRouteHolds();
    async::Task<> runV2PlaybackRecovery(std::string trigger, std::uint64_t runId);
    async::Task<> v2PlaybackRecoverySteps(std::string trigger);
    void armResumeWatch();

    struct RecoveryRun
    {
        async::Task<> task;
        std::uint64_t id = 0;
    };

    Session session;
    Services services;
    bool v2Session = false;
    std::shared_ptr<AudioRouteCoordinatorV2> coordinator;
    bool routeInvalidated = false;
    bool recoveryActive = false;
    bool recoveryReconcileRequested = false;
    std::optional<RecoveryRun> recoveryRun;
    std::uint64_t lastRecoveryRunId = 0;
    std::optional<async::Scheduler::TimerId> resumeWatch;
};

} // namespace tramelo

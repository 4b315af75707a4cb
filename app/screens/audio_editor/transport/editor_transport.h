#pragma once

// The editor's transport: Play, Pause and Restart against the engine and
// the interpolated clock the playhead shows. A press is shown at once; one
// drain then carries out the engine steps for the latest press, each step
// dropping out when a newer press has made it stale (the command serial).
// The clock is anchored at a stopwatch reading and advanced at a rate on
// every display frame while playing, corrected by a poll of the engine at
// most every 50 ms and published to the playhead at most every 16 ms. The
// frame ticker runs only while the transport is shown as playing, so an
// editor at rest costs no frames. Message thread only.

#include "app/core/start_without_waiting.h"
#include "app/helpers/transport/ticker_frame_pacer.h"
#include "app/screens/audio_editor/transport/editor_playback_route.h"
#include "app/screens/audio_editor/transport/editor_transport_bar.h"
#include "app/helpers/transport/transport_loop.h"
#include "app/ui/change_notifier.h"
#include "app/ui/frame_ticker.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/task.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

class EditorRowTable;
struct EditorFxPanelRegistrations;
struct EditorStateFields;
struct ProjectModel;
enum class AudioRouteCoordinatorStateV2;

class EditorTransport
{
public:
    // The open session it reads and writes; owned by the editor.
    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
        // The rows' expanded flags and panel tabs.
        const EditorRowTable& rows;
        // The playhead the timeline and the top bar read, in microseconds.
        ui::ValueNotifier<std::chrono::microseconds>& globalAudioClock;
        async::CancellationToken alive;
        // What the effect panels registered: their read-back runs on playback ticks.
        const EditorFxPanelRegistrations& fxPanels;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        // Whether the editor is on screen and not disposed.
        std::function<bool()> isMounted;
        // Rebuilds the editor's views from the state.
        std::function<void()> refreshAudioEditorView;
        std::function<void(const std::string& message)> showSmallNotice;
        // Shows the loading notice and answers true while the project loads.
        std::function<bool()> rejectTransportStartWhileProjectLoading;
        // Shows why and answers true while a render holds the engine's live output.
        std::function<bool()> rejectTransportStartWhileRendering;
        // The shared project's cloud auto-save: held still on a start,
        // rearmed after every drain and after playback stops.
        std::function<void()> quiesceEditorAutoPreparation;
        std::function<void()> scheduleEditorAutoSave;
        // Time since the editor was made, on the scheduler's clock.
        std::function<std::chrono::microseconds()> stopwatch;
        // The wall clock in microseconds since the epoch.
        std::function<std::int64_t()> nowMicros;
        // Where the ticker's frames come from, and the display's refresh rate (0 when none).
        ui::FrameSource* frames = nullptr;
        std::function<double()> refreshRate;
        // Crash reporting of a failure the user does not see (a route recovery's).
        std::function<void(std::exception_ptr error)> captureException;
        // The engine client's check that a verified V2 route still holds.
        std::function<async::Task<bool>()> validatePlaybackV2;
        // The recording readiness controller's take epoch.
        std::function<std::int64_t()> recordingTakeEpoch;
        // Whether an engine shutdown is in progress.
        std::function<bool()> engineShutdownInProgress;
        // The end of the last clip in whole milliseconds (0 without clips),
        // kept as clips change: the tick asks on every frame.
        std::function<std::int64_t()> timelineEndPoint;
        // A clip's loop preview runs: it jumps back before the clip's end by
        // itself, so the transport end does not stop it.
        std::function<bool()> clipLoopPreviewRunning;
        // Pushes the loop region to the engine.
        std::function<async::Task<>()> syncNativeLoopRegion;
        // Stops a running audio recording (the transport end of a loop).
        std::function<async::Task<>()> stopRecording;
        // The project autosave, with its debounce.
        std::function<void(std::chrono::milliseconds debounce)> scheduleProjectAutosave;
        // The meters' polling: stopped (they decay) and started or stopped by their visibility.
        std::function<void()> stopMeterPolling;
        std::function<void()> syncMeterPollingForVisibility;
        // Brings the timeline's follow view back to the playhead (follow-playhead on).
        std::function<void()> snapTimelineFollowPlayhead;
        // Scrolls the timeline so that the playhead shows.
        std::function<void()> ensureTimelinePlayheadVisible;
        // Whether an editor text field has the keyboard focus (the space bar types then).
        std::function<bool()> isEditorTextEntryActive;
        // The bottom bar's toggles and the settings rows.
        EditorTransportBar::Services bar;
    };

    EditorTransport(Session session, Services services);
    ~EditorTransport();

    EditorTransport(const EditorTransport&) = delete;
    EditorTransport& operator=(const EditorTransport&) = delete;

    // ---- The presses
    // The Play/Pause press; each entry point runs it as a task of its own.
    async::Task<> togglePlayPause();
    async::Task<> togglePlayPauseAudio();
    async::Task<> restartAudio();
    // Ticker off, engine pause, the engine's stop position shown; the serial
    // and the wanted state stay as they are.
    async::Task<> pausePlayback();
    // Driven by the audio-hold resume watch and the return to the foreground.
    async::Task<> tryResumeDeferredPlayback();
    // Leaving the foreground lets a held ticker go.
    void releaseFramePacer();

    // ---- The user's commands (editor_transport_commands.cpp)
    // Moves the playhead to a position from the ruler or an editor, playing
    // or not; the engine calls are not awaited. Ignored while recording, and
    // for a position that is not a finite number.
    void scrubProjectTransport(double ms);
    // To the next or the previous bar line, then the playhead into view.
    void nudgePlayheadByBar(bool forward);
    // The space bar: stops a recording; with return-to-start on, stops at
    // where playback started; otherwise Play/Pause. Only while mounted.
    async::Task<> handleSpacebarPlayPauseShortcut();
    // The same for the engine's plug-in editor windows, unless a text field types the space.
    void handlePluginEditorSpacebar();
    // The pill's Play/Pause: stops a running recording, else Play/Pause.
    async::Task<> playPauseFromTransportPill();
    // Whether a recording runs or is about to start (the pill's Restart waits).
    bool recordingRunsOrIsPending() const;
    // Reads whether the platform lets the editor use the microphone (no
    // setting denies it) and keeps the answer while mounted.
    async::Task<> refreshMicrophonePermissionState();
    // Microphone access is asked for when a recording starts: nothing to show on entry.
    async::Task<> maybePromptMicrophonePermissionOnDawEntry();

    // The bottom bar's loop and metronome toggles and the settings rows.
    EditorTransportBar& bar() noexcept { return transportBar; }

    // ---- The clock
    const ui::ValueNotifier<std::chrono::microseconds>& globalAudioClock() const noexcept { return playhead; }
    void syncTransportClock(std::chrono::microseconds position, bool playing);
    void setGlobalAudioClock(std::chrono::microseconds position, bool forceNotify = false);
    std::chrono::microseconds estimateTransportClockFromSample() const;
    async::Task<> pollTransportFromJuceIfNeeded(bool force = false, std::optional<std::int64_t> commandSerial = {});
    // Starts the ticker when it is not running.
    void startTransportTicker();
    void stopTransportTicker();
    bool tickerRunning() const noexcept { return ticker.isActive(); }
    TickerFramePacer& framePacer() noexcept { return pacer; }
    ui::FrameTicker& frameTicker() noexcept { return ticker; }

    // ---- The transport end and the loop
    std::int64_t timelineEndPoint() const;
    std::int64_t transportEndPoint() const;
    bool playheadAtOrPastTransportEnd(std::chrono::microseconds position) const;
    std::chrono::microseconds playbackStartFallbackPoint() const;
    TransportLoop loop() const;

    // During playback the on-screen faders of expanded rows and of the open
    // master popup follow their gain and pan automation; only the shown
    // values change (the engine plays its own automation). True when any moved.
    bool refreshMixAutomationUiForPlaybackTick(std::int64_t positionMs);
    bool isMasterMixUiVisible() const;

    // ---- The playback route and the audio hold
    EditorPlaybackRoute& playbackRoute() noexcept { return route; }
    // Answers whether playback may start.
    async::Task<bool> ensurePlaybackRouteReady(std::string reason);
    // The V2 route coordinator's state callback: a reconfiguring route stops
    // the shown transport, and drops the wanted state unless a start is
    // recovering the route.
    void handleAudioRouteCoordinatorStateV2(AudioRouteCoordinatorStateV2 state);

    // Every tick while playing: at most once every 90 ms on the stopwatch,
    // the mix controls follow their automation and every effect panel reads
    // its parameters back. True when it refreshed.
    bool refreshFxUiForPlaybackTick();

private:
    // The edits an audio hold held back are written, whichever way the hold ended.
    void catchUpAutosaveHeldByAudio();
    bool commandIsCurrent(std::int64_t serial) const;
    // No poll in flight, none held back by a running drain, and 50 ms since the last (unless forced).
    bool transportPollDue(bool force) const;
    bool timelineHasClips() const;
    bool audioRecordingRuns() const;
    bool recordingRuns() const;
    std::chrono::microseconds now() const { return services.stopwatch(); }

    async::Task<> drainTransportCommandQueue();
    async::Task<> resumeAudio(std::int64_t serial);
    async::Task<> pauseAudio(std::optional<std::int64_t> commandSerial = {});
    void applyOptimisticTransportVisual(bool wantPlaying);
    void markPlaybackStart();
    void rollBackToStopped(std::chrono::microseconds position);
    void scheduleTransportStartVerification(std::int64_t serial);
    async::Task<> verifyTransportStart(std::int64_t serial, std::int64_t takeEpoch);
    void transportTick();
    // The tick's stop at the transport end.
    async::Task<> stopAtTransportEnd(std::int64_t endMs);

    void stopMeterPolling() { services.stopMeterPolling(); }
    void syncMeterPollingForVisibility() { services.syncMeterPollingForVisibility(); }
    // The producer collector's playback context; not collected in this build.
    void handProducerPlaybackContext(bool) {}

    Session session;
    Services services;
    EditorPlaybackRoute route;
    EditorTransportBar transportBar;
    ui::ValueNotifier<std::chrono::microseconds>& playhead;
    TickerFramePacer pacer;
    ui::FrameTicker ticker;
    std::optional<async::Scheduler::TimerId> startVerificationTimer;
    bool cloudAutoSyncHeldDuringPlayback = false;
};

} // namespace tramelo

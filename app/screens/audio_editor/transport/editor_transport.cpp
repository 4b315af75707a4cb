/*
 * Plays, pauses and restarts the editor's transport and keeps a shown clock running between engine
 * replies. A press sets the wanted state, raises the command serial and changes the display at
 * once; a single drain then carries it to the engine and repeats while a newer serial has come in.
 * The clock is an anchor position, the time it was set and a rate: ticks extrapolate from it,
 * polls correct it. Since the coroutines share the session's fields, they check after waits that
 * the session still lives and, for a command, that its serial is current. The tick also stops
 * playback at the timeline's end, and a separate path brings back deferred or held sound.
 */
#include "app/screens/audio_editor/transport/editor_transport.h"

#include "app/core/debug_log.h"
#include "app/helpers/transport/transport_end_points.h"
#include "app/screens/audio_editor/automation_clip_folding.h"
#include "app/screens/audio_editor/editor_row_table.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/effects/editor_fx_panel_registrations.h"
#include "app/screens/audio_editor/project_model.h"
#include "embedding/async/async_error.h"
#include "embedding/async/error_hook.h"
#include "tramelo_engine/audio_route_coordinator_v2.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace tramelo
{

using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace
{
// Measured from markPlaybackStart: until it has passed, an unforced poll during playback does not
// write its correction to the shown clock.
constexpr microseconds pollApplyGuard = milliseconds(180);
// Also measured from markPlaybackStart: the tick makes no end-of-timeline or end-of-loop decision
// before it has passed.
constexpr microseconds autoStopGuard = milliseconds(420);
constexpr microseconds publishInterval = milliseconds(16);
constexpr microseconds pollInterval = milliseconds(50);
// The longest stretch the clock is extrapolated past its anchor when there are clips.
// stopAtTransportEnd uses twice this value as its tolerance.
constexpr microseconds estimateCap = milliseconds(120);
constexpr microseconds playbackRefreshInterval = milliseconds(90);
constexpr milliseconds startVerificationDelay { 90 };
constexpr std::int64_t deferredRetryMicros = 2'000'000;

// Rounds to the nearest millisecond instead of truncating: 1.2346 s becomes 1235 ms, held as
// 1,235,000 microseconds.
microseconds wholeMilliseconds(double seconds)
{
    return milliseconds(std::llround(seconds * 1000.0));
}

double secondsOf(microseconds position)
{
    return static_cast<double>(position.count()) / 1'000'000.0;
}

template <typename Service>
void require(const Service& service, const char* name)
{
    if (! service)
        throw std::invalid_argument(std::string("EditorTransport needs ") + name);
}

// Text that matches none of the three names counts as no hold, so a new reason from the engine
// needs its own branch here.
AudioHoldReason holdReasonOf(const std::string& text)
{
    if (text == "phone_call")
        return AudioHoldReason::phoneCall;
    if (text == "app_call")
        return AudioHoldReason::appCall;
    if (text == "other_audio")
        return AudioHoldReason::otherApp;
    return AudioHoldReason::none;
}
} // namespace

// The arguments are moved into the members, so the later initialisers read session and services,
// not the parameters. A null frames pointer throws while ticker is being built, before the checks
// in the body run.
EditorTransport::EditorTransport(Session openSession, Services given)
    : session(std::move(openSession)),
      services(std::move(given)),
      route({ session.fields, session.alive },
            { services.isMounted, services.refreshAudioEditorView, services.showSmallNotice,
              services.engineShutdownInProgress, services.captureException, services.validatePlaybackV2,
              [this] { startWithoutWaiting(tryResumeDeferredPlayback(), "Deferred playback resume"); } }),
      transportBar({ session.project, session.fields, session.alive }, services.bar),
      playhead(session.globalAudioClock),
      pacer([this] { return services.refreshRate ? services.refreshRate() : 0.0; }),
      ticker(services.frames != nullptr ? *services.frames
                                        : throw std::invalid_argument("EditorTransport needs frames"),
             [this] { transportTick(); })
{
    // The rest of the class calls these without testing them first, so an empty one is refused
    // here. When a check throws, the destructor does not run, but the members already built are
    // destroyed.
    require(services.isMounted, "isMounted");
    require(services.refreshAudioEditorView, "refreshAudioEditorView");
    require(services.showSmallNotice, "showSmallNotice");
    require(services.rejectTransportStartWhileProjectLoading, "rejectTransportStartWhileProjectLoading");
    require(services.rejectTransportStartWhileRendering, "rejectTransportStartWhileRendering");
    require(services.quiesceEditorAutoPreparation, "quiesceEditorAutoPreparation");
    require(services.scheduleEditorAutoSave, "scheduleEditorAutoSave");
    require(services.stopwatch, "stopwatch");
    require(services.nowMicros, "nowMicros");
    require(services.refreshRate, "refreshRate");
    require(services.captureException, "captureException");
    require(services.validatePlaybackV2, "validatePlaybackV2");
    require(services.recordingTakeEpoch, "recordingTakeEpoch");
    require(services.engineShutdownInProgress, "engineShutdownInProgress");
    require(services.syncNativeLoopRegion, "syncNativeLoopRegion");
    require(services.timelineEndPoint, "timelineEndPoint");
    require(services.clipLoopPreviewRunning, "clipLoopPreviewRunning");
    require(services.stopRecording, "stopRecording");
    require(services.scheduleProjectAutosave, "scheduleProjectAutosave");
    require(services.stopMeterPolling, "stopMeterPolling");
    require(services.snapTimelineFollowPlayhead, "snapTimelineFollowPlayhead");
    require(services.syncMeterPollingForVisibility, "syncMeterPollingForVisibility");
    require(services.ensureTimelinePlayheadVisible, "ensureTimelinePlayheadVisible");
    require(services.isEditorTextEntryActive, "isEditorTextEntryActive");
}

// The verification timer's callback captures this, so it must be cancelled before the object goes.
EditorTransport::~EditorTransport()
{
    if (startVerificationTimer)
        async::Scheduler::current().cancelTimer(*startVerificationTimer);
    pacer.release(ticker);
    ticker.stop();
}

// ---- Reading the session

bool EditorTransport::commandIsCurrent(std::int64_t serial) const
{
    // A press raises the serial, which makes older steps stale. If Play runs with serial 5 and a
    // second press makes it 6, the Play step finds 5 outdated after its next wait and returns
    // without touching the newer state.
    return serial == session.fields.transport.transportCommandSerial;
}

bool EditorTransport::timelineHasClips() const
{
    return ! session.project.clips.empty();
}

bool EditorTransport::recordingRuns() const
{
    return session.fields.recordingRuns();
}

// With both flags set the take counts as a MIDI recording, which follows the loop; only a pure
// audio take makes the clock run on past the loop end.
bool EditorTransport::audioRecordingRuns() const
{
    return session.fields.recording.isRecordingAudio && ! session.fields.midiRecording.isRecordingMidi;
}

TransportLoop EditorTransport::loop() const
{
    const auto& settings = session.project.settings;
    return playedTransportLoop(settings.loopEnabled, settings.loopStartMs, settings.loopEndMs);
}

std::int64_t EditorTransport::timelineEndPoint() const
{
    return services.timelineEndPoint();
}

std::int64_t EditorTransport::transportEndPoint() const
{
    return audioEditorTransportEndPoint(timelineEndPoint(), session.project.tempo);
}

bool EditorTransport::playheadAtOrPastTransportEnd(microseconds position) const
{
    return audioEditorPlayheadAtOrPastTransportEnd(timelineHasClips(), position, transportEndPoint());
}

microseconds EditorTransport::playbackStartFallbackPoint() const
{
    // Where Play starts over once the playhead has reached the end: the start of an active loop,
    // otherwise zero.
    const auto current = loop();
    if (current.isActive())
        return milliseconds(current.startMs);
    return microseconds(0);
}

// ---- The clock

void EditorTransport::syncTransportClock(microseconds position, bool playing)
{
    // Sets position, time and rate together, so the next estimate starts from here. A changed
    // anchor also makes a poll that is still waiting throw its reply away.
    auto& t = session.fields.transport;
    // The anchor is cut to whole milliseconds, while the shown position keeps its microseconds:
    // 1,234,567 microseconds gives an anchor of 1.234 s.
    const auto ms = std::chrono::duration_cast<milliseconds>(position);
    t.transportClockAnchorSeconds = static_cast<double>(ms.count()) / 1000.0;
    t.transportClockAnchorAt = now();
    // Counts as a poll, so the next unforced one waits a full pollInterval.
    t.lastTransportPollAt = t.transportClockAnchorAt;
    t.transportClockRate = playing ? 1.0 : 0.0;
    setGlobalAudioClock(position, true);
}

void EditorTransport::setGlobalAudioClock(microseconds position, bool forceNotify)
{
    // Stores the position and publishes it to the playhead. Wrapping happens only while isPlaying
    // is set, so callers that place a stopped playhead outside the loop must clear that flag
    // first.
    auto& t = session.fields.transport;
    // A MIDI recording loops with the transport; an audio recording runs on.
    if (t.isPlaying && ! audioRecordingRuns())
        position = wrapTransportClockToLoop(position, loop());
    // Both values are compared because the publish limit below can leave the playhead behind the
    // stored position; testing only the stored one would then never publish the rest.
    if (position == t.transportPosition && position == playhead.value())
        return;
    // An engine reply is older than the estimate, so a correction often lies
    // a few milliseconds behind what is shown: while playing, an unforced
    // step back of less than 20 ms is not shown (the anchor still moves, and
    // the clock is there again within that much playback).
    if (! forceNotify && t.isPlaying && position < t.transportPosition
        && t.transportPosition - position < std::chrono::milliseconds(20))
        return;
    // Stored before the publish limit is tested, so the end and loop checks see the newest
    // position even on frames that publish nothing.
    t.transportPosition = position;
    const auto at = now();
    if (! forceNotify && t.isPlaying && at - t.lastPlayheadPublishAt < publishInterval)
        return;
    t.lastPlayheadPublishAt = at;
    playhead.setValue(position);
}

microseconds EditorTransport::estimateTransportClockFromSample() const
{
    // Anchor plus elapsed time times rate: an anchor of 10.000 s, 40 ms ago at rate 1.0, gives
    // 10.040 s. The cap needs clips, because without them polls never renew the anchor and a
    // capped clock would stand still after 120 ms.
    const auto& t = session.fields.transport;
    if (! t.isPlaying)
        return wholeMilliseconds(t.transportClockAnchorSeconds);
    auto elapsed = now() - t.transportClockAnchorAt;
    // A stalled frame never runs the playhead far ahead of the engine.
    if (timelineHasClips() && elapsed > estimateCap)
        elapsed = estimateCap;
    const auto estimate = wholeMilliseconds(t.transportClockAnchorSeconds + secondsOf(elapsed) * t.transportClockRate);
    if (audioRecordingRuns())
        return estimate;
    return wrapTransportClockToLoop(estimate, loop());
}

bool EditorTransport::transportPollDue(bool force) const
{
    // Forcing passes over the interval and the running drain, but never over a poll in flight, so
    // a forced poll can also end without having asked the engine.
    const auto& t = session.fields.transport;
    if (t.transportPollInFlight || (! force && t.transportCommandDrainActive))
        return false;
    return force || now() - t.lastTransportPollAt >= pollInterval;
}

async::Task<> EditorTransport::pollTransportFromJuceIfNeeded(bool force, std::optional<std::int64_t> commandSerial)
{
    // Asks the engine for its position, derives the clock's rate from the distance covered since
    // the anchor and sets a new anchor. A reply is used only if the serial and the anchor are the
    // same as when the question was sent.
    auto& t = session.fields.transport;
    if (! transportPollDue(force))
        co_return;
    // With an empty timeline the clock runs on its own at normal speed. The anchor stays
    // untouched, so the estimate covers the whole time since playback started.
    if (t.isPlaying && ! timelineHasClips())
    {
        t.lastTransportPollAt = now();
        t.transportClockRate = 1.0;
        co_return;
    }
    t.transportPollInFlight = true;
    const FlagClearedOnExit inFlight { t.transportPollInFlight, session.alive };
    t.lastTransportPollAt = now();
    // Remembered before the wait, to tell afterwards whether a seek, scrub or stop has set the
    // clock in the meantime.
    const double anchorSeconds = t.transportClockAnchorSeconds;
    const auto anchorAt = t.transportClockAnchorAt;
    const auto serial = commandSerial.value_or(t.transportCommandSerial);
    const auto alive = session.alive;

    auto query = TrameloEngine::queryTransportSeconds();
    const auto reply = co_await query;
    alive.throwIfCancelled();
    // A lost reply is no position: the clock keeps running on its anchor.
    if (! reply.has_value() || ! commandIsCurrent(serial))
        co_return;
    // The clock was set meanwhile (a scrub, a seek): the reply is older than it.
    if (t.transportClockAnchorAt != anchorAt || t.transportClockAnchorSeconds != anchorSeconds)
        co_return;
    const double engine = *reply;
    const auto at = now();
    const auto elapsed = at - anchorAt;
    const auto currentLoop = loop();
    if (elapsed.count() > 0)
    {
        const double delta = engine - anchorSeconds;
        const bool looped = transportLoopedFromEndToStart(currentLoop, engine, anchorSeconds);
        // The anchor may have come round before the engine of an older reply: it has not moved past it.
        const bool shortOfTheWrap = transportLoopedFromEndToStart(currentLoop, anchorSeconds, engine);
        // Distance played since the anchor. With a loop from 2.0 to 4.0 s, an anchor of 3.95 and
        // an engine at 2.05, delta is -1.90; once taken as a wrap it becomes 2.0 - 1.90 = 0.10 s,
        // which over 100 ms is a rate of 1.0.
        const double advance = looped ? currentLoop.lengthSeconds() + delta : shortOfTheWrap ? 0.0 : std::max(0.0, delta);
        const double measured = std::clamp(advance / secondsOf(elapsed), 0.0, 2.0);
        if (t.isPlaying)
        {
            // Stalled means less than 1 ms of movement over more than 30 ms. Shorter gaps prove
            // nothing, as the engine may not have moved its position yet.
            const bool stalled = elapsed > milliseconds(30) && std::abs(delta) < 0.001;
            // New measurements are blended in to smooth jitter: rate 1.0 and measured 0.9 give
            // 0.97. A rate of zero takes the measured value at once. Below 0.05 the clock stops,
            // unless a loop is active and the engine did move, which keeps it at 1.0.
            if (measured >= 0.05)
                t.transportClockRate = t.transportClockRate > 0.0 ? 0.7 * t.transportClockRate + 0.3 * measured : measured;
            else
                t.transportClockRate = (! stalled && currentLoop.isActive()) ? 1.0 : 0.0;
        }
        else
        {
            t.transportClockRate = 0.0;
        }
    }
    // The estimate here uses the rate just set but still the old anchor, so it has to be taken
    // before the two lines below replace that anchor.
    const double shown = reconcileLoopedPlayheadSeconds(currentLoop, secondsOf(estimateTransportClockFromSample()), engine);
    t.transportClockAnchorSeconds = shown;
    t.transportClockAnchorAt = at;
    // While the ticker runs its next frame shows the new anchor: a correction
    // written here and that frame's advance would add up to a step back of a
    // few milliseconds from one frame to the next.
    if (! t.isPlaying || (! ticker.isActive() && (force || at >= t.transportPollApplyNotBefore)))
        setGlobalAudioClock(microseconds(std::llround(shown * 1'000'000.0)));
}

void EditorTransport::startTransportTicker()
{
    if (! ticker.isActive())
        ticker.start();
}

void EditorTransport::stopTransportTicker()
{
    // The pacer lets go of the ticker before the ticker stops, the same order as in the
    // destructor.
    pacer.release(ticker);
    ticker.stop();
}

void EditorTransport::releaseFramePacer()
{
    pacer.release(ticker);
}

// ---- The playback route

async::Task<bool> EditorTransport::ensurePlaybackRouteReady(std::string reason)
{
    return route.ensurePlaybackRouteReady(std::move(reason));
}

void EditorTransport::handleAudioRouteCoordinatorStateV2(AudioRouteCoordinatorStateV2 state)
{
    // Other coordinator states need nothing here; only a reconfiguration interrupts the output.
    if (! services.isMounted() || state != AudioRouteCoordinatorStateV2::reconfiguring)
        return;
    auto& t = session.fields.transport;
    // While playing, the stored position can be a frame old, so the estimate gives the better
    // resting place.
    const auto position = t.isPlaying ? estimateTransportClockFromSample() : t.transportPosition;
    if (! (route.transportResumeRouteRecoveryActive && t.transportWantsPlaying))
    {
        // Outside a recovery the interruption counts as a stop: the raised serial ends a start
        // that is still waiting, which would otherwise go on to play.
        t.transportWantsPlaying = false;
        ++t.transportCommandSerial;
    }
    rollBackToStopped(position);
}

// ---- The presses

async::Task<> EditorTransport::togglePlayPause()
{
    co_await togglePlayPauseAudio();
}

async::Task<> EditorTransport::togglePlayPauseAudio()
{
    // Turns a press into a wanted state, a new serial and an immediate display change, and does so
    // before its first wait. stopAtTransportEnd uses it as well, so an automatic stop goes the
    // same way as a press.
    auto& t = session.fields.transport;
    const auto alive = session.alive;
    // While a drain runs, isPlaying may not yet match the last press. The wanted state does, so a
    // second press during a slow start asks for a stop.
    const bool current = t.transportCommandDrainActive ? t.transportWantsPlaying : t.isPlaying;
    const bool wanted = ! current;
    if (wanted)
    {
        services.quiesceEditorAutoPreparation();
        // A refused start returns before the serial is raised, so it does not disturb a command
        // under way.
        if (services.rejectTransportStartWhileProjectLoading() || services.rejectTransportStartWhileRendering())
            co_return;
    }
    handProducerPlaybackContext(wanted);
    t.transportWantsPlaying = wanted;
    ++t.transportCommandSerial;
    applyOptimisticTransportVisual(wanted);

    // A press comes from a button, a key or the tick: a failing step must end
    // here, not in the callback that pressed, and leaves the transport stopped.
    std::exception_ptr failure;
    try
    {
        // Returns at once if another drain is active; that one sees the raised serial and takes up
        // this press on its next round.
        co_await drainTransportCommandQueue();
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (failure == nullptr)
        co_return;
    // Cancellation is passed on before any field is touched, because the session may be gone by
    // now.
    if (async::isCancellation(failure) || alive.isCancelled())
        std::rethrow_exception(failure);
    debugPrint("Transport command failed: " + async::describeError(failure));
    t.transportWantsPlaying = false;
    // Raised again so that work still bound to the failed command, such as a start verification,
    // finds itself outdated.
    ++t.transportCommandSerial;
    rollBackToStopped(t.playbackStartPosition);
}

void EditorTransport::markPlaybackStart()
{
    // Takes the start position from the stored clock, so a jump to the loop start or to zero has
    // to be made before this call. resumeAudio calls it again, which restarts both guards when the
    // engine work begins.
    auto& t = session.fields.transport;
    t.playbackStartPosition = t.transportPosition;
    t.transportPollApplyNotBefore = now() + pollApplyGuard;
    t.transportAutoStopNotBefore = now() + autoStopGuard;
}

void EditorTransport::applyOptimisticTransportVisual(bool wantPlaying)
{
    // Shows the result of a press before the engine has answered. resumeAudio later confirms it or
    // rolls it back.
    if (! services.isMounted())
        return;
    auto& t = session.fields.transport;
    const auto current = t.isPlaying ? estimateTransportClockFromSample() : t.transportPosition;
    const auto currentLoop = loop();
    // Play from at or behind the loop end starts at the loop start: with a loop of 2000 to 6000
    // ms, a playhead at 6500 goes to 2000. A playhead before the loop stays and plays into it.
    if (wantPlaying && currentLoop.isActive() && ! transportPositionBeforeLoopEnd(current, currentLoop.endMs))
        syncTransportClock(milliseconds(currentLoop.startMs), false);
    else if (wantPlaying && playheadAtOrPastTransportEnd(current))
        syncTransportClock(playbackStartFallbackPoint(), false);
    else if (! wantPlaying)
        syncTransportClock(current, false);

    if (! wantPlaying)
    {
        stopTransportTicker();
        t.isPlaying = false;
        syncTransportClock(current, false);
        services.refreshAudioEditorView();
        stopMeterPolling();
        // Reading and clearing the flag in one step schedules the held save once, not again on the
        // next stop.
        if (std::exchange(cloudAutoSyncHeldDuringPlayback, false))
            services.scheduleEditorAutoSave();
        return;
    }
    markPlaybackStart();
    t.isPlaying = true;
    // Only after isPlaying is set, so the position is wrapped to the loop, and with the playing
    // rate, so the ticks started below move the clock at once.
    syncTransportClock(t.transportPosition, true);
    services.refreshAudioEditorView();
    startTransportTicker();
    syncMeterPollingForVisibility();
}

void EditorTransport::rollBackToStopped(microseconds position)
{
    // Leaves the wanted state and the serial to the caller. The route handler depends on that
    // during a recovery, when the display stops but the start goes on.
    stopTransportTicker();
    // Cleared before the clock is set, or a position outside the loop would be wrapped into it.
    session.fields.transport.isPlaying = false;
    syncTransportClock(position, false);
    services.refreshAudioEditorView();
    stopMeterPolling();
}

async::Task<> EditorTransport::drainTransportCommandQueue()
{
    // Carries the latest wanted state to the engine, one step at a time. Only one drain runs, so
    // play and pause steps from different presses never overlap.
    auto& t = session.fields.transport;
    // A copy: a step cancelled by the editor going ends here after the transport is gone.
    const auto alive = session.alive;
    if (t.transportCommandDrainActive)
        co_return;
    t.transportCommandDrainActive = true;
    std::exception_ptr failure;
    try
    {
        while (services.isMounted())
        {
            // The serial is taken anew on each round. If Play runs as 7 and a press makes it 8,
            // the Play step returns early, 7 is no longer current and the next round pauses as 8.
            // Presses in between that were overtaken are never sent.
            const auto serial = t.transportCommandSerial;
            if (t.transportWantsPlaying)
                co_await resumeAudio(serial);
            else
                co_await pauseAudio(serial);
            alive.throwIfCancelled();
            if (commandIsCurrent(serial))
                break;
        }
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // A failure is held until here so that the drain flag is cleared first; left set, it would
    // keep later presses from ever starting a drain. With the session gone the fields must not be
    // touched.
    if (! alive.isCancelled())
    {
        t.transportCommandDrainActive = false;
        services.scheduleEditorAutoSave();
    }
    if (failure != nullptr)
        std::rethrow_exception(failure);
}

async::Task<> EditorTransport::resumeAudio(std::int64_t serial)
{
    // Checks the route, sends loop and position, then plays. A newer press ends it at the next
    // serial check without any rollback, since the drain's next round sets the state.
    auto& t = session.fields.transport;
    const auto alive = session.alive;
    if (! commandIsCurrent(serial))
        co_return;
    // Repeats the jump made at the press, because a step drained in between, such as a pause with
    // its poll, may have moved the clock.
    const auto currentLoop = loop();
    if (currentLoop.isActive() && ! transportPositionBeforeLoopEnd(t.transportPosition, currentLoop.endMs))
        syncTransportClock(milliseconds(currentLoop.startMs), false);
    else if (playheadAtOrPastTransportEnd(t.transportPosition))
        syncTransportClock(playbackStartFallbackPoint(), false);
    if (! commandIsCurrent(serial))
        co_return;
    markPlaybackStart();
    // Kept for the rollback: the ticker is already moving the shown clock during the waits below,
    // and a failed start should return to where it began.
    const auto startedAt = t.transportPosition;

    auto routeCheck = ensurePlaybackRouteReady("transportResume");
    const bool ready = co_await routeCheck;
    alive.throwIfCancelled();
    if (! commandIsCurrent(serial) || ! services.isMounted())
        co_return;
    if (! ready)
    {
        // Without this the next press during the drain would take the failed start for a running
        // one and ask for a pause.
        t.transportWantsPlaying = false;
        rollBackToStopped(startedAt);
        co_return;
    }

    // Loop, position and metronome time reach the engine before play, so that the sound begins at
    // the shown place.
    auto loopPush = services.syncNativeLoopRegion();
    co_await loopPush;
    alive.throwIfCancelled();
    if (! commandIsCurrent(serial))
        co_return;
    // One truncated value serves both calls, so transport and metronome agree: 1,234,567
    // microseconds goes out as 1.234 s and as 1234 ms.
    const auto ms = std::chrono::duration_cast<milliseconds>(t.transportPosition).count();
    co_await TrameloEngine::setTransportSeconds(static_cast<double>(ms) / 1000.0);
    co_await TrameloEngine::setMetronomeTransportMs(static_cast<double>(ms));
    alive.throwIfCancelled();
    if (! commandIsCurrent(serial))
        co_return;
    auto playing = TrameloEngine::play();
    bool played = co_await playing;
    alive.throwIfCancelled();

    // A rejected play gets one recovery and one retry, and only on the V2 route; elsewhere it goes
    // straight to the rollback below.
    if (! played && route.usesV2AudioRoute() && commandIsCurrent(serial))
    {
        // While the mark is up a V2 reconfiguration stops the shown transport
        // but keeps the wanted state and the serial, so this step goes on.
        route.transportResumeRouteRecoveryActive = true;
        const FlagClearedOnExit mark { route.transportResumeRouteRecoveryActive, alive };
        auto recovery = route.recoverV2PlaybackAfterAudioSessionInvalidation("playRejected", false);
        co_await recovery;
        alive.throwIfCancelled();
        if (! route.v2PlaybackRouteInvalidated() && commandIsCurrent(serial) && services.isMounted())
        {
            auto graph = TrameloEngine::preparePlaybackGraph("playRecovered");
            const bool prepared = co_await graph;
            alive.throwIfCancelled();
            if (prepared && commandIsCurrent(serial))
            {
                // Read again, because a reconfiguration during the recovery may have set the
                // clock, and the engine should start where it now stands.
                const auto again = std::chrono::duration_cast<milliseconds>(t.transportPosition).count();
                co_await TrameloEngine::setTransportSeconds(static_cast<double>(again) / 1000.0);
                alive.throwIfCancelled();
                if (commandIsCurrent(serial))
                {
                    auto retry = TrameloEngine::play();
                    played = co_await retry;
                    alive.throwIfCancelled();
                }
            }
        }
    }

    if (! commandIsCurrent(serial) || ! services.isMounted())
        co_return;
    if (! played)
    {
        t.transportWantsPlaying = false;
        rollBackToStopped(startedAt);
        services.showSmallNotice("Audio output is unavailable. Please try again.");
        co_return;
    }
    // Set again although the press already did so: a reconfiguration during the recovery may have
    // cleared it and stopped the ticker.
    t.isPlaying = true;
    // Moves the anchor's time to the moment play was accepted, so the waits above are not counted
    // as playback by later estimates.
    syncTransportClock(t.transportPosition, true);
    services.refreshAudioEditorView();
    startTransportTicker();
    syncMeterPollingForVisibility();
    scheduleTransportStartVerification(serial);
}

async::Task<> EditorTransport::pauseAudio(std::optional<std::int64_t> commandSerial)
{
    // Pauses first and polls afterwards, so the reply is where the engine came to rest and not a
    // position it is still leaving. Without a serial it runs to its end whatever else was pressed.
    const auto alive = session.alive;
    stopTransportTicker();
    co_await TrameloEngine::pause();
    alive.throwIfCancelled();
    if (commandSerial && ! commandIsCurrent(*commandSerial))
        co_return;
    // Forced, because ordinary polls are held off while the drain runs.
    auto poll = pollTransportFromJuceIfNeeded(true, commandSerial);
    co_await poll;
    alive.throwIfCancelled();
    if (commandSerial && ! commandIsCurrent(*commandSerial))
        co_return;
    // Publishes the resting position with rate zero, even if the poll brought no usable reply.
    syncTransportClock(session.fields.transport.transportPosition, false);
    stopMeterPolling();
}

async::Task<> EditorTransport::pausePlayback()
{
    const auto alive = session.alive;
    auto& t = session.fields.transport;
    // A pause of its own (an import's, an audition's): a start under way
    // stops at its next step, and the transport shows it has stopped, or
    // its button would offer Pause over silence.
    t.transportWantsPlaying = false;
    ++t.transportCommandSerial;
    // isPlaying may still be set here, and a poll writes to the clock during playback only when
    // the ticker is stopped; otherwise the rollback below would use the older position.
    stopTransportTicker();
    co_await TrameloEngine::pause();
    alive.throwIfCancelled();
    auto poll = pollTransportFromJuceIfNeeded(true);
    co_await poll;
    alive.throwIfCancelled();
    rollBackToStopped(t.transportPosition);
}

async::Task<> EditorTransport::restartAudio()
{
    // Pauses, moves the engine to the loop start or to zero, and leaves the transport stopped
    // there. It does not go through the command drain.
    const auto alive = session.alive;
    stopTransportTicker();
    const auto& settings = session.project.settings;
    const auto target = settings.loopEnabled ? milliseconds(loop().startMs) : milliseconds(0);
    co_await TrameloEngine::pause();
    co_await TrameloEngine::setTransportSeconds(static_cast<double>(target.count()) / 1000.0);
    alive.throwIfCancelled();
    // Set after the engine has moved; the new anchor also discards a poll reply that still carries
    // the old position.
    syncTransportClock(target, false);
    session.fields.transport.isPlaying = false;
    services.refreshAudioEditorView();
    if (settings.desktopFollowPlayhead)
        services.snapTimelineFollowPlayhead();
    stopMeterPolling();
}

void EditorTransport::scheduleTransportStartVerification(std::int64_t serial)
{
    // Keeps at most one check pending: a later start replaces the timer of the earlier one.
    auto& scheduler = async::Scheduler::current();
    if (startVerificationTimer)
        scheduler.cancelTimer(*startVerificationTimer);
    // Remembered so that a recording take begun before the timer fires makes the check outdated.
    const auto epoch = services.recordingTakeEpoch();
    startVerificationTimer = scheduler.postAfter(startVerificationDelay, [this, serial, epoch] {
        // The timer has fired, so its handle is dropped before anything else; otherwise the
        // destructor or the next start would cancel a spent one.
        startVerificationTimer.reset();
        startWithoutWaiting(verifyTransportStart(serial, epoch), "Transport start verification");
    });
}

async::Task<> EditorTransport::verifyTransportStart(std::int64_t serial, std::int64_t takeEpoch)
{
    // Catches a play that was accepted although the engine never began to move. If it still
    // reports the anchor position after 90 ms, the poll measures 0, sees a stall and sets the rate
    // to 0, which leads to a second play.
    const auto alive = session.alive;
    const auto stillCurrent = [this, serial, takeEpoch] {
        return services.isMounted() && session.fields.transport.isPlaying && commandIsCurrent(serial)
               && services.recordingTakeEpoch() == takeEpoch && ! services.engineShutdownInProgress();
    };
    if (! stillCurrent())
        co_return;
    auto poll = pollTransportFromJuceIfNeeded(true, serial);
    co_await poll;
    alive.throwIfCancelled();
    // A rate above zero means nothing has to be repeated. A lost reply leaves the rate as it was,
    // so it does not trigger a second play by itself.
    if (! stillCurrent() || session.fields.transport.transportClockRate > 0.0)
        co_return;
    auto routeCheck = ensurePlaybackRouteReady("transportResumeRetry");
    const bool ready = co_await routeCheck;
    alive.throwIfCancelled();
    if (ready && stillCurrent())
    {
        auto again = TrameloEngine::play();
        co_await again;
    }
}

// ---- The tick

void EditorTransport::transportTick()
{
    // One frame of playback: moves the clock, starts a poll when one is due, refreshes the panels
    // and then decides whether to stop.
    auto& t = session.fields.transport;
    if (! t.isPlaying)
        return;
    // The pacer is left out while a recording runs or is about to start.
    if (! recordingRuns() && ! session.fields.recording.recordingStartPending)
        pacer.holdAfterTick(ticker);
    setGlobalAudioClock(estimateTransportClockFromSample());
    // Most frames fall between polls: they start no task.
    if (transportPollDue(false))
        startWithoutWaiting(pollTransportFromJuceIfNeeded(), "Transport poll");
    // Comes before the guard below, so panels follow the automation from the start of playback.
    refreshFxUiForPlaybackTick();
    if (now() < t.transportAutoStopNotBefore)
        return;
    const auto position = t.transportPosition;
    const auto currentLoop = loop();
    if (audioRecordingRuns())
    {
        // In an audio take the loop end stops the recording instead of wrapping. The ticker is
        // stopped first, so the next frame does not ask for the same stop again.
        if (currentLoop.enabled && currentLoop.isActive() && ! transportPositionBeforeLoopEnd(position, currentLoop.endMs))
        {
            stopTransportTicker();
            services.stopRecording().onComplete([](const async::Outcome<void>&) {});
        }
        // Without an enabled loop an audio take has no automatic end here and may run past the
        // last clip.
        return;
    }
    if (recordingRuns() || ! timelineHasClips() || services.clipLoopPreviewRunning())
        return;
    const auto end = transportEndPoint();
    // A loop reaching past the last clip keeps playback alive: with the end at 8000 and the loop
    // end at 10000, a position of 8500 plays on. With the loop off it stops at 8000. An end of
    // zero never stops anything.
    const bool loopHolds = currentLoop.enabled && transportPositionBeforeLoopEnd(position, currentLoop.endMs);
    if (end > 0 && position >= milliseconds(end) && ! loopHolds)
        startWithoutWaiting(stopAtTransportEnd(end), "Transport auto-stop");
}

async::Task<> EditorTransport::stopAtTransportEnd(std::int64_t endMs)
{
    const auto alive = session.alive;
    auto& t = session.fields.transport;
    auto stopping = togglePlayPauseAudio();
    // Read after the toggle has been called, because the press inside raises the serial; a value
    // taken earlier would never be current below.
    const auto serial = t.transportCommandSerial;
    co_await stopping;
    alive.throwIfCancelled();
    // The stop shows where the engine paused. Polled in steps, the engine may
    // lie a few tens of milliseconds behind the shown clock that reached the
    // end; resting there, the next Play would play on past the end for a
    // moment and stop again instead of starting over. Playback ended at the
    // end. Farther off than the shown clock can lead the engine, the playhead
    // was moved meanwhile (a restart, a scrub) and stays where it was put.
    const auto shortBy = milliseconds(endMs) - t.transportPosition;
    // With the end at 8000 ms, an engine paused at 7960 is 40 ms short and is put on the end. At
    // 7500 it is 500 ms short, more than the 240 ms allowed, so that counts as a deliberate move.
    if (! commandIsCurrent(serial) || t.isPlaying || t.transportCommandDrainActive || ! services.isMounted()
        || playheadAtOrPastTransportEnd(t.transportPosition) || shortBy > 2 * estimateCap)
        co_return;
    syncTransportClock(milliseconds(endMs), false);
    // The engine is moved as well, so that its position and the shown clock agree while stopped.
    co_await TrameloEngine::setTransportSeconds(static_cast<double>(endMs) / 1000.0);
}

bool EditorTransport::refreshFxUiForPlaybackTick()
{
    // Limits panel work to one refresh per 90 ms, far below the frame rate. The result tells that
    // a refresh was due, not that a value changed.
    auto& t = session.fields.transport;
    if (! t.isPlaying)
        return false;
    const auto at = now();
    if (at - t.lastFxUiPlaybackRefresh < playbackRefreshInterval)
        return false;
    t.lastFxUiPlaybackRefresh = at;
    const auto ms = std::chrono::duration_cast<milliseconds>(t.transportPosition).count();
    // The whole view is redrawn only if a lane moved a shown value; the effect panels are
    // refreshed either way.
    if (refreshMixAutomationUiForPlaybackTick(ms) && services.isMounted())
        services.refreshAudioEditorView();
    session.fxPanels.refreshPanelsForPlayback(static_cast<std::int64_t>(session.project.rows.size()));
    return true;
}

bool EditorTransport::isMasterMixUiVisible() const
{
    return session.fields.popups.activeTopPopup == TopPopupType::master;
}

namespace
{
// Finds the first lane with this id that has points; an empty lane counts as absent. The pointer
// leads into the row's own list and holds only as long as that list is not changed.
const AutomationLaneSnapshot* explicitLane(const RowMixState& row, std::string_view targetId)
{
    for (const auto& target : row.targetLanes)
        if (target.lane.targetId == targetId && ! target.lane.points.empty())
            return &target.lane;
    return nullptr;
}

// The lane's value at the time mapped into its range and limited; whether it moved the shown value.
bool followLane(const AutomationLaneSnapshot* lane, std::int64_t positionMs, double upper, double& shown)
{
    if (lane == nullptr)
        return false;
    // The curve gives a share of the lane's range: with min 0 and max 2, a value of 0.75 shows
    // 1.5, which is then limited to 0 up to upper.
    const double normalised = std::clamp(evaluateAutomationAtMs(lane->points, static_cast<double>(positionMs), 0.5), 0.0, 1.0);
    const double value = std::clamp(lane->min + normalised * (lane->max - lane->min), 0.0, upper);
    // Steps up to 0.0005 are dropped without updating shown, so a slow ramp adds up until it
    // passes the threshold. The finite test is needed because clamp lets a NaN through.
    if (! std::isfinite(value) || std::abs(value - shown) <= 5e-4)
        return false;
    shown = value;
    return true;
}
} // namespace

bool EditorTransport::refreshMixAutomationUiForPlaybackTick(std::int64_t positionMs)
{
    // Writes the automated values into the project's own gain and pan fields, not into a copy for
    // display.
    auto& project = session.project;
    if (project.rows.empty())
        return false;
    bool changed = false;
    const auto& local = session.rows.localStates();
    // The project's rows and the local row states are separate lists, so the shorter one sets the
    // limit.
    for (std::size_t row = 0; row < project.rowStates.size() && row < local.size(); ++row)
    {
        if (! local[row].expanded || local[row].panelTab != 0)
            continue;
        auto& state = project.rowStates[row];
        // The |= form evaluates both calls; joining them with || would skip pan whenever gain had
        // already changed.
        changed |= followLane(explicitLane(state, "mix:gain"), positionMs, 3.0, state.gain);
        changed |= followLane(explicitLane(state, "mix:pan"), positionMs, 1.0, state.pan);
    }
    if (isMasterMixUiVisible())
    {
        // Master lanes are stored with the rows, so the first row that has a lane with points for
        // the id decides.
        const auto masterLane = [&project](std::string_view id) -> const AutomationLaneSnapshot* {
            for (const auto& row : project.rowStates)
                if (const auto* lane = explicitLane(row, id))
                    return lane;
            return nullptr;
        };
        changed |= followLane(masterLane("master:gain"), positionMs, 3.0, project.masterGain);
        changed |= followLane(masterLane("master:pan"), positionMs, 1.0, project.masterPan);
    }
    return changed;
}

// ---- Deferred playback

async::Task<> EditorTransport::tryResumeDeferredPlayback()
{
    // Tries to bring the sound back in one of two cases: playback was deferred, or only a hold is
    // active. It does nothing if neither applies, an attempt is running or the retry time has not
    // come.
    auto& t = session.fields.transport;
    auto& hold = session.fields.audioHold;
    const auto alive = session.alive;
    if (! hold.audioPlaybackDeferred && ! route.audioHoldActive())
        co_return;
    if (t.resumeDeferredPlaybackInFlight || ! services.isMounted())
        co_return;
    // A retry time further ahead than one wait was set before the clock went back:
    // waiting for it would keep the sound off for as long as the clock jumped.
    if (t.deferredPlaybackRetryAt)
        if (const auto left = *t.deferredPlaybackRetryAt - services.nowMicros(); left > 0 && left <= deferredRetryMicros)
            co_return;

    auto reading = TrameloEngine::currentAudioHoldReason();
    const auto reason = holdReasonOf(co_await reading);
    alive.throwIfCancelled();
    if (! services.isMounted())
        co_return;
    // A hold that still blocks is recorded with its present reason and sets no retry time, since
    // no attempt was made.
    if (route.liveHoldStillBlocks(reason))
    {
        route.beginObservedAudioHold(reason);
        co_return;
    }

    t.resumeDeferredPlaybackInFlight = true;
    const FlagClearedOnExit attempt { t.resumeDeferredPlaybackInFlight, alive };
    // Each failed attempt sets the next one two seconds ahead, so frequent calls do not keep
    // asking the engine to resume.
    const auto retryLater = [this, &t] { t.deferredPlaybackRetryAt = services.nowMicros() + deferredRetryMicros; };

    if (hold.audioPlaybackDeferred)
    {
        auto resuming = TrameloEngine::resumeDeferredPlaybackV2();
        const bool resumed = co_await resuming;
        alive.throwIfCancelled();
        // The deferral is tested again because it may have ended during the wait.
        if (! resumed || ! services.isMounted() || ! hold.audioPlaybackDeferred)
        {
            retryLater();
            co_return;
        }
        t.deferredPlaybackRetryAt.reset();
        auto starting = route.startRouteCoordinatorAfterDeferredPlayback();
        co_await starting;
        alive.throwIfCancelled();
        if (! services.isMounted() || ! hold.audioPlaybackDeferred)
            co_return;
        // The hold fields are cleared before the held saves are caught up, since a request made
        // during the hold would be held once more.
        route.stopCallAudioResumeWatch();
        hold.audioPlaybackDeferred = false;
        hold.audioHoldReason = AudioHoldReason::none;
        services.refreshAudioEditorView();
        services.showSmallNotice("Sound is ready.");
        catchUpAutosaveHeldByAudio();
        co_return;
    }

    // Here playback was not deferred and only the hold has ended, so the existing route is
    // recovered. If it is still invalidated afterwards, the hold state stays and a later call
    // tries again.
    auto recovery = route.recoverV2PlaybackAfterAudioSessionInvalidation("audioHoldCleared", true);
    co_await recovery;
    alive.throwIfCancelled();
    if (! services.isMounted() || route.v2PlaybackRouteInvalidated())
    {
        retryLater();
        co_return;
    }
    route.stopCallAudioResumeWatch();
    hold.audioHoldReason = AudioHoldReason::none;
    services.refreshAudioEditorView();
    services.showSmallNotice("Sound is ready.");
    catchUpAutosaveHeldByAudio();
}

// The mark is read and cleared together, so changes made during the hold lead to one catch-up, and
// a call with nothing held does nothing.
void EditorTransport::catchUpAutosaveHeldByAudio()
{
    // Called once the hold is over: during it the request would only be held again.
    if (! std::exchange(session.fields.audioHold.changedWhilePlaybackDeferred, false))
        return;
    services.scheduleEditorAutoSave();
    services.scheduleProjectAutosave(milliseconds(3000));
}

} // namespace tramelo

/*
 * Runs the preview on the one engine transport as a chain of awaited steps: a start records the
 * transport, silences the other clips, seeks and plays, and a stop undoes this in turn. Any wait
 * can let another press, seek or stop in, so each start and stop takes a new previewRun and gives
 * up after a wait once the number has moved on. Seeks keep the number and only move loopStartMs,
 * which a start still under way then picks up. While the preview plays, a self-renewing timer
 * compares the transport position with the loop end and sends the engine back.
 */
#include "app/screens/audio_editor/clips/clip_loop_preview.h"

#include "embedding/common/required_services.h"
#include "app/screens/audio_editor/clip_lookups.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "embedding/async/run_detached.h"
#include "tramelo_engine/reply_values.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace
{
// Rounds to the nearest whole millisecond: 1234.6 gives 1235 ms, or 1235000 microseconds. Only the
// clock gets this value; the engine is sent the unrounded one.
microseconds wholeMsPosition(double ms)
{
    return duration_cast<microseconds>(milliseconds(static_cast<std::int64_t>(std::llround(ms))));
}

embedding::EncodableValue clipMuteEntry(std::int64_t engineClipId, bool muted)
{
    return embedding::EncodableMap { { embedding::EncodableValue("clip"), reply::wireInteger(engineClipId) },
                                     { embedding::EncodableValue("muted"), embedding::EncodableValue(muted) } };
}
} // namespace

// A missing service throws out of the initialiser list, so the other methods call the services
// unchecked.
ClipLoopPreview::ClipLoopPreview(Session s, Services svc) : session(s), services(required(std::move(svc))) {}

ClipLoopPreview::~ClipLoopPreview()
{
    // The pending callback holds a bare this, so it must not outlive the object.
    cancelLoopTimer();
}

ClipLoopPreview::Services ClipLoopPreview::required(Services s)
{
    requireServices("ClipLoopPreview",
                    { { bool(s.refreshAudioEditorView), "refreshAudioEditorView" },
                      { bool(s.tempoContext), "tempoContext" },
                      { bool(s.stopSampleAudition), "stopSampleAudition" },
                      { bool(s.ensurePlaybackRouteReady), "ensurePlaybackRouteReady" },
                      { bool(s.transport.syncTransportClock), "syncTransportClock" },
                      { bool(s.transport.startTransportTicker), "startTransportTicker" },
                      { bool(s.transport.stopTransportTicker), "stopTransportTicker" },
                      { bool(s.transport.syncMeterPollingForVisibility), "syncMeterPollingForVisibility" },
                      { bool(s.transport.stopMeterPollingWithDecay), "stopMeterPollingWithDecay" },
                      { bool(s.transport.rejectStartWhileRendering), "rejectStartWhileRendering" } });
    return s;
}

double ClipLoopPreview::resolveClipLoopPreviewEndMs(const AudioTrack& clip) const
{
    // A clip at 2000 ms lasting 0.2 ms ends at 2001, so the loop has a length even for an empty
    // clip.
    return clipTimelineStartMs(clip) + std::max(1.0, clipTimelineDurationSec(clip, services.tempoContext()) * 1000.0);
}

void ClipLoopPreview::placeLoop(const AudioTrack& clip, double timeMs)
{
    const auto start = clipTimelineStartMs(clip);
    const auto end = resolveClipLoopPreviewEndMs(clip);
    // A NaN would pass through std::clamp unchanged, as every comparison with it is false; a time
    // that is not finite becomes the clip's start.
    const auto wanted = std::isfinite(timeMs) ? timeMs : start;
    // For a clip from 2000 to 5000 ms, a press at 6000 gives 4999 and one at 500 gives 2000. The
    // inner max keeps the upper bound from falling below the lower one, which std::clamp requires.
    loopStartMs = std::clamp(wanted, start, std::max(start, end - 1.0));
    loopEndMs = end;
}

async::Task<> ClipLoopPreview::seekEngineTo(double ms)
{
    // The transport takes seconds and the metronome milliseconds: 1500 is sent as 1.5 and as 1500.
    // Both move together so that the clicks stay with the clips.
    co_await TrameloEngine::setTransportSeconds(ms / 1000.0);
    co_await TrameloEngine::setMetronomeTransportMs(ms);
}

std::optional<std::int64_t> ClipLoopPreview::previewedClip() const
{
    if (! previewed.has_value())
        return std::nullopt;
    // Looked up by object on every call, so the index follows insertions and removals. Once the
    // clip has left the list this gives none, though running() stays true until a stop.
    if (const auto found = indexOfClip(session.clips, *previewed))
        return static_cast<std::int64_t>(*found);
    return std::nullopt;
}

async::Task<> ClipLoopPreview::startClipLoopPreview(std::int64_t clipIndex, double timeMs)
{
    // A press begins a gesture of its own.
    startRefused = false;
    return startBody(clipIndex, timeMs, session.alive);
}

async::Task<> ClipLoopPreview::startBody(std::int64_t clipIndex, double timeMs, Alive alive)
{
    if (clipIndex < 0 || clipIndex >= static_cast<std::int64_t>(session.clips.size()))
        co_return;
    // A copy of the handle, as the list may change while this start waits.
    const auto clip = session.clips[static_cast<std::size_t>(clipIndex)];
    if (clip->engineClipId < 0)
        co_return;
    // The first refusal of a gesture goes through the service that also tells the user; later
    // seeks of the same gesture only ask the engine. Once the render has ended the flag turns
    // false here, and the same drag can start the preview.
    startRefused = startRefused ? TrameloEngine::isLiveOutputHeldByRender() : services.transport.rejectStartWhileRendering();
    if (startRefused)
        co_return;
    auto& transport = session.fields.transport;
    // A stop still under way has not restored the transport yet: what it
    // would restore is still the state to go back to.
    if (! running() && ! stopInFlight)
    {
        // With the project playing at 10 s, a preview of one clip followed by a press on another
        // still returns to 10 s, playing.
        playingBefore = transport.isPlaying;
        transport.clipLoopPreviewReturnPosition = transport.transportPosition;
    }
    // This start now owns the transport. The overtaken stop returns at its next check without
    // clearing the flag itself.
    stopInFlight = false;
    placeLoop(*clip, timeMs);
    // Set before the first wait, so a seek or stop arriving meanwhile already finds a running
    // preview.
    previewed = clip;
    // A later start or a stop takes over: a release that comes while this
    // start still waits on the engine must not be followed by its play.
    const auto run = ++previewRun;
    const auto current = [this, run] { return run == previewRun; };

    co_await services.stopSampleAudition();
    if (! current())
        co_return;
    // By the clip, not its place: the list may have changed during the wait.
    co_await muteClipsForLoopPreview(clip);
    if (! current())
        co_return;
    // Read only now, because a seek during the waits above moves it without changing previewRun.
    // It cannot be empty: a stop, which resets it, would have failed the check before.
    co_await seekEngineTo(*loopStartMs);
    if (! current())
        co_return;
    co_await services.ensurePlaybackRouteReady("clipLoopPreview");
    if (! current())
        co_return;
    co_await TrameloEngine::play();
    if (! current())
        co_return;
    transport.isPlaying = true;
    services.transport.syncTransportClock(wholeMsPosition(*loopStartMs), true);
    services.refreshAudioEditorView();
    services.transport.startTransportTicker();
    services.transport.syncMeterPollingForVisibility();
    startClipLoopPreviewTimer();
}

async::Task<> ClipLoopPreview::seekClipLoopPreview(std::int64_t clipIndex, double timeMs)
{
    return seekBody(clipIndex, timeMs, session.alive);
}

async::Task<> ClipLoopPreview::seekBody(std::int64_t clipIndex, double timeMs, Alive alive)
{
    // No preview, another clip or an index out of range all lead to startBody, whose bounds check
    // ends the last case. Going there directly, not through startClipLoopPreview, keeps
    // startRefused for the gesture.
    if (! previewed.has_value() || clipIndex < 0 || clipIndex >= static_cast<std::int64_t>(session.clips.size())
        || ! session.clips[static_cast<std::size_t>(clipIndex)].isSameObject(*previewed))
    {
        auto starting = startBody(clipIndex, timeMs, alive);
        co_await starting;
        co_return;
    }
    placeLoop(**previewed, timeMs);
    const auto run = previewRun;
    const auto start = *loopStartMs;
    co_await seekEngineTo(start);
    // A start or stop during the wait has its own position for the clock, which this one must not
    // overwrite.
    if (run != previewRun)
        co_return;
    services.transport.syncTransportClock(wholeMsPosition(start), true);
}

async::Task<> ClipLoopPreview::muteJoinedClips()
{
    return muteJoinedBody(session.alive);
}

async::Task<> ClipLoopPreview::muteJoinedBody(Alive)
{
    if (! previewedClip().has_value())
        co_return;
    // A stop sent after these unmutes every clip again, the joined ones too.
    const auto clip = *previewed;
    // The callee takes a reference, so the handle is kept in this frame: a stop may reset
    // previewed during the wait.
    co_await muteClipsForLoopPreview(clip);
}

async::Task<> ClipLoopPreview::stopClipLoopPreview()
{
    return stopBody(session.alive);
}

async::Task<> ClipLoopPreview::stopBody(Alive alive)
{
    // Cleared even when nothing runs, since a refused start leaves no preview but its gesture ends
    // here too.
    startRefused = false;
    if (! running())
        co_return;
    cancelLoopTimer();
    // Taken before the waits, as a later start may record a new state.
    const bool wasPlaying = playingBefore;
    auto& transport = session.fields.transport;
    // Cut to whole milliseconds, 1234567 microseconds becoming 1234 ms, so engine and clock return
    // to the same position.
    const auto before = duration_cast<milliseconds>(transport.clipLoopPreviewReturnPosition);
    const auto beforeMs = static_cast<double>(before.count());
    previewed.reset();
    loopStartMs.reset();
    loopEndMs.reset();
    // A start while this stop waits on the engine takes over: the stop then
    // leaves the new preview's mutes and transport alone.
    const auto run = ++previewRun;
    const auto current = [this, run] { return run == previewRun; };
    stopInFlight = true;

    // Paused before the mutes are lifted, or the other clips would sound at the loop's position.
    co_await TrameloEngine::pause();
    if (! current())
        co_return;
    co_await clearClipLoopPreviewMutes(current, alive);
    if (! current())
        co_return;
    co_await seekEngineTo(beforeMs);
    if (! current())
        co_return;
    if (wasPlaying)
    {
        co_await services.ensurePlaybackRouteReady("clipLoopPreviewRestore");
        if (! current())
            co_return;
        co_await TrameloEngine::play();
        if (! current())
            co_return;
        // Cleared only once the engine plays again; a start before this point must keep the
        // recorded state, as transport still holds the preview's.
        stopInFlight = false;
        transport.isPlaying = true;
        services.transport.syncTransportClock(before, true);
        services.refreshAudioEditorView();
        services.transport.startTransportTicker();
        services.transport.syncMeterPollingForVisibility();
        co_return;
    }
    stopInFlight = false;
    services.transport.stopTransportTicker();
    transport.isPlaying = false;
    services.transport.syncTransportClock(before, false);
    services.refreshAudioEditorView();
    services.transport.stopMeterPollingWithDecay();
}

async::Task<> ClipLoopPreview::muteClipsForLoopPreview(const EditorClip& previewedClip)
{
    // The calls are gathered first and awaited at the end, so rows, groups and clips are all read
    // before the first wait.
    std::vector<async::Task<>> unmuting;
    const auto rowCount = session.rows.rowCount();
    for (std::int64_t row = 0; row < rowCount; ++row)
    {
        // The engine's mutes are lifted behind the rows' applied-mute record:
        // forgetting it makes the recompute after the preview send every row.
        session.rows.forgetAppliedMute(static_cast<std::size_t>(row));
        unmuting.push_back(TrameloEngine::muteRow(row, false));
    }
    // A group's bus lies between its rows and the master: muted, or silenced
    // by another group's solo, it would keep the previewed clip from being heard.
    for (const auto& groupId : session.rows.trackGroupIds())
        unmuting.push_back(session.rows.setTrackGroupMuteSoloNative(groupId, false, false));
    // One batch sets every loaded clip: with engine ids 4, -1 and 7 and the last one previewed, 4
    // is muted, 7 unmuted and the unloaded clip left out.
    embedding::EncodableList entries;
    for (std::size_t i = 0; i < session.clips.size(); ++i)
        if (const auto id = session.clips[i]->engineClipId; id >= 0)
            entries.push_back(clipMuteEntry(id, ! session.clips[i].isSameObject(previewedClip)));
    std::optional<async::Task<std::int64_t>> silencing;
    if (! entries.empty())
        silencing = TrameloEngine::updateClipTimelineBatch(entries);
    for (auto& task : unmuting)
        co_await task;
    if (silencing.has_value())
        co_await *silencing;
}

async::Task<> ClipLoopPreview::silenceJoinedClip(EditorClip clip)
{
    // The first test also guarantees that previewed holds a clip, which the last one dereferences.
    if (! previewedClip().has_value() || clip->engineClipId < 0 || clip.isSameObject(*previewed))
        co_return;
    co_await TrameloEngine::updateClipTimelineBatch(embedding::EncodableList { clipMuteEntry(clip->engineClipId, true) });
}

// The stop's token: the editor may close while the clips' batch is under way.
async::Task<> ClipLoopPreview::clearClipLoopPreviewMutes(std::function<bool()> current, Alive)
{
    embedding::EncodableList entries;
    for (const auto& clip : session.clips)
        if (clip->engineClipId >= 0)
            entries.push_back(clipMuteEntry(clip->engineClipId, false));
    if (! entries.empty())
        co_await TrameloEngine::updateClipTimelineBatch(entries);
    if (! current())
        co_return;
    auto recomputing = session.rows.recomputeAudibleState();
    co_await recomputing;
    for (const auto& groupId : session.rows.trackGroupIds())
    {
        // Asked before every group, since a newer start has lifted the groups' flags and sending
        // them again could silence its clip.
        if (! current())
            co_return;
        auto restoring = session.rows.setTrackGroupMuteSoloNative(groupId);
        co_await restoring;
    }
}

void ClipLoopPreview::startClipLoopPreviewTimer()
{
    cancelLoopTimer();
    loopTimer = async::Scheduler::current().postAfter(loopTimerInterval, [this, alive = session.alive] {
        // Tested before any member is touched, as this may be gone by then.
        if (alive.isCancelled())
            return;
        // The id belongs to the timer that just fired; dropping it leaves the re-arming below
        // nothing to cancel.
        loopTimer.reset();
        // Re-armed before the tick, so a tick that returns early does not end the polling.
        startClipLoopPreviewTimer();
        loopTimerTick();
    });
}

void ClipLoopPreview::cancelLoopTimer()
{
    if (loopTimer.has_value())
        async::Scheduler::current().cancelTimer(*loopTimer);
    loopTimer.reset();
}

void ClipLoopPreview::loopTimerTick()
{
    if (! running() || ! loopStartMs.has_value() || ! loopEndMs.has_value() || jumpInFlight)
        return;
    const auto positionMs = duration_cast<milliseconds>(session.fields.transport.transportPosition).count();
    // With the loop end at 5000 ms, a position of 4987 waits for another tick and 4988 jumps.
    if (static_cast<double>(positionMs) < *loopEndMs - loopJumpLeadMs)
        return;
    // The position may still read past the threshold while the seek waits, and later ticks would
    // send further jumps.
    jumpInFlight = true;
    async::runDetached(jumpToLoopStart(previewRun, session.alive));
}

async::Task<> ClipLoopPreview::jumpToLoopStart(std::uint64_t run, Alive alive)
{
    const auto start = *loopStartMs;
    try
    {
        co_await seekEngineTo(start);
    }
    catch (const async::Cancelled&)
    {
        // Passed on without touching a member, as the editor may be closing. Other errors are
        // swallowed, so a later tick can try again.
        throw;
    }
    catch (...)
    {
    }
    // Cleared whatever the run, because the flag is shared: left set by an old jump, it would keep
    // a newer preview from looping.
    jumpInFlight = false;
    if (run == previewRun && running())
        services.transport.syncTransportClock(wholeMsPosition(start), true);
}

} // namespace tramelo

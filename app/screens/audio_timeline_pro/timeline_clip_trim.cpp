// The trim and stretch of the clip gestures member: a handle drag trims one
// clip or every selected clip by the same visible amount, or stretches an
// audio clip under the stretch tool; live values go out while the handle
// moves and one commit per changed clip at the end.
#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"

#include "app/core/start_without_waiting.h"
#include "app/screens/audio_timeline_pro/timeline_description_calls.h"
#include "app/screens/audio_timeline_pro/timeline_tools.h"
#include "app/screens/audio_timeline_pro/timeline_viewport.h"
#include "embedding/async/scheduler.h"
#include "embedding/common/checked_clamp.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tramelo
{
namespace
{
// Turns the horizontal movement of a held clip handle into new trim, start or length values. The
// starting values are noted when the drag begins, and each move computes from them, not from the
// last result, so rounding does not add up. A trim finds one visible shift on the held clip and
// applies it to each clip of the group within that clip's own limits. Live values reach the editor
// while the handle moves, so a cancelled gesture must put its trims back or commit its stretch
// before the state is reset.
constexpr double minimumTrimMs = 50.0;
constexpr double minimumStretchMs = 50.0;
constexpr double maximumStretchMs = 36'000'000.0; // ten hours
// Keeps the scale above zero, as the trim divides by it.
constexpr double minimumScale = 0.0001;

// Looks in the group snapshot first, then takes the held clip's own origin value, then the given
// default. The fallback matters when snapshotTrimGroup left its maps empty.
double valueOr(const std::map<std::int64_t, double>& map, std::int64_t key, std::optional<double> fallback, double otherwise)
{
    if (const auto it = map.find(key); it != map.end())
        return it->second;
    return fallback.value_or(otherwise);
}
} // namespace

// Note the order of the bounds: upper before lower. A value that is not finite becomes the lower
// bound. Rounding comes last, so 120.6 between 0 and 1000 gives 121. Unlike the checkedClamp calls
// in this code, it does not throw on crossed bounds.
double TimelineClipGestures::sanitizeTrimMs(double value, double upper, double lower) noexcept
{
    if (! std::isfinite(value))
        return lower;
    // Bounds that cross keep the lower one, as a value below both would.
    return std::round(std::max(lower, std::min(value, upper)));
}

// Timeline milliseconds per millisecond of source: a trim from 1000 to 3000 that lasts 4000 ms on
// the timeline gives 4000 / 2000 = 2. Without the callbacks, or for an invalid clip, the scale is
// 1.
double TimelineClipGestures::trimTimelineScaleForClip(std::int64_t clip) const
{
    const auto& c = view().callbacks;
    if (! validClip(clip) || ! c.clipTimelineDurationMs || ! c.clipTrimStartMs || ! c.clipTrimEndMs)
        return 1.0;
    const auto& object = view().clips[static_cast<std::size_t>(clip)];
    const double duration = c.clipTimelineDurationMs(object);
    const double source = c.clipTrimEndMs(object) - c.clipTrimStartMs(object);
    // Both sides count as at least 1 ms, so an empty source range does not divide by zero.
    const double scale = std::max(1.0, duration) / std::max(1.0, source);
    return std::isfinite(scale) ? std::max(minimumScale, scale) : minimumScale;
}

// Computes one clip's trim from a shift m in timeline milliseconds, its start s, its trim end b
// and trim start a in source milliseconds, and its scale k. With m = 100, s = 1000, b = 1200, a =
// 200, k = 2 and a source of 2000, the start edge moves to 1100 and 50 ms of source go, leaving a
// trim start of 250. The clip must be valid, and crossed bounds throw std::invalid_argument, which
// handleTrimUpdate catches.
TimelineClipGestures::TrimResult TimelineClipGestures::trimClipByVisibleDelta(std::int64_t clip, bool startEdge, double m, double s,
                                                                              double b, double a, double k) const
{
    const auto& object = view().clips[static_cast<std::size_t>(clip)];
    // Played in reverse, the left edge of the clip sounds the end of its source, so the left
    // handle changes b and the right handle changes a.
    const bool reversed = object->playsReversed();
    const double a0In = a;
    const double b0In = b;
    const double D = view().callbacks.clipSourceDurationMs ? view().callbacks.clipSourceDurationMs(object) : 0.0;
    // How far left the start may go: the source hidden before the left edge, in timeline time, and
    // not below 0. With a = 200 and k = 2 that is 400 ms before s.
    const double earliest = std::max(0.0, s - (reversed ? D - b : a) * k);
    // The source available from the fixed left edge onwards, which limits the right edge. With D =
    // 2000, a = 200 and k = 2 the clip can last 3600 ms.
    const double span = reversed ? b : D - a;
    const double end = s + (b - a) * k;
    // The 50 ms minimum applies to source time, so at a scale of 2 the clip keeps at least 100 ms
    // on the timeline.
    const double minimum = minimumTrimMs * k;
    TrimResult result;
    std::optional<double> newLeft;
    if (startEdge)
    {
        const double left = checkedClamp(s + m, earliest, end - minimum);
        // From timeline back to source time, taken after the edge was bounded, so the source
        // follows the edge as it will be and not as the pointer asked.
        const double shift = (left - s) / k;
        if (reversed)
            b = checkedClamp(b - shift, a + minimumTrimMs, D);
        else
            a = checkedClamp(a + shift, 0.0, b - minimumTrimMs);
        newLeft = left;
    }
    else
    {
        // Same scheme as the start edge, with s fixed. newLeft stays empty, and an empty
        // newStartMs in the result means the clip did not move.
        const double right = checkedClamp(end + m, s + minimum, s + span * k);
        const double shift = (right - end) / k;
        if (reversed)
            a = checkedClamp(a - shift, 0.0, b - minimumTrimMs);
        else
            b = checkedClamp(b + shift, a + minimumTrimMs, D);
    }
    result.trimStartMs = sanitizeTrimMs(a, std::max(0.0, D - minimumTrimMs), 0.0);
    // The lower bound uses the trim start after rounding, so the rounded values are still at least
    // 50 ms apart.
    result.trimEndMs = sanitizeTrimMs(b, D, result.trimStartMs + minimumTrimMs);
    if (newLeft.has_value())
    {
        // The trims are whole milliseconds of source: the start follows the
        // source the rounded trim removed or gave back, so that the sound
        // left in the clip stays where it was heard, also when the clip
        // starts between whole milliseconds (a grid line at 128 bpm).
        const double removed = reversed ? b0In - result.trimEndMs : result.trimStartMs - a0In;
        // At a scale of 1.5, a shift of 33.4 ms of source from a trim start of 0 is rounded to 33,
        // so the start moves by 49.5 ms and not by the 50.1 ms of the pointer.
        const double start = s + removed * k;
        result.newStartMs = std::isfinite(start) ? std::max(start, 0.0) : sanitizeTrimMs(*newLeft, end - minimum, earliest);
    }
    return result;
}

// Records the values every later move and the commit start from. It must run before the first
// onTrimClipLive of the gesture, because live values go into the editor's clips and would be read
// back as the origin. Leaving early keeps the maps empty, and valueOr then falls back to the held
// clip's origin.
void TimelineClipGestures::snapshotTrimGroup()
{
    trimGroupTrimStartMs.clear();
    trimGroupTrimEndMs.clear();
    trimGroupStartMs.clear();
    trimGroupTimelineScale.clear();
    trimGroupLastResult.clear();
    const auto& c = view().callbacks;
    if (! trimClipIndex.has_value() || ! validClip(*trimClipIndex) || ! c.clipTrimStartMs || ! c.clipTrimEndMs || ! c.clipStartMs)
        return;
    // The selection when it holds the trimmed clip among others, else the trimmed clip alone.
    auto group = activeSelectedClipIndices();
    if (group.size() < 2 || std::find(group.begin(), group.end(), *trimClipIndex) == group.end())
        group = { *trimClipIndex };
    for (const auto i : group)
    {
        if (! validClip(i))
            continue;
        const auto& clip = view().clips[static_cast<std::size_t>(i)];
        trimGroupTrimStartMs[i] = c.clipTrimStartMs(clip);
        trimGroupTrimEndMs[i] = c.clipTrimEndMs(clip);
        trimGroupStartMs[i] = c.clipStartMs(clip);
        // Each clip has its own scale, so the same visible shift can remove a different amount of
        // source from each.
        trimGroupTimelineScale[i] = trimTimelineScaleForClip(i);
    }
}

void TimelineClipGestures::beginTrimFromArmedHandle(const ui::ScaleStartDetails& d)
{
    if (! allowProjectMutation() || ! trimClipIndex.has_value() || ! validClip(*trimClipIndex) || ! trimArmedHandleX.has_value())
        return;
    const auto rect = getClipRect(*trimClipIndex);
    const auto& c = view().callbacks;
    if (! rect.has_value() || ! c.clipStartMs || ! c.clipTimelineDurationMs || ! c.clipTrimStartMs || ! c.clipTrimEndMs)
        return;
    // The edge nearer to the armed handle is the one being dragged; at equal distance it is the
    // start.
    const bool startEdge = std::abs(*trimArmedHandleX - rect->getX()) <= std::abs(*trimArmedHandleX - rect->getRight());
    const auto clip = *trimClipIndex;
    const auto& object = view().clips[static_cast<std::size_t>(clip)];
    clearPendingSelectionBox();
    clearSelectionBoxGestureState();
    gestureActive = true;
    // A MIDI clip is trimmed even under the stretch tool.
    if (with.tools.tool == TimelineTool::stretch && ! isMidiClip(clip))
    {
        gestureMode = startEdge ? "stretch-start" : "stretch-end";
        stretchClipIndex = clip;
        stretchOriginLengthMs = c.clipTimelineDurationMs(object);
        stretchOriginStartMs = c.clipStartMs(object);
        stretchOriginPointerX = d.localFocalPoint.x;
        // Equal to the origin until the first move, which is how commitCancelledStretch tells that
        // there is nothing to commit.
        stretchLiveLengthMs = stretchOriginLengthMs;
        // The clip object is kept beside its position, so a cancelled stretch can find it after
        // the list has changed.
        stretchClip = object;
    }
    else
    {
        gestureMode = startEdge ? "trim-start" : "trim-end";
        trimOriginTrimStartMs = c.clipTrimStartMs(object);
        trimOriginTrimEndMs = c.clipTrimEndMs(object);
        trimOriginStartMs = c.clipStartMs(object);
        trimOriginPointerX = d.localFocalPoint.x;
        trimTimelineScale = trimTimelineScaleForClip(clip);
        trimLiveTrimStartMs = trimOriginTrimStartMs;
        trimLiveTrimEndMs = trimOriginTrimEndMs;
        trimLiveNewStartMs.reset();
        // A snapshot that is already there is kept, since its values are from before any live
        // change.
        if (trimGroupTrimStartMs.empty())
            snapshotTrimGroup();
    }
    setState([] {});
}

void TimelineClipGestures::handleTrimUpdate(const ui::ScaleUpdateDetails& d)
{
    if (! allowProjectMutation() || ! trimClipIndex.has_value() || ! trimOriginPointerX.has_value())
        return;
    // The held clip is no longer in the list, so the gesture is cancelled.
    if (! validClip(*trimClipIndex))
        return setState([&] { cancelClipGestureAfterTopologyChange(); });
    if (trimGroupTrimStartMs.empty())
        snapshotTrimGroup();
    const auto clip = *trimClipIndex;
    const bool startEdge = gestureMode == "trim-start";
    const auto& object = view().clips[static_cast<std::size_t>(clip)];
    const auto& callbacks = view().callbacks;
    const double D = callbacks.clipSourceDurationMs ? callbacks.clipSourceDurationMs(object) : 0.0;
    const double k = std::max(minimumScale, valueOr(trimGroupTimelineScale, clip, trimTimelineScale, 1.0));
    const double s0 = valueOr(trimGroupStartMs, clip, trimOriginStartMs, 0.0);
    const double a0 = valueOr(trimGroupTrimStartMs, clip, trimOriginTrimStartMs, 0.0);
    const double b0 = valueOr(trimGroupTrimEndMs, clip, trimOriginTrimEndMs, 0.0);
    const bool reversed = object->playsReversed();
    const double earliest = std::max(0.0, s0 - (reversed ? D - b0 : a0) * k);
    const double span = reversed ? b0 : D - a0;
    const double end0 = s0 + (b0 - a0) * k;
    // Pointer travel since the press, in timeline milliseconds: 30 pixels at 0.1 pixels per ms are
    // 300 ms.
    const double dx = (d.localFocalPoint.x - *trimOriginPointerX) / with.viewport.pixelsPerMs();

    double m = 0.0;
    try
    {
        // The edge's new time is quantized, not the distance moved, so the edge lands on the grid
        // wherever it began. With s0 = 1010 and dx = 480, a quantized 1490 of 1500 gives m = 490.
        // The limits are applied afterwards and win over the grid.
        if (startEdge)
            m = checkedClamp(quantizeMsForTimelineClipDrag(s0 + dx), earliest, end0 - minimumTrimMs * k) - s0;
        else
            m = checkedClamp(quantizeMsForTimelineClipDrag(end0 + dx), s0 + minimumTrimMs * k, s0 + span * k) - end0;
    }
    catch (const std::invalid_argument&)
    {
        return; // stored trims that break the 50 ms rule stay as they are
    }
    if (! std::isfinite(m))
        return;

    std::vector<std::int64_t> members;
    for (const auto& [i, unused] : trimGroupTrimStartMs)
        members.push_back(i);
    if (members.empty())
        members.push_back(clip);
    bool changed = false;
    for (const auto i : members)
    {
        if (! validClip(i))
            continue;
        TrimResult result;
        try
        {
            // All members get the same m with their own scale: 100 ms removes 50 ms of source at a
            // scale of 2 and 100 ms at a scale of 1, provided the clip's limits allow it.
            result = trimClipByVisibleDelta(i, startEdge, m, valueOr(trimGroupStartMs, i, trimOriginStartMs, 0.0),
                                            valueOr(trimGroupTrimEndMs, i, trimOriginTrimEndMs, 0.0),
                                            valueOr(trimGroupTrimStartMs, i, trimOriginTrimStartMs, 0.0),
                                            std::max(minimumScale, valueOr(trimGroupTimelineScale, i, trimTimelineScale, 1.0)));
        }
        catch (const std::invalid_argument&)
        {
            // Only this clip is left out for its crossed bounds; the rest of the group still
            // follows.
            continue;
        }
        // Values are rounded, so many small pointer moves give the same result, and the editor is
        // not called again for it.
        if (const auto last = trimGroupLastResult.find(i); last != trimGroupLastResult.end() && last->second == result)
            continue;
        trimGroupLastResult[i] = result;
        // Notes each clip the editor is about to receive live values for, which is the list
        // putBackLiveTrims works from.
        trimLiveClips.emplace(i, view().clips[static_cast<std::size_t>(i)]);
        changed = true;
        if (callbacks.onTrimClipLive)
            guardedTimelineCall("onTrimClipLive", [&] {
                startWithoutWaiting(callbacks.onTrimClipLive(i, result.trimStartMs, result.trimEndMs, result.newStartMs),
                                    "[AudioCanvasTimeline] onTrimClipLive");
            });
        // The single live fields describe the held clip only. commitTrim falls back on them when
        // that clip has no group result.
        if (i == clip)
        {
            trimLiveTrimStartMs = result.trimStartMs;
            trimLiveTrimEndMs = result.trimEndMs;
            trimLiveNewStartMs = result.newStartMs;
        }
    }
    if (changed)
        setState([] {});
}

void TimelineClipGestures::putBackLiveTrims() noexcept
{
    // An empty map means no live value went out, so there is nothing to undo.
    if (trimLiveClips.empty() || current == nullptr)
        return;
    // A copy of the starting values, because clearTimelineSelectionFeedback resets the trim fields
    // right after this method, before the posted task runs.
    struct Before
    {
        EditorClip clip;
        double trimStartMs, trimEndMs;
        std::optional<double> startMs; // only a start-edge trim moved the clip
    };
    std::vector<Before> before;
    // Reads gestureMode, so this has to be called before the mode is cleared; otherwise a moved
    // start would not be put back.
    const bool startEdge = gestureMode == "trim-start";
    for (const auto& [i, clip] : trimLiveClips)
    {
        Before b { clip, valueOr(trimGroupTrimStartMs, i, trimOriginTrimStartMs, 0.0),
                   valueOr(trimGroupTrimEndMs, i, trimOriginTrimEndMs, 0.0), std::nullopt };
        if (startEdge)
            b.startMs = valueOr(trimGroupStartMs, i, trimOriginStartMs, 0.0);
        before.push_back(std::move(b));
    }
    // Not inside the view's update that cancelled the gesture: the editor's
    // answer rebuilds the view.
    guardedTimelineCall("putBackLiveTrims", [&] {
        async::Scheduler::current().post([this, weak = std::weak_ptr<int>(lifetime), before = std::move(before)] {
            // The task runs later, when this object may be gone. The weak pointer has to be tested
            // first, since current is itself a member.
            if (weak.expired() || current == nullptr)
                return;
            const auto& callbacks = view().callbacks;
            if (! callbacks.onTrimClipLive)
                return;
            // Clips are matched by identity, as their positions may have changed since the
            // gesture. A clip no longer in the list is passed over.
            for (const auto& b : before)
                for (std::size_t i = 0; i < view().clips.size(); ++i)
                    if (view().clips[i].get() == b.clip.get())
                    {
                        const auto index = static_cast<std::int64_t>(i);
                        guardedTimelineCall("onTrimClipLive", [&] {
                            startWithoutWaiting(callbacks.onTrimClipLive(index, b.trimStartMs, b.trimEndMs, b.startMs),
                                                "[AudioCanvasTimeline] onTrimClipLive");
                        });
                        break;
                    }
        });
    });
}

void TimelineClipGestures::commitCancelledStretch() noexcept
{
    // The live stretch is already in the editor's clip; uncommitted it would
    // stay there unheard by the engine and named by no undo step. It ends as
    // a release would have ended it, for the clip wherever the list put it.
    if (! stretchClip.has_value() || ! stretchLiveLengthMs.has_value() || ! stretchOriginLengthMs.has_value()
        || *stretchLiveLengthMs == *stretchOriginLengthMs || current == nullptr)
        return;
    guardedTimelineCall("commitCancelledStretch", [&] {
        // Captures the clip object and not its position, which is looked up when the task runs. If
        // the clip has left the list by then, nothing is committed.
        async::Scheduler::current().post([this, weak = std::weak_ptr<int>(lifetime), clip = *stretchClip] {
            if (weak.expired() || current == nullptr)
                return;
            const auto& callbacks = view().callbacks;
            if (! callbacks.onStretchClipResizeCommitted)
                return;
            for (std::size_t i = 0; i < view().clips.size(); ++i)
                if (view().clips[i].get() == clip.get())
                {
                    const auto index = static_cast<std::int64_t>(i);
                    guardedTimelineCall("onStretchClipResizeCommitted", [&] {
                        startWithoutWaiting(callbacks.onStretchClipResizeCommitted(index), "[AudioCanvasTimeline] onStretchClipResizeCommitted");
                    });
                    return;
                }
        });
    });
}

// Sends the last live result of each clip rather than computing it again, so the commit matches
// what the editor already shows. It reads the snapshot and the live fields and must run before
// resetTrimInteractionState.
void TimelineClipGestures::commitTrim()
{
    const auto& callbacks = view().callbacks;
    if (! trimClipIndex.has_value() || ! callbacks.onTrimClipCommitted)
        return;
    const auto clip = *trimClipIndex;
    std::vector<std::int64_t> members;
    for (const auto& [i, unused] : trimGroupTrimStartMs)
        members.push_back(i);
    if (members.empty())
        members.push_back(clip);
    // Each clip of a group is a trim of its own for the editor to record.
    for (const auto i : members)
    {
        if (! validClip(i))
            continue;
        // The values from before the gesture go along with the new ones, since the live calls have
        // already changed the editor's clips.
        const double oldTrimStart = valueOr(trimGroupTrimStartMs, i, trimOriginTrimStartMs, 0.0);
        const double oldTrimEnd = valueOr(trimGroupTrimEndMs, i, trimOriginTrimEndMs, 0.0);
        const double oldStart = valueOr(trimGroupStartMs, i, trimOriginStartMs, 0.0);
        std::optional<TrimResult> result;
        // A handle pressed and released without a live result still commits the held clip, with
        // its starting values. Other members without a result are skipped below.
        if (const auto last = trimGroupLastResult.find(i); last != trimGroupLastResult.end())
            result = last->second;
        else if (i == clip && trimLiveTrimStartMs.has_value() && trimLiveTrimEndMs.has_value() && trimOriginTrimStartMs.has_value()
                 && trimOriginTrimEndMs.has_value() && trimOriginStartMs.has_value())
            result = TrimResult { *trimLiveTrimStartMs, *trimLiveTrimEndMs, trimLiveNewStartMs };
        if (! result.has_value())
            continue;
        // A clip back where the gesture found it is committed too: the
        // editor records the trim as a step whatever its values.
        guardedTimelineCall("onTrimClipCommitted", [&] {
            callbacks.onTrimClipCommitted(i, result->trimStartMs, result->trimEndMs, oldTrimStart, oldTrimEnd, oldStart,
                                          result->newStartMs);
        });
    }
}

void TimelineClipGestures::handleStretchUpdate(const ui::ScaleUpdateDetails& d)
{
    if (! allowProjectMutation() || ! stretchClipIndex.has_value() || ! stretchOriginLengthMs.has_value()
        || ! stretchOriginStartMs.has_value() || ! stretchOriginPointerX.has_value() || ! stretchLiveLengthMs.has_value()
        || ! validClip(*stretchClipIndex) || isMidiClip(*stretchClipIndex))
        return;
    // Measured from the press, like the trim, so S and N below stay the starting values throughout
    // the drag.
    const double dx = (d.localFocalPoint.x - *stretchOriginPointerX) / with.viewport.pixelsPerMs();
    const double S = *stretchOriginStartMs;
    const double N = *stretchOriginLengthMs;
    const auto& callbacks = view().callbacks;
    double length = N;
    try
    {
        if (gestureMode == "stretch-start")
        {
            // The end stays where it was.
            const double start = checkedClamp(quantizeMsForTimelineClipDrag(S + dx), 0.0, S + N - minimumStretchMs);
            // With S = 1000, N = 2000 and a start moved to 1300, the length becomes 3000 - 1300 =
            // 1700. The new start is sent along with it, since the clip has to move for its end to
            // stay.
            length = checkedClamp(S + N - start, minimumStretchMs, maximumStretchMs);
            callTimelineDescription("onStretchClipResize", callbacks.onStretchClipResize, *stretchClipIndex, length,
                                    std::optional<double>(start));
        }
        else
        {
            // Here the maximum bounds the end's time on the timeline, and the next line bounds the
            // length. The empty start in the call says the clip keeps its place.
            const double end = checkedClamp(quantizeMsForTimelineClipDrag(S + N + dx), S + minimumStretchMs, maximumStretchMs);
            length = checkedClamp(end - S, minimumStretchMs, maximumStretchMs);
            callTimelineDescription("onStretchClipResize", callbacks.onStretchClipResize, *stretchClipIndex, length,
                                    std::optional<double>());
        }
    }
    catch (const std::invalid_argument&)
    {
        return; // a clip too short or too far out to stretch from here
    }
    // Reached only when no bounds crossed, so a refused move leaves the live length of the last
    // accepted one.
    setState([&] { stretchLiveLengthMs = length; });
}

// Passes the position alone, because the length already went to the editor through
// onStretchClipResize. The caller has to await the task to know when the commit is done.
async::Task<> TimelineClipGestures::commitStretch()
{
    if (! stretchClipIndex.has_value() || ! stretchLiveLengthMs.has_value() || ! view().callbacks.onStretchClipResizeCommitted)
        co_return;
    co_await view().callbacks.onStretchClipResizeCommitted(*stretchClipIndex);
}

} // namespace tramelo

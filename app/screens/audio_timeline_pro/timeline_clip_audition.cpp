// The clip audition and the instrument lane's region menu of the clip
// gestures member: a secondary press with Alt loops the clip under it from
// the pressed time and follows the pointer; on empty space of an instrument
// lane it opens the lane's region menu.
#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"

#include "app/core/start_without_waiting.h"
#include "app/screens/audio_timeline_pro/timeline_description_calls.h"
#include "app/screens/audio_timeline_pro/timeline_tools.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace tramelo
{
namespace
{
// Moves that change the audition by less than this send no seek.
constexpr double auditionSeekThresholdMs = 4.0;
} // namespace

bool TimelineClipGestures::canShowInstrumentLaneRegionMenuAt(Point p)
{
    // The menu's one action makes a MIDI region: without the editor's, no menu.
    if (current == nullptr || ! allowProjectMutation() || view().callbacks.onCreateMidiClipInInstrumentLane == nullptr)
        return false;
    const auto row = rowForLocalY(p.y);
    return row.has_value() && isInstrumentLane(*row) && ! getGestureClipIndexAt(p).has_value();
}

void TimelineClipGestures::showInstrumentLaneRegionMenuAt(Point p)
{
    if (! canShowInstrumentLaneRegionMenuAt(p))
        return;
    const auto row = *rowForLocalY(p.y);
    const double t = timeAtX(p.x);
    const double segmentStart = segmentStartMsForTap(t);
    const double segmentEnd = segmentStart + quantizeIntervalMs();
    const bool snap = with.tools.snapEnabled;
    setState([&] {
        resetTrimInteractionState();
        clearClipSelection();
        clearPastePopup();
        regionPopupVisible = true;
        regionPopupRow = row;
        regionPopupMs = snap ? segmentStart : t;
        regionPopupLocalPosition = p;
        if (snap)
        {
            pasteTargetRow = row;
            pasteTargetStartMs = segmentStart;
            pasteTargetEndMs = segmentEnd;
        }
        else
        {
            pasteTargetRow.reset();
            pasteTargetStartMs.reset();
            pasteTargetEndMs.reset();
        }
        clearPendingSelectionBox();
        clearSelectionBoxGestureState();
        // The press that opened the menu is no tap on the lane.
        swallowTapAfterRegionMenu = true;
    });
}

std::optional<double> TimelineClipGestures::clipPreviewStartMsAtLocal(std::int64_t clip, Point p) const
{
    const auto& c = view().callbacks;
    if (! validClip(clip) || ! c.clipStartMs || ! c.clipTimelineDurationMs)
        return std::nullopt;
    const auto& object = view().clips[static_cast<std::size_t>(clip)];
    const double start = c.clipStartMs(object);
    const double duration = c.clipTimelineDurationMs(object);
    if (! std::isfinite(start) || ! std::isfinite(duration) || ! (duration > 1.0))
        return std::nullopt;
    const double t = timeAtX(p.x);
    if (std::isnan(t))
        return std::nullopt;
    return std::clamp(t, start, start + std::max(1.0, duration - 1.0));
}

void TimelineClipGestures::startClipLoopPreviewAtLocal(int pointer, Point p)
{
    if (! view().callbacks.clipAuditionsOffered())
        return;
    const auto clip = clipIndexAt(p);
    if (! clip.has_value())
        return;
    const auto t = clipPreviewStartMsAtLocal(*clip, p);
    if (! t.has_value())
        return;
    setState([&] {
        loopPreviewPointer = pointer;
        loopPreviewClipIndex = *clip;
        loopPreviewStartMs = *t;
        loopPreviewLastMs = *t;
        clearPendingSelectionBox();
        clearClipSelection();
    });
    guardedTimelineCall("onStartClipLoopPreview", [&] {
        startWithoutWaiting(view().callbacks.onStartClipLoopPreview(*clip, *t), "[AudioCanvasTimeline] onStartClipLoopPreview");
    });
}

void TimelineClipGestures::seekClipLoopPreviewAtLocal(const ui::PointerEvent& e)
{
    if (! loopPreviewClipIndex.has_value())
        return;
    const auto clip = *loopPreviewClipIndex;
    const auto t = clipPreviewStartMsAtLocal(clip, e.localPosition);
    if (! t.has_value() || (loopPreviewLastMs.has_value() && std::abs(*t - *loopPreviewLastMs) < auditionSeekThresholdMs))
        return;
    setState([&] {
        loopPreviewStartMs = *t;
        loopPreviewLastMs = *t;
    });
    callTimelineDescription("onSeekClipLoopPreview", view().callbacks.onSeekClipLoopPreview, clip, *t);
}

std::optional<std::int64_t> TimelineClipGestures::placeNowOfClip(const AudioCanvasTimeline& previous, std::int64_t was) const
{
    const auto* clip = was >= 0 && was < static_cast<std::int64_t>(previous.clips.size())
                           ? previous.clips[static_cast<std::size_t>(was)].get()
                           : nullptr;
    const auto& clips = view().clips;
    const auto found = std::find_if(clips.begin(), clips.end(), [clip](const auto& c) { return clip != nullptr && c.get() == clip; });
    if (found == clips.end())
        return std::nullopt;
    return static_cast<std::int64_t>(found - clips.begin());
}

void TimelineClipGestures::followClipPreviewsAfterClipTopologyChange(const AudioCanvasTimeline& previous)
{
    followCutPreviewAfterClipChange(previous);
    followClipLoopPreviewAfterClipTopologyChange(previous);
}

void TimelineClipGestures::followClipLoopPreviewAfterClipTopologyChange(const AudioCanvasTimeline& previous)
{
    if (! loopPreviewClipIndex.has_value())
        return;
    // A removal or an insertion puts another clip at the audition's place:
    // its seeks and its highlight would go to that clip.
    if (const auto now = placeNowOfClip(previous, *loopPreviewClipIndex))
    {
        loopPreviewClipIndex = *now;
        const auto& clips = view().clips;
        // A clip brought back or pasted meanwhile would sound along with the
        // audition, which silenced only the clips there at its start.
        std::unordered_set<const AudioTrack*> before;
        for (const auto& c : previous.clips)
            before.insert(c.get());
        const auto joined = std::any_of(clips.begin(), clips.end(), [&before](const auto& c) { return ! before.contains(c.get()); });
        if (joined)
            callTimelineDescription("onClipLoopPreviewClipsJoined", view().callbacks.onClipLoopPreviewClipsJoined);
        return;
    }
    // The clip went: nothing is left to audition. The pointer stays the
    // audition's, so its moves start no other gesture; the stop its release
    // sends finds no preview running. The build after the update shows it.
    forgetClipLoopPreview();
    callTimelineDescription("onStopClipLoopPreview", view().callbacks.onStopClipLoopPreview);
}

void TimelineClipGestures::forgetClipLoopPreview()
{
    loopPreviewClipIndex.reset();
    loopPreviewStartMs.reset();
    loopPreviewLastMs.reset();
}

void TimelineClipGestures::stopClipLoopPreview()
{
    if (! loopPreviewPointer.has_value() && ! loopPreviewClipIndex.has_value())
        return;
    setState([&] {
        loopPreviewPointer.reset();
        forgetClipLoopPreview();
    });
    if (current != nullptr)
        callTimelineDescription("onStopClipLoopPreview", view().callbacks.onStopClipLoopPreview);
}

} // namespace tramelo

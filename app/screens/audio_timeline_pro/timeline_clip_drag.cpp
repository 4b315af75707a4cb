// The clip drag of the clip gestures member: the drag's begin and update for
// one clip or a selection, its snapping and time-axis lock, the auto-scroll
// near the viewport's edges, the commit through the view's move callbacks,
// the end of a scale gesture after its commit, and the topology cancel.
#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"

#include "app/core/debug_log.h"
#include "app/core/start_without_waiting.h"
#include "app/screens/audio_timeline_pro/timeline_description_calls.h"
#include "app/screens/audio_timeline_pro/timeline_row_geometry.h"
#include "app/screens/audio_timeline_pro/timeline_tools.h"
#include "app/screens/audio_timeline_pro/timeline_viewport.h"
#include "embedding/async/error_hook.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <string>

namespace tramelo
{
namespace
{
constexpr std::chrono::milliseconds dragScrollInterval { 16 };
constexpr double dragScrollBand = 36.0;
constexpr double dragScrollMaxStepPx = 12.0;

// How far to scroll for a point against the band inside each edge: up to the
// full step once the point is a band's depth past the edge's band.
double edgeStep(double p, double low, double high) noexcept
{
    if (p < low)
        return -dragScrollMaxStepPx * std::min(1.0, (low - p) / dragScrollBand);
    if (p > high)
        return dragScrollMaxStepPx * std::min(1.0, (p - high) / dragScrollBand);
    return 0.0;
}
} // namespace

bool TimelineClipGestures::timelineClipDragSnapEnabled() const
{
    if (! with.tools.snapEnabled)
        return false;
    // A touch drag always snaps; a desktop drag unless Alt is held now.
    return ! desktopPrimaryPointer.has_value() || ! ui::heldModifiers().alt;
}

double TimelineClipGestures::quantizeMsForTimelineClipDrag(double timeMs) const
{
    return timelineClipDragSnapEnabled() ? quantizeMs(timeMs) : timeMs;
}

bool TimelineClipGestures::timelineClipDragXAxisLockPressed()
{
    return ui::heldModifiers().control;
}

bool TimelineClipGestures::rowAllowsClip(std::int64_t row, std::int64_t clip) const
{
    if (! validClip(clip) || ! timeline_calls::validRow(view(), row))
        return false;
    return isInstrumentLane(row) == isMidiClip(clip);
}

void TimelineClipGestures::beginClipDrag()
{
    clearPendingClipDrag();
    gestureActive = true;
    gestureMode = "drag";
    selectedClipPopupMs.reset();
    dragDeltaMs = 0.0;
    dragRowDelta = 0;
    dragXAxisLocked = false;
    groupDragStartMsByClip.clear();
    groupDragRowByClip.clear();
    if (! dragClipIndex.has_value() || ! validClip(*dragClipIndex) || ! view().callbacks.clipStartMs)
        return;
    const auto group = activeSelectedClipIndices();
    if (group.size() < 2 || std::find(group.begin(), group.end(), *dragClipIndex) == group.end())
        return;
    for (const auto i : group)
    {
        const auto& clip = view().clips[static_cast<std::size_t>(i)];
        groupDragStartMsByClip[i] = view().callbacks.clipStartMs(clip);
        groupDragRowByClip[i] = clip->rowIndex;
    }
}

void TimelineClipGestures::handleDragUpdate(const ui::ScaleUpdateDetails& d)
{
    if (! allowProjectMutation() || selectionBoxActive || pendingSelectionBoxPointer.has_value() || ! dragClipIndex.has_value()
        || ! pendingClipDragOrigin.has_value())
        return;
    if (! validClip(*dragClipIndex))
        return setState([&] { cancelClipGestureAfterTopologyChange(); });

    if (! dragScrollOriginMs.has_value())
        dragScrollOriginMs = panStartScrollMs.value_or(with.viewport.scrollOffsetMs());
    dragScrollFocalPoint = d.focalPoint;
    if (! dragScrollTimer.has_value())
    {
        // A self-rearming turn: each tick posts the next before it runs its step.
        struct Ticker
        {
            TimelineClipGestures* gestures;
            std::weak_ptr<int> weak;
            void operator()() const
            {
                if (weak.expired())
                    return;
                gestures->dragScrollTimer = async::Scheduler::current().postAfter(dragScrollInterval, *this);
                gestures->scrollDraggedClip();
            }
        };
        dragScrollTimer = async::Scheduler::current().postAfter(dragScrollInterval, Ticker { this, lifetime });
    }

    setState([&] {
        const bool locked = timelineClipDragXAxisLockPressed();
        dragXAxisLocked = locked;
        const double delta = locked ? 0.0
                                    : (d.focalPoint.x - pendingClipDragOrigin->x) / with.viewport.pixelsPerMs()
                                          + (with.viewport.scrollOffsetMs() - *dragScrollOriginMs);
        dragDeltaMs = delta;
        const auto clip = *dragClipIndex;
        const auto& object = view().clips[static_cast<std::size_t>(clip)];
        const auto active = activeSelectedClipIndices();
        const bool group = active.size() >= 2 && std::find(active.begin(), active.end(), clip) != active.end()
                        && ! groupDragStartMsByClip.empty() && ! groupDragRowByClip.empty();
        std::int64_t baseRow = object->rowIndex;
        double baseStart = view().callbacks.clipStartMs ? view().callbacks.clipStartMs(object) : 0.0;
        if (group)
        {
            if (const auto it = groupDragRowByClip.find(clip); it != groupDragRowByClip.end())
                baseRow = it->second;
            if (const auto it = groupDragStartMsByClip.find(clip); it != groupDragStartMsByClip.end())
                baseStart = it->second;
        }
        const auto rowCount = static_cast<std::int64_t>(view().rows.size());
        // Off the rows: above them (the gap under the master lane included) row 0, below them the last row.
        std::int64_t target = 0;
        if (const auto row = rowForLocalY(d.localFocalPoint.y))
            target = *row;
        else if (d.localFocalPoint.y >= with.geometry.rowTopForIndex(0))
            target = std::max<std::int64_t>(rowCount - 1, 0);
        dragRowDelta = target - baseRow;
        dragPreviewStartMs = draggedClipStartMs(baseStart, delta, locked);
        dragTargetRow = rowCount > 0 ? std::clamp<std::int64_t>(target, 0, rowCount - 1) : target;
    });
}

double TimelineClipGestures::draggedClipStartMs(double baseStartMs, double deltaMs, bool locked) const
{
    const double start = locked ? baseStartMs : quantizeMsForTimelineClipDrag(baseStartMs + deltaMs);
    return start < 0.0 ? 0.0 : start;
}

// A tempo change moves every clip to keep its beat, the held ones too, and
// the grid with them. The starts taken at the press and the last preview
// are of the old tempo: dropped from them, the clips would go back to their
// old milliseconds, off their beats and apart from the rest of the song.
void TimelineClipGestures::followDraggedClipsToTheirPlaces()
{
    if (gestureMode != "drag" || ! dragClipIndex.has_value() || ! validClip(*dragClipIndex) || ! view().callbacks.clipStartMs)
        return;
    const auto startOf = [this](std::int64_t clip) { return view().callbacks.clipStartMs(view().clips[static_cast<std::size_t>(clip)]); };
    for (auto& [clip, startMs] : groupDragStartMsByClip)
        if (validClip(clip))
            startMs = startOf(clip);
    if (! dragPreviewStartMs.has_value())
        return;
    const auto grouped = groupDragStartMsByClip.find(*dragClipIndex);
    const double baseStart = grouped != groupDragStartMsByClip.end() ? grouped->second : startOf(*dragClipIndex);
    dragPreviewStartMs = draggedClipStartMs(baseStart, dragDeltaMs, dragXAxisLocked);
}

void TimelineClipGestures::scrollDraggedClip()
{
    const auto rect = with.dragScroll.timelineViewportGlobalRect();
    if (! with.dragScroll.isMounted() || gestureMode != "drag" || ! dragScrollFocalPoint.has_value() || ! rect.has_value()
        || current == nullptr || ! allowProjectMutation())
        return stopClipDragScroll(false);
    const auto focal = *dragScrollFocalPoint;
    const double left = rect->getX() + with.dragScroll.headerWidth() + dragScrollBand;
    const double horizontal = timelineClipDragXAxisLockPressed() ? 0.0 : edgeStep(focal.x, left, rect->getRight() - dragScrollBand);
    const double vertical = edgeStep(focal.y, rect->getY() + dragScrollBand, rect->getBottom() - dragScrollBand);
    if (! with.dragScroll.scrollByPixels(horizontal, vertical))
        return;
    ui::ScaleUpdateDetails again;
    again.focalPoint = focal;
    again.localFocalPoint = with.dragScroll.globalToCanvasLocal(focal);
    again.pointerCount = 1;
    handleDragUpdate(again);
    with.dragScroll.publishHorizontalScrollbarState();
}

void TimelineClipGestures::stopClipDragScroll(bool scrub) noexcept
{
    // The transport is told again the time it shows once the view scrolled under it.
    if (scrub && current != nullptr && dragScrollOriginMs.has_value() && *dragScrollOriginMs != with.viewport.scrollOffsetMs()
        && ! view().isPlaying && ! view().isRecording)
        callTimelineDescription("onScrubTransport", view().callbacks.onScrubTransport, currentPlayheadMs());
    if (dragScrollTimer.has_value())
        async::Scheduler::current().cancelTimer(*std::exchange(dragScrollTimer, std::nullopt));
    dragScrollFocalPoint.reset();
    dragScrollOriginMs.reset();
}

async::Task<> TimelineClipGestures::commitClipDrag()
{
    const auto clip = *dragClipIndex;
    // A drag back where it began is still a drop: the editor records nothing
    // for a clip that lands within half a millisecond of its place.
    if (! validClip(clip) || ! view().callbacks.clipStartMs)
        co_return;
    const auto& callbacks = view().callbacks;
    const auto active = activeSelectedClipIndices();
    const bool group = active.size() >= 2 && std::find(active.begin(), active.end(), clip) != active.end()
                    && ! groupDragStartMsByClip.empty() && ! groupDragRowByClip.empty();
    if (group)
    {
        const auto rowCount = static_cast<std::int64_t>(view().rows.size());
        const bool snap = timelineClipDragSnapEnabled();
        std::vector<TimelineClipMoveRequest> moves;
        for (const auto i : active)
        {
            const auto start = groupDragStartMsByClip.find(i);
            const auto row = groupDragRowByClip.find(i);
            if (start == groupDragStartMsByClip.end() || row == groupDragRowByClip.end())
                continue;
            // Each clip snaps on its own; a locked drag keeps every start as it was, on the grid or not.
            double moved = start->second;
            if (! dragXAxisLocked)
                moved = snap ? quantizeMs(moved + dragDeltaMs) : moved + dragDeltaMs;
            const auto [newStart, newRow] = timelineGroupDragLanding(moved, row->second, dragRowDelta, rowCount);
            if (! rowAllowsClip(newRow, i))
                co_return; // one clip off its kind of row moves none
            moves.push_back({ i, newStart, newRow });
        }
        if (! moves.empty() && callbacks.onMoveClips)
            co_await callbacks.onMoveClips(moves);
        co_return;
    }
    if (! dragTargetRow.has_value() || ! dragPreviewStartMs.has_value() || ! rowAllowsClip(*dragTargetRow, clip))
        co_return;
    if (callbacks.onMoveClip)
        co_await callbacks.onMoveClip(clip, *dragPreviewStartMs, *dragTargetRow);
}

async::Task<> TimelineClipGestures::commitAndEndClipGesture()
{
    const std::weak_ptr<int> weak = lifetime;
    const std::string mode = gestureMode;
    std::exception_ptr failure;
    try
    {
        if (mode == "drag" && dragClipIndex.has_value())
            co_await commitClipDrag();
        else if (mode == "trim-start" || mode == "trim-end")
            commitTrim();
        else if (mode == "stretch-start" || mode == "stretch-end")
            co_await commitStretch();
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (failure != nullptr)
        debugPrint("[AudioCanvasTimeline] " + (mode.empty() ? std::string("gesture") : mode) + " commit failed: " + async::describeError(failure));
    // The gesture ends however its commit went; the editor reports its own failures.
    if (! weak.expired())
        setState([&] { endClipGesture(); });
}

void TimelineClipGestures::endClipGesture() noexcept
{
    clearPendingClipDrag();
    gestureActive = false;
    gestureMode.clear();
    dragClipIndex.reset();
    groupDragStartMsByClip.clear();
    groupDragRowByClip.clear();
    desktopPrimaryPointer.reset();
    dragXAxisLocked = false;
    resetTrimInteractionState();
    panStartScrollMs.reset();
    panStartPixelsPerMs.reset();
    dragDeltaMs = 0.0;
    dragRowDelta = 0;
}

void TimelineClipGestures::cancelClipGestureAfterTopologyChange() noexcept
{
    clearPendingClipTapState();
    // The live trims were written into the editor's clips; without a commit
    // they would stay there, unheard by the engine and named by no undo step.
    putBackLiveTrims();
    commitCancelledStretch();
    resetTrimInteractionState();
    // A paint stroke changes the clip list itself with every copy it lays;
    // only the pointer's release or cancel ends it.
    if (gestureMode != "paint")
    {
        gestureMode.clear();
        gestureActive = false;
    }
    groupDragStartMsByClip.clear();
    groupDragRowByClip.clear();
    dragDeltaMs = 0.0;
    dragRowDelta = 0;
    desktopPrimaryPointer.reset();
}

} // namespace tramelo

// The horizontal scrollbar's operations on the timeline's state: its
// metrics for the viewport, the published record, and the drags, edge
// resizes and jumps the editor's scrollbar forwards through the controller.
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"

#include "app/helpers/timeline/timeline_bar_navigation.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/screens/audio_timeline_pro/timeline_comments_control.h"
#include "app/screens/audio_timeline_pro/timeline_description_calls.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
using namespace timeline_calls;

// Collects one reading of the viewport for the timeline_scrollbar functions, which work on these
// plain values instead of the state. The same inputs later go into the published record, so the
// metrics and the record agree.
TimelineHorizontalScrollbarInputs AudioCanvasTimelineState::horizontalScrollbarInputs(double viewportWidth) const
{
    const auto in = viewportInputs();
    TimelineHorizontalScrollbarInputs s;
    s.viewportWidth = viewportWidth;
    s.pixelsPerMs = viewportState.pixelsPerMs();
    s.scrollOffsetMs = viewportState.scrollOffsetMs();
    s.leftDeadZoneMs = viewportState.leftDeadZoneMs(in);
    // Also while recording, when the scroll itself has no right limit.
    s.contentEndMs = std::max(in.maxDurationMs, TimelineViewport::barsAlwaysScrollable * timelineMsPerBar(in.tempoBpm, in.numerator, in.denominator));
    // Before the first description there are no insets to read, and the struct's defaults stand.
    if (current != nullptr)
    {
        s.trackLeftInset = current->scrollbarInsets.left;
        s.trackRightInset = current->scrollbarInsets.right;
    }
    return s;
}

// The result can be empty, so callers test it before they read the thumb's travel or position.
std::optional<TimelineHorizontalScrollbarMetrics> AudioCanvasTimelineState::horizontalScrollbarMetrics(double viewportWidth) const
{
    return timeline_scrollbar::metrics(horizontalScrollbarInputs(viewportWidth));
}

double AudioCanvasTimelineState::currentViewportWidth() const
{
    return TimelineViewport::viewportWidth(viewportInputs());
}

void AudioCanvasTimelineState::publishHorizontalScrollbarState()
{
    publishHorizontalScrollbarState(currentViewportWidth());
}

// The width is a parameter so that a caller that has already measured it publishes with the width
// its own metrics used.
void AudioCanvasTimelineState::publishHorizontalScrollbarState(double viewportWidth)
{
    auto* to = controller();
    if (to == nullptr)
        return;
    const auto in = horizontalScrollbarInputs(viewportWidth);
    const auto m = timeline_scrollbar::metrics(in);
    if (! m.has_value())
    {
        // An empty record replaces the last one; returning without it would leave the old thumb
        // published.
        to->setHorizontalScrollbarState({});
        return;
    }
    // The drag state goes into the record, so a change to scrollbarDrag shows only after another
    // publish. Beginning and ending a drag both publish last for this reason.
    to->setHorizontalScrollbarState(timeline_scrollbar::published(*m, in, headerWidth(), timeRulerHeight, scrollbarDrag));
}

void AudioCanvasTimelineState::dismissCommentDraft()
{
    if (current != nullptr && current->commentsController != nullptr)
        current->commentsController->dismissDraft();
}

void AudioCanvasTimelineState::beginHorizontalScrollbarDrag(double x)
{
    // A second press during a drag would replace the start zoom and anchor the running drag
    // measures from. A NaN position would end up in the anchor time.
    if (scrollbarDrag.dragging || std::isnan(x))
        return;
    const double w = currentViewportWidth();
    const auto [mode, anchorX] = timeline_scrollbar::modeForPress(horizontalScrollbarMetrics(w), x, w);
    scrollbarDrag.dragging = true;
    scrollbarDrag.mode = mode;
    scrollbarDrag.deltaX = 0.0;
    scrollbarDrag.startPixelsPerMs = viewportState.pixelsPerMs();
    scrollbarDrag.anchorX = anchorX;
    // The time under the anchor, kept for edge resizes. With a scroll offset of 2000 ms, an anchor
    // at 100 px and 0.05 px per ms, it is 2000 + 100 / 0.05 = 4000 ms.
    scrollbarDrag.anchorMs = viewportState.scrollOffsetMs() + anchorX / viewportState.pixelsPerMs();
    viewportState.setScrollbarDragging(true);
    host.rebuildTimeline();
    publishHorizontalScrollbarState(w);
}

void AudioCanvasTimelineState::dragHorizontalScrollbarByDelta(double dx)
{
    // Checked before the resize branch, because one NaN or infinite step added to deltaX would
    // spoil every later step of that drag.
    if (! std::isfinite(dx))
        return;
    // The mode is an optional: with no drag begun it equals neither edge, and the step falls
    // through to plain scrolling.
    if (scrollbarDrag.mode == TimelineScrollbarDragMode::resizeStart || scrollbarDrag.mode == TimelineScrollbarDragMode::resizeEnd)
    {
        resizeHorizontalScrollbarByDelta(dx);
        return;
    }
    // Also without a begun drag: the accessibility steps scroll this way.
    const double w = currentViewportWidth();
    dismissCommentDraft();
    const auto m = horizontalScrollbarMetrics(w);
    // Written as a negated comparison so that a NaN travel is turned away along with zero and
    // negative ones.
    if (! m.has_value() || ! (m->thumbTravel > 0.0))
        return;
    setScrollOffsetFromHorizontalScrollbar(timeline_scrollbar::scrollForThumbDrag(*m, viewportState.scrollOffsetMs(), dx), w);
}

// Zooms by the total travel since the press, applied to the zoom at the press, so rounding does
// not build up from step to step.
void AudioCanvasTimelineState::resizeHorizontalScrollbarByDelta(double dx)
{
    scrollbarDrag.deltaX += dx;
    // Moving either edge inwards counts as positive. After steps of 10 and 20 px the start edge
    // gives a travel of 30, the end edge -30.
    const double travel = scrollbarDrag.mode == TimelineScrollbarDragMode::resizeStart ? scrollbarDrag.deltaX : -scrollbarDrag.deltaX;
    const auto zoom = timeline_scrollbar::resizedPixelsPerMs(scrollbarDrag.startPixelsPerMs, travel);
    // A change too small to matter is skipped, but deltaX has already taken the step, so slow
    // movements still add up to a zoom.
    if (! zoom.has_value() || std::abs(*zoom - viewportState.pixelsPerMs()) < timeline_scrollbar::unchangedZoom)
        return;
    // Read before the zoom changes: the adaptive grid's divisions are compared with this value
    // afterwards.
    const auto divisionsBefore = effectiveQuantizeDivisionsPerBar();
    viewportState.setPixelsPerMs(*zoom);
    // Needs the new zoom set just above. An anchor of 4000 ms at 100 px, zoomed to 0.1 px per ms,
    // asks for an offset of 4000 - 100 / 0.1 = 3000 ms, which keeps that time at 100 px.
    viewportState.setScrollOffsetMs(scrollbarDrag.anchorMs - scrollbarDrag.anchorX / viewportState.pixelsPerMs(), viewportInputs());
    const bool gridChanged = toolState.gridMode == TimelineGridMode::adaptive && effectiveQuantizeDivisionsPerBar() != divisionsBefore;
    if (gridChanged)
        refreshQuantizedPreviews();
    host.rebuildTimeline();
    if (gridChanged)
        publishTopControlsState();
    publishHorizontalScrollbarState();
    // Called last, when the zoom, the rebuild and the published record are already in place.
    if (current != nullptr)
        callTimelineDescription("onTimelineZoomed", current->callbacks.onTimelineZoomed);
}

void AudioCanvasTimelineState::endHorizontalScrollbarDrag()
{
    if (! scrollbarDrag.dragging)
        return;
    scrollbarDrag.dragging = false;
    // Without this reset, a later step with no drag begun would still resize instead of scrolling.
    // The start zoom and anchor may stay, as the next press overwrites them.
    scrollbarDrag.mode.reset();
    scrollbarDrag.deltaX = 0.0;
    viewportState.setScrollbarDragging(false);
    host.rebuildTimeline();
    publishHorizontalScrollbarState();
}

void AudioCanvasTimelineState::jumpHorizontalScrollbarToLocalX(double localX)
{
    const double w = currentViewportWidth();
    // Comes before the checks, so a jump closes an open comment draft even when there is nothing
    // to scroll.
    dismissCommentDraft();
    const auto m = horizontalScrollbarMetrics(w);
    if (! m.has_value() || ! (m->thumbTravel > 0.0) || std::isnan(localX))
        return;
    setScrollOffsetFromHorizontalScrollbar(timeline_scrollbar::scrollForJump(*m, localX), w);
}

} // namespace tramelo

/*
 * Keeps the timeline's scroll position within its limits and moves it after the playhead. Scroll
 * changes pass through clampScroll, whose limits depend on zoom, layout, tempo and project length.
 * A follow step first compares the scroll with the baselines of the previous step to detect a move
 * by hand, then scrolls unless the user has taken over, and records new baselines last. That order
 * matters: recording earlier would hide the user's scroll, and not recording would make follow's
 * own move look like one.
 */
#include "app/screens/audio_timeline_pro/timeline_viewport.h"

#include "app/helpers/timeline/timeline_bar_navigation.h"
#include "embedding/common/checked_clamp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tramelo
{

void TimelineViewport::setPixelsPerMs(double next) noexcept
{
    // NaN is dropped here because no comparison could bring it into range.
    if (! std::isnan(next))
        zoom = checkedClamp(next, minimumPixelsPerMs, maximumPixelsPerMs);
}

bool TimelineViewport::zoomUsable() const noexcept
{
    return std::isfinite(zoom) && zoom > 0.0;
}

double TimelineViewport::viewportWidthForTimelineWidth(double width, double headerWidth) noexcept
{
    const double w = width - headerWidth;
    return std::isfinite(w) ? std::max(w, 0.0) : 0.0;
}

double TimelineViewport::viewportWidth(const TimelineViewportInputs& in) noexcept
{
    return viewportWidthForTimelineWidth(in.timelineWidth, in.headerWidth);
}

double TimelineViewport::centrePlayheadPx(double timelineWidth, double headerWidth) noexcept
{
    // Half the width is measured from the view's left edge, but canvas x starts after the header:
    // 1000 wide with a 144 header gives 500 - 144 = 356.
    return timelineWidth / 2.0 - headerWidth;
}

double TimelineViewport::leftDeadZoneMs(const TimelineViewportInputs& in) const noexcept
{
    const double px = centrePlayheadPx(in.timelineWidth, in.headerWidth);
    // The scroll may go this far below zero, so that time 0 can sit under the middle of the view:
    // 356 px at 0.1 px per ms are 3560 ms. A header wider than half the view leaves no dead zone.
    return std::isfinite(px) ? std::max(px, 0.0) / zoom : 0.0;
}

void TimelineViewport::clampScroll(const TimelineViewportInputs& in) noexcept
{
    const double lower = -leftDeadZoneMs(in);
    // While recording there is practically no right limit, since the take keeps growing.
    double upper = std::numeric_limits<double>::max();
    if (! in.isRecording)
    {
        // A short project still scrolls over 128 bars. With bars of 2000 ms that is 256000 ms; a
        // canvas 856 px wide at 0.1 px per ms shows 8560 ms, so the scroll ends at 247440.
        const double length = std::max(in.maxDurationMs, barsAlwaysScrollable * timelineMsPerBar(in.tempoBpm, in.numerator, in.denominator));
        upper = length - viewportWidth(in) / zoom;
    }
    // Crossed or unusable bounds rest the view at its left limit.
    scrollMs = std::isfinite(upper) && upper > lower ? checkedClamp(scrollMs, lower, upper) : lower;
}

void TimelineViewport::setScrollOffsetMs(double ms, const TimelineViewportInputs& in) noexcept
{
    scrollMs = ms;
    clampScroll(in);
}

void TimelineViewport::clampWhenBoundsChange(const TimelineViewportInputs& in) noexcept
{
    const Bounds now { in.timelineWidth, in.headerWidth, in.tempoBpm, in.maxDurationMs, in.numerator, in.denominator };
    // The first call has nothing to compare with and only stores the bounds. Zoom is not among
    // them, so a zoom alone does not clamp here.
    const bool changed = lastBounds.has_value() && ! (*lastBounds == now);
    lastBounds = now;
    if (! changed || in.isRecording)
        return;
    const double before = scrollMs;
    clampScroll(in);
    // Not the user's scroll: follow's baseline moves with the view, so a
    // hand scroll since the last step still shows and this one never does.
    if (followBaselineScrollMs.has_value())
        *followBaselineScrollMs += scrollMs - before;
}

std::optional<double> TimelineViewport::playheadVisibleTarget(const TimelineViewportInputs& in) const noexcept
{
    const double w = viewportWidth(in);
    if (! (w > 0.0) || ! zoomUsable() || ! std::isfinite(in.playheadMs))
        return std::nullopt;
    const double span = w / zoom;
    const double margin = pageFollowMargin * span;
    const double p = in.playheadMs;
    if (p >= scrollMs + margin && p <= scrollMs + span - margin)
        return std::nullopt;
    // The target is not clamped. With a span of 8560 ms the margin is 684.8, so a playhead at
    // 10000 and a scroll of 0 give 10000 + 684.8 - 8560 = 2124.8.
    return p < scrollMs + margin ? p - margin : p + margin - span;
}

void TimelineViewport::resetFollow() noexcept
{
    userScrolled = false;
    followBaselineScrollMs.reset();
    followBaselinePixelsPerMs.reset();
}

void TimelineViewport::detectFollowUserScroll(const TimelineViewportInputs& in) noexcept
{
    // A zoom alone never counts as the user moving the view.
    if (followBaselineScrollMs.has_value() && followBaselinePixelsPerMs.has_value() && *followBaselinePixelsPerMs == zoom
        && std::abs(scrollMs - *followBaselineScrollMs) > followHysteresisMs)
    {
        userScrolled = true;
        return;
    }
    // A pan or scrollbar drag in progress counts even before it has moved the view.
    if (in.panGestureActive || scrollbarDragging)
        userScrolled = true;
}

void TimelineViewport::recordFollowBaselines() noexcept
{
    followBaselineScrollMs = scrollMs;
    followBaselinePixelsPerMs = zoom;
}

bool TimelineViewport::applyFollowScroll(double target, const TimelineViewportInputs& in) noexcept
{
    if (! std::isfinite(target))
        return false;
    // The move is measured after clamping, so a target beyond a limit the view already rests on
    // reports no move. Steps of 0.5 ms or less are undone to spare the caller a rebuild.
    const double previous = scrollMs;
    setScrollOffsetMs(target, in);
    const double moved = std::abs(scrollMs - previous);
    if (moved > followHysteresisMs || std::isnan(moved))
        return true;
    scrollMs = previous;
    return false;
}

bool TimelineViewport::applyPageFollow(const TimelineViewportInputs& in) noexcept
{
    const double w = viewportWidth(in);
    if (! pageFollowActive(in) || ! zoomUsable() || ! (w > 0.0) || ! std::isfinite(in.playheadMs))
        return false;
    // Has to run before the baselines are recorded and before the test below, which may clear the
    // flag it sets.
    detectFollowUserScroll(in);
    const double p = in.playheadMs;
    bool moved = false;
    // Page follow re-arms whenever the playhead is on screen.
    if (p >= scrollMs && p <= scrollMs + w / zoom)
        userScrolled = false;
    else if (! userScrolled)
        moved = applyFollowScroll(p - pageFollowMargin * w / zoom, in);
    recordFollowBaselines();
    return moved;
}

bool TimelineViewport::applyContinuousFollow(const TimelineViewportInputs& in) noexcept
{
    const double w = viewportWidth(in);
    if (! continuousFollowActive(in) || ! zoomUsable() || ! (w > 0.0))
        return false;
    detectFollowUserScroll(in);
    bool moved = false;
    if (! userScrolled && std::isfinite(in.playheadMs))
    {
        // Puts the playhead 42 % into the canvas: with a span of 8560 ms and the playhead at
        // 10000, the target is 10000 - 3595.2 = 6404.8. Unlike page follow, this step does not
        // clear userScrolled; that takes resetFollow.
        const double target = in.playheadMs - continuousFollowAnchor * w / zoom;
        if (std::isfinite(target))
        {
            const double previous = scrollMs;
            setScrollOffsetMs(target, in);
            if (std::abs(scrollMs - previous) <= followHysteresisMs)
                scrollMs = previous;
            else
                moved = true;
        }
    }
    recordFollowBaselines();
    return moved;
}

bool TimelineViewport::snapContinuousFollow(const TimelineViewportInputs& in) noexcept
{
    // Dropping the baselines makes the step forget an earlier hand scroll, though a pan or
    // scrollbar drag still under way suspends follow again at once.
    resetFollow();
    return applyContinuousFollow(in);
}

double TimelineViewport::syncPlaybackViewport(const TimelineViewportInputs& in, double playheadPxBefore) noexcept
{
    // Runs first because the playhead's x depends on the scroll it may change. When follow is off
    // or suspended, the caller's x is returned as it came.
    applyContinuousFollow(in);
    return continuousFollowActive(in) && ! userScrolled ? playheadPx(in) : playheadPxBefore;
}

} // namespace tramelo

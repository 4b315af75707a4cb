/*
 * Turns viewport width, zoom, scroll and content length into thumb geometry, and turns pointer
 * movement on the thumb back into scroll or zoom. metrics comes first: its result feeds the press
 * test, the two scroll conversions and the published record, and an empty result means there is no
 * usable bar. The functions keep no state, so the caller holds the drag and passes in its start
 * values.
 */
#include "app/screens/audio_timeline_pro/timeline_horizontal_scrollbar.h"

#include "app/screens/audio_timeline_pro/timeline_viewport.h"
#include "embedding/common/checked_clamp.h"

#include <algorithm>
#include <cmath>

namespace tramelo::timeline_scrollbar
{

double minThumbWidthForZoom(double pixelsPerMs) noexcept
{
    // Halfway, at 0.285 px/ms, the clamped share is 0.5 and the width 54 px.
    return 72.0 - 36.0 * checkedClamp((pixelsPerMs - 0.12) / 0.33, 0.0, 1.0);
}

std::optional<TimelineHorizontalScrollbarMetrics> metrics(const TimelineHorizontalScrollbarInputs& in) noexcept
{
    const double w = in.viewportWidth;
    const double zoom = in.pixelsPerMs;
    if (! std::isfinite(w) || ! (w > 0.0) || ! std::isfinite(zoom) || ! (zoom > 0.0))
        return std::nullopt;
    TimelineHorizontalScrollbarMetrics m;
    m.minScrollMs = -in.leftDeadZoneMs;
    const double maxScrollMs = in.contentEndMs - w / zoom;
    // Content shorter than the viewport gives a range of 0, never a negative one.
    m.scrollRangeMs = std::max(std::max(maxScrollMs, m.minScrollMs) - m.minScrollMs, 0.0);
    const double span = w / zoom;
    const double total = span + m.scrollRangeMs;
    // A NaN contentEndMs survives the max calls above and is caught here through total.
    if (! std::isfinite(total) || ! (total > 0.0) || ! std::isfinite(m.minScrollMs))
        return std::nullopt;
    const double left = std::isfinite(in.trackLeftInset) ? in.trackLeftInset : 0.0;
    const double right = std::isfinite(in.trackRightInset) ? in.trackRightInset : 0.0;
    const double track = std::max(w - left - right, 0.0);
    if (! (track > 0.0))
        return std::nullopt;
    // On a track narrower than the minimum thumb the lower bound shrinks to the track, so the
    // clamp below keeps ordered bounds.
    const double minThumb = std::min(minThumbWidthForZoom(zoom), track);
    m.trackLeft = left;
    // Example: 1000 px at 0.1 px/ms shows 10000 ms; with 30000 ms of scroll range the thumb takes
    // a quarter of the track.
    m.thumbWidth = checkedClamp(span / total * track, minThumb, track);
    m.thumbTravel = std::max(track - m.thumbWidth, 0.0);
    const double scroll = std::isfinite(in.scrollOffsetMs) ? in.scrollOffsetMs : m.minScrollMs;
    m.thumbLeft = left;
    if (m.thumbTravel > 0.0 && m.scrollRangeMs > 0.0)
        m.thumbLeft += checkedClamp((scroll - m.minScrollMs) / m.scrollRangeMs * m.thumbTravel, 0.0, m.thumbTravel);
    return m;
}

std::pair<TimelineScrollbarDragMode, double> modeForPress(const std::optional<TimelineHorizontalScrollbarMetrics>& m, double x,
                                                          double viewportWidth) noexcept
{
    const double w = std::isfinite(viewportWidth) ? std::max(viewportWidth, 0.0) : 0.0;
    std::pair result { TimelineScrollbarDragMode::scroll, checkedClamp(x, 0.0, w) };
    if (! m.has_value() || ! (x >= m->thumbLeft && x <= m->thumbLeft + m->thumbWidth))
        return result;
    // Half the thumb at most, so on a small thumb the start zone cannot reach past the middle.
    const double zone = std::min(m->thumbWidth / 2.0, thumbHandleZone);
    const double right = m->thumbLeft + m->thumbWidth;
    // An edge drag is anchored at the opposite edge: a thumb from 200 to 300 pressed at 205
    // returns 300.
    if (x - m->thumbLeft <= zone)
        return { TimelineScrollbarDragMode::resizeStart, right };
    if (right - x <= zone)
        return { TimelineScrollbarDragMode::resizeEnd, m->thumbLeft };
    return result;
}

std::optional<double> resizedPixelsPerMs(double startPixelsPerMs, double signedTravel) noexcept
{
    // NaN would pass a plain clamp and poison every later time <-> x.
    const double zoom = startPixelsPerMs * std::exp(zoomPerPixel * signedTravel);
    // An infinite zoom from a very long travel is not refused here; it goes on to the clamp.
    if (std::isnan(zoom) || ! std::isfinite(startPixelsPerMs) || ! std::isfinite(signedTravel))
        return std::nullopt;
    return checkedClamp(zoom, TimelineViewport::minimumPixelsPerMs, TimelineViewport::maximumPixelsPerMs);
}

double scrollForThumbDrag(const TimelineHorizontalScrollbarMetrics& m, double scrollOffsetMs, double dx) noexcept
{
    // Needs thumbTravel above 0. With 700 px of travel over 35000 ms, a dx of 10 adds 500 ms; the
    // result is not clamped here.
    return scrollOffsetMs + dx / m.thumbTravel * m.scrollRangeMs;
}

double scrollForJump(const TimelineHorizontalScrollbarMetrics& m, double x) noexcept
{
    const double along = checkedClamp(x - m.trackLeft - m.thumbWidth / 2.0, 0.0, m.thumbTravel);
    return m.minScrollMs + along / m.thumbTravel * m.scrollRangeMs;
}

double laneHeightForRuler(double rulerHeight) noexcept
{
    // A ruler height of 30 gives 17.2096; the limits 10 and 22 take over for low and high rulers.
    return std::max(std::min(rulerHeight + 10.0 - 18.7904 - 2.0 - 2.0, 22.0), 10.0);
}

TimelineHorizontalScrollbarState published(const TimelineHorizontalScrollbarMetrics& m, const TimelineHorizontalScrollbarInputs& in,
                                           double headerWidth, double rulerHeight, const TimelineHorizontalScrollbarDrag& drag) noexcept
{
    TimelineHorizontalScrollbarState s;
    s.visible = true;
    s.left = headerWidth;
    s.viewportWidth = in.viewportWidth;
    s.thumbLeft = m.thumbLeft;
    s.thumbWidth = m.thumbWidth;
    s.thickness = publishedThickness;
    s.laneHeight = laneHeightForRuler(rulerHeight);
    s.gap = publishedGap;
    s.trackLeftInset = m.trackLeft;
    // The metrics do not carry the right inset, so its fallback to 0 is repeated here to match the
    // track they were computed from.
    s.trackRightInset = std::isfinite(in.trackRightInset) ? in.trackRightInset : 0.0;
    s.dragging = drag.dragging;
    s.resizingStart = drag.mode == TimelineScrollbarDragMode::resizeStart;
    s.resizingEnd = drag.mode == TimelineScrollbarDragMode::resizeEnd;
    return s;
}

} // namespace tramelo::timeline_scrollbar

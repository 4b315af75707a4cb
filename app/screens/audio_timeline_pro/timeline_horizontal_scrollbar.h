#pragma once

// The timeline's horizontal scrollbar in numbers: where the thumb stands for
// the viewport, the drag in progress, the zoom an edge drag gives and the
// record the editor draws from. Pure values: the timeline's state gathers
// the inputs from its viewport and description, nothing is cached.

#include "app/screens/audio_timeline_pro/timeline_horizontal_scrollbar_state.h"

#include <optional>
#include <utility>

namespace tramelo
{

struct TimelineHorizontalScrollbarMetrics
{
    double minScrollMs = 0.0;
    double scrollRangeMs = 0.0;
    double trackLeft = 0.0;
    double thumbLeft = 0.0; // track inset included
    double thumbWidth = 0.0;
    double thumbTravel = 0.0;
};

struct TimelineHorizontalScrollbarInputs
{
    double viewportWidth = 0.0;
    double pixelsPerMs = 0.1;
    double scrollOffsetMs = 0.0;
    double leftDeadZoneMs = 0.0;
    double contentEndMs = 0.0; // the project's length, at least 128 bars, also while recording
    double trackLeftInset = 0.0;
    double trackRightInset = 0.0;
};

enum class TimelineScrollbarDragMode
{
    scroll,
    resizeStart,
    resizeEnd,
};

// The drag in progress; the anchors stay after it ends.
struct TimelineHorizontalScrollbarDrag
{
    bool dragging = false;
    std::optional<TimelineScrollbarDragMode> mode;
    double deltaX = 0.0;
    double startPixelsPerMs = 0.1;
    double anchorX = 0.0;
    double anchorMs = 0.0;
};

namespace timeline_scrollbar
{
constexpr double thumbHandleZone = 14.0;
constexpr double publishedThickness = 10.0;
constexpr double publishedGap = 10.0;
// Edge travel per e-fold of zoom: 100 px multiply or divide it by about 1.82.
constexpr double zoomPerPixel = 0.006;
constexpr double unchangedZoom = 1e-6;

// 72 px at 0.12 px/ms and below, falling linearly to 36 px at 0.45 and above.
double minThumbWidthForZoom(double pixelsPerMs) noexcept;
// None unless the viewport, zoom, track and span are all usable.
std::optional<TimelineHorizontalScrollbarMetrics> metrics(const TimelineHorizontalScrollbarInputs& in) noexcept;
// The mode a press at lane x starts, with its anchor x; the start edge wins
// when both handle zones hold.
std::pair<TimelineScrollbarDragMode, double> modeForPress(const std::optional<TimelineHorizontalScrollbarMetrics>& m, double x,
                                                          double viewportWidth) noexcept;
// The zoom of an edge drag that travelled by the signed amount, clamped to
// the viewport's range; none when the start zoom or travel is not finite.
std::optional<double> resizedPixelsPerMs(double startPixelsPerMs, double signedTravel) noexcept;
// The scroll that puts the thumb at a drag of dx, or its centre under x.
double scrollForThumbDrag(const TimelineHorizontalScrollbarMetrics& m, double scrollOffsetMs, double dx) noexcept;
double scrollForJump(const TimelineHorizontalScrollbarMetrics& m, double x) noexcept;
// The lane height published for a ruler of the given height.
double laneHeightForRuler(double rulerHeight) noexcept;
TimelineHorizontalScrollbarState published(const TimelineHorizontalScrollbarMetrics& m, const TimelineHorizontalScrollbarInputs& in,
                                           double headerWidth, double rulerHeight, const TimelineHorizontalScrollbarDrag& drag) noexcept;
} // namespace timeline_scrollbar

} // namespace tramelo

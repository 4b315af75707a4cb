#pragma once

namespace tramelo
{

// The geometry of the horizontal scrollbar the editor draws over the
// timeline. The defaults are the hidden record: published before the metrics
// are known and again when the timeline goes away.
struct TimelineHorizontalScrollbarState
{
    bool visible = false;
    double left = 0.0;
    double viewportWidth = 0.0;
    double thumbLeft = 0.0;
    double thumbWidth = 0.0;
    double thickness = 12.0;
    double laneHeight = 22.0;
    double gap = 4.0;
    double trackLeftInset = 0.0;
    double trackRightInset = 16.0;
    bool dragging = false;
    bool resizingStart = false;
    bool resizingEnd = false;

    bool operator==(const TimelineHorizontalScrollbarState&) const = default;
};

} // namespace tramelo

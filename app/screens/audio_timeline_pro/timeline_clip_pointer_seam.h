#pragma once

namespace tramelo
{

// A pointer over the clip canvas, x from the canvas' left edge and y in the
// rows' content coordinates.
struct TimelineCanvasPointer
{
    double x = 0.0;
    double y = 0.0;
    int pointerId = 0;
    bool primaryButton = false;
    bool secondaryButton = false;
    bool alt = false;
    bool shift = false;
    bool command = false;
};

// Where the canvas hands its pointer events to the clip gestures. The steps
// take nothing yet: the gestures that answer them arrive with the clip tools.
struct TimelineClipPointerSeam
{
    void onTimelinePointerDown(const TimelineCanvasPointer&) {}
    void onTimelinePointerMove(const TimelineCanvasPointer&) {}
    void onTimelinePointerUp(const TimelineCanvasPointer&) {}
    void onTimelinePointerHover(const TimelineCanvasPointer&) {}
    void onTimelinePointerCancel(const TimelineCanvasPointer&) {}
};

} // namespace tramelo

#pragma once

#include <optional>

namespace tramelo
{

// Scroll, zoom and playhead follow of the timeline.
struct TimelineViewport
{
    double pixelsPerMs = 0.1;
    double scrollOffsetMs = 0.0;
    double verticalOffset = 0.0;
    bool followEngaged = false;
    std::optional<double> followBaselineScrollMs;
    std::optional<double> followBaselinePlayheadMs;
    bool scrollbarDragging = false;

    void resetFollow() noexcept
    {
        followEngaged = false;
        followBaselineScrollMs.reset();
        followBaselinePlayheadMs.reset();
    }
};

} // namespace tramelo

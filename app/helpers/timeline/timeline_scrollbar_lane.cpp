/*
 * Places the scrollbar lane by measuring its fixed height upwards from the bottom edge, y growing
 * downwards.
 */
#include "app/helpers/timeline/timeline_scrollbar_lane.h"

#include <cmath>

namespace tramelo
{

TimelineScrollbarLane resolveTimelineScrollbarLane(double bottom) noexcept
{
    const double b = std::isfinite(bottom) ? bottom : 0.0;
    return { b - TimelineScrollbarLane::laneHeight, TimelineScrollbarLane::laneHeight };
}

} // namespace tramelo

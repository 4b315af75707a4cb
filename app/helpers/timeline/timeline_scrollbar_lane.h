#pragma once

namespace tramelo
{

// The band in which the editor draws the timeline's horizontal scrollbar.
struct TimelineScrollbarLane
{
    static constexpr double laneHeight = 22.0;
    double top = 0.0;
    double height = laneHeight;

    bool operator==(const TimelineScrollbarLane&) const = default;
};

// The lane whose bottom edge is at the given y; a bottom that is not a
// finite number counts as 0.
TimelineScrollbarLane resolveTimelineScrollbarLane(double bottom) noexcept;

} // namespace tramelo

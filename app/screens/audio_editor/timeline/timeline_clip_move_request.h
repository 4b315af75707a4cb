#pragma once

#include <cstdint>

namespace tramelo
{

// One requested clip move, made by the timeline.
struct TimelineClipMoveRequest
{
    std::int64_t clipIndex = 0;
    double startMs = 0.0;
    std::int64_t rowIndex = 0;

    bool operator==(const TimelineClipMoveRequest&) const = default;
};

} // namespace tramelo

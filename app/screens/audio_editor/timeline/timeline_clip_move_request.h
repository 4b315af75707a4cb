#pragma once

#include <cstdint>
#include <optional>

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

// One clip's trim at the end of a trim gesture, with where it began.
struct TimelineClipTrimCommit
{
    std::int64_t clipIndex = 0;
    double trimStartMs = 0.0;
    double trimEndMs = 0.0;
    double trimStartBeforeMs = 0.0;
    double trimEndBeforeMs = 0.0;
    double clipStartBeforeMs = 0.0;
    std::optional<double> newStartMs;
};

} // namespace tramelo

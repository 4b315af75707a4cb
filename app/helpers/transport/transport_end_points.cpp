/*
 * Works out the millisecond at which playback ends and tests the playhead against it, with clip
 * ends folded in one at a time as a running maximum.
 */
#include "app/helpers/transport/transport_end_points.h"

#include "app/helpers/timeline/timeline_grid_rounding.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{

std::int64_t audioEditorTransportEndPoint(std::int64_t timelineEndMs, double tempo)
{
    // The tempo must be positive; 120 gives 500 ms a beat, so 256000 ms.
    const auto beats512 = static_cast<std::int64_t>(std::ceil(60000.0 / tempo * 512.0));
    return std::max(timelineEndMs, beats512);
}

bool audioEditorPlayheadAtOrPastTransportEnd(bool timelineHasClips, std::chrono::microseconds position,
                                             std::int64_t transportEndMs)
{
    if (! timelineHasClips || transportEndMs <= 0)
        return false;
    // With an end of 256000 ms this holds from 255992 ms on.
    return position >= std::chrono::milliseconds(transportEndMs) - std::chrono::milliseconds(8);
}

std::int64_t timelineEndOfClipExtent(std::int64_t currentEndMs, ClipExtentSeconds clip)
{
    if (! std::isfinite(clip.startSeconds) || ! std::isfinite(clip.lengthSeconds) || clip.lengthSeconds <= 0.0)
        return currentEndMs;
    // An end on a whole millisecond that the sum puts a hair above it is on it.
    const double endMs = clip.startSeconds * 1000.0 + clip.lengthSeconds * 1000.0;
    // The maximum makes clip order irrelevant and keeps a clip ending before 0 from lowering the
    // result.
    return std::max(currentEndMs, static_cast<std::int64_t>(wholeCountNear(endMs, WholeRounding::up)));
}

} // namespace tramelo

#pragma once

// Where playback ends: never before 512 beats at the project tempo, and
// "at the end" counts from 8 ms before it, so a start from there begins again.

#include <chrono>
#include <cstdint>

namespace tramelo
{

// The later of the timeline end and 512 beats at the tempo, in whole milliseconds.
std::int64_t audioEditorTransportEndPoint(std::int64_t timelineEndMs, double tempo);

bool audioEditorPlayheadAtOrPastTransportEnd(bool timelineHasClips, std::chrono::microseconds position,
                                             std::int64_t transportEndMs);

// The end of the last clip in whole milliseconds (rounded up), from clip
// starts and lengths in seconds; clips with a non-finite start, or a length
// that is not finite or not positive, are skipped. 0 without any.
struct ClipExtentSeconds
{
    double startSeconds = 0.0;
    double lengthSeconds = 0.0;
};
std::int64_t timelineEndOfClipExtent(std::int64_t currentEndMs, ClipExtentSeconds clip);

template <typename Range, typename Extent>
std::int64_t audioEditorTimelineEndPoint(const Range& clips, Extent extentOf)
{
    std::int64_t end = 0;
    for (const auto& clip : clips)
        end = timelineEndOfClipExtent(end, extentOf(clip));
    return end;
}

} // namespace tramelo

#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// One clip where the painter shows it this frame.
struct TimelineClipOverlapSpan
{
    int clipIndex = 0;
    int row = 0;
    double startMs = 0.0;
    double endMs = 0.0;
};

// "off", "cut", "linear", "equal_power" or "s_curve"; anything unknown,
// empty included, is "equal_power".
std::string normalizedClipOverlapMode(std::string_view mode);

// The clips of spans that overlap another span on their row by more than
// 0.5 ms; touching clips are not marked.
std::set<int> computeOverlapByClip(std::vector<TimelineClipOverlapSpan> spans);

} // namespace tramelo

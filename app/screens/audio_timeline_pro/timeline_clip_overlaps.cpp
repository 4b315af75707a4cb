#include "app/screens/audio_timeline_pro/timeline_clip_overlaps.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>

namespace tramelo
{

std::string normalizedClipOverlapMode(std::string_view mode)
{
    const auto first = mode.find_first_not_of(" \t\r\n");
    const auto last = mode.find_last_not_of(" \t\r\n");
    std::string text = first == std::string_view::npos ? std::string() : std::string(mode.substr(first, last - first + 1));
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::map<std::string, std::string, std::less<>> modes {
        { "none", "off" },           { "off", "off" },
        { "cut", "cut" },            { "linear", "linear" },
        { "linear_crossfade", "linear" }, { "linear-crossfade", "linear" },
        { "fade", "linear" },        { "x", "linear" },
        { "eqp", "equal_power" },    { "equal_power", "equal_power" },
        { "equal-power", "equal_power" }, { "equalpower", "equal_power" },
        { "crossfade", "equal_power" }, { "s_curve", "s_curve" },
        { "s-curve", "s_curve" },    { "scurve", "s_curve" },
    };
    const auto found = modes.find(text);
    return found == modes.end() ? "equal_power" : found->second;
}

std::set<int> computeOverlapByClip(std::vector<TimelineClipOverlapSpan> spans)
{
    std::set<int> overlapping;
    if (spans.size() < 2)
        return overlapping;
    std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
        return a.row != b.row ? a.row < b.row : a.startMs < b.startMs;
    });
    constexpr double tolerance = 0.5;
    for (std::size_t begin = 0; begin < spans.size();)
    {
        auto end = begin;
        while (end < spans.size() && spans[end].row == spans[begin].row)
            ++end;
        auto latestEnd = -std::numeric_limits<double>::infinity();
        int holder = -1;
        for (auto i = begin; i < end; ++i)
        {
            const auto& span = spans[i];
            if (holder >= 0 && span.startMs < latestEnd - tolerance)
            {
                overlapping.insert(span.clipIndex);
                overlapping.insert(holder);
            }
            if (span.endMs > latestEnd)
            {
                latestEnd = span.endMs;
                holder = span.clipIndex;
            }
        }
        begin = end;
    }
    return overlapping;
}

} // namespace tramelo

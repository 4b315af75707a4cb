/*
 * Finds where clips on one row overlap and shapes the curves drawn there. The spans go through
 * sortedByRowAndStart once, and the three compute functions then walk the sorted list row by row;
 * unsorted input would split rows and end scans too early. Conflict marks need only one running
 * end per row, while crossfade boxes and MIDI stacks look at each overlapping pair. The mode text
 * is normalized first, since the gain function compares it with exact names.
 */
#include "app/screens/audio_timeline_pro/timeline_clip_overlaps.h"
#include "app/core/text_units.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

namespace tramelo
{
namespace
{
// Overlaps of half a millisecond or less are rounding, not overlaps.
constexpr double tolerance = 0.5;

// Calls f(begin, end) for every row's run of spans, skipping rows with one.
template <typename F>
void forEachRow(const std::vector<TimelineClipOverlapSpan>& sorted, F&& f)
{
    for (std::size_t begin = 0; begin < sorted.size();)
    {
        auto end = begin + 1;
        // Only neighbours are compared, so a row must lie in one piece.
        while (end < sorted.size() && sorted[end].row == sorted[begin].row)
            ++end;
        if (end - begin >= 2)
            f(begin, end);
        begin = end;
    }
}

// Calls f(a, b) for every later span b that starts before a's end (less the
// tolerance); the scan stops at the first one that does not.
template <typename F>
void forEachOverlappingPair(const std::vector<TimelineClipOverlapSpan>& sorted, F&& f)
{
    // Stopping at the first miss is right because starts only grow along the row: no later span
    // can begin earlier.
    forEachRow(sorted, [&](std::size_t begin, std::size_t end) {
        for (auto a = begin; a < end; ++a)
            for (auto b = a + 1; b < end && sorted[b].startMs < sorted[a].endMs - tolerance; ++b)
                f(sorted[a], sorted[b]);
    });
}
} // namespace

// Trims, lowers the case and looks the text up: " Linear-Crossfade " becomes "linear". Blank text
// becomes empty, which is not in the table and so falls to "equal_power".
std::string normalizedClipOverlapMode(std::string_view mode)
{
    const auto first = mode.find_first_not_of(" \t\r\n");
    const auto last = mode.find_last_not_of(" \t\r\n");
    std::string text = first == std::string_view::npos ? std::string() : std::string(mode.substr(first, last - first + 1));
    text = lowerAscii(text);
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

std::vector<TimelineClipOverlapSpan> sortedByRowAndStart(std::vector<TimelineClipOverlapSpan> spans)
{
    // Stable, so clips with the same row and start keep the order they came in.
    std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
        return a.row != b.row ? a.row < b.row : a.startMs < b.startMs;
    });
    return spans;
}

// Compares each span with the one that reaches furthest so far, not just with its neighbour. For
// 0–100, 10–20 and 50–60, the third starts after the second ended but is still inside the first,
// so all three are marked.
std::set<int> computeOverlapByClip(const std::vector<TimelineClipOverlapSpan>& sorted)
{
    std::set<int> overlapping;
    forEachRow(sorted, [&](std::size_t begin, std::size_t end) {
        // Begins anew for each row, so a long clip does not mark clips on the next row.
        auto latestEnd = -std::numeric_limits<double>::infinity();
        int holder = -1;
        for (auto i = begin; i < end; ++i)
        {
            const auto& span = sorted[i];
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
    });
    return overlapping;
}

std::vector<TimelineCrossfadeVisual> computeCrossfadeVisuals(const std::vector<TimelineClipOverlapSpan>& sorted, const std::string& mode)
{
    std::vector<TimelineCrossfadeVisual> visuals;
    forEachOverlappingPair(sorted, [&](const TimelineClipOverlapSpan& a, const TimelineClipOverlapSpan& b) {
        const auto start = std::max(a.startMs, b.startMs);
        const auto end = std::min(a.endMs, b.endMs);
        // The pair scan looks only at the starts. A second clip from 10.0 to 10.3 inside a longer
        // one passes it, but its 0.3 ms overlap gets no box.
        if (end - start > tolerance)
            visuals.push_back({ a.row, start, end, mode });
    });
    return visuals;
}

std::set<int> computeMidiStackByClip(const std::vector<TimelineClipOverlapSpan>& sorted)
{
    std::set<int> stacked;
    forEachOverlappingPair(sorted, [&](const TimelineClipOverlapSpan& a, const TimelineClipOverlapSpan& b) {
        stacked.insert(a.clipIndex);
        stacked.insert(b.clipIndex);
    });
    return stacked;
}

double crossfadeShapedGain(const std::string& mode, double v)
{
    // A value that is not finite becomes 0, as clamp would let NaN through.
    v = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
    if (mode == "equal_power")
        return std::sin(v * std::numbers::pi / 2.0);
    // At v = 0.25 smoothstep gives 0.156 and the gain is about 0.24, against 0.38 for
    // "equal_power"; at 0.5 both give 0.71.
    if (mode == "s_curve")
        return std::sin(v * v * (3.0 - 2.0 * v) * std::numbers::pi / 2.0);
    return v;
}

// The fade-out is the fade-in mirrored in time, so the curves cross at the middle of the box: for
// "equal_power" at 71% of its height, for linear gain at 50%.
TimelineCrossfadeCurves crossfadeCurves(const std::string& mode, double left, double top, double right, double bottom)
{
    TimelineCrossfadeCurves curves;
    curves.fadeOut.reserve(TimelineCrossfadeCurves::pointCount);
    curves.fadeIn.reserve(TimelineCrossfadeCurves::pointCount);
    const auto height = bottom - top;
    for (int i = 0; i < TimelineCrossfadeCurves::pointCount; ++i)
    {
        // Divides by one less than the point count, so the 29 points span 28 steps and the last
        // lies exactly on the right edge.
        const auto u = static_cast<double>(i) / (TimelineCrossfadeCurves::pointCount - 1);
        const auto x = left + (right - left) * u;
        curves.fadeOut.push_back({ x, top + (1.0 - crossfadeShapedGain(mode, 1.0 - u)) * height });
        curves.fadeIn.push_back({ x, bottom - crossfadeShapedGain(mode, u) * height });
    }
    return curves;
}

} // namespace tramelo

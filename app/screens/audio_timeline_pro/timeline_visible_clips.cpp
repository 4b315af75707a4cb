/*
 * Collects the indices of the clips to show: those that touch the visible time window, widened by
 * a margin, row by row in layout order, then the gesture's clip and the selected ones wherever
 * they lie. Each index appears once, at the place where it was first added.
 */
#include "app/screens/audio_timeline_pro/timeline_visible_clips.h"

#include "app/screens/audio_timeline_pro/timeline_group_summaries.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{

std::vector<int> timelineVisibleClipIndices(const AudioCanvasTimeline& view, const TimelineClipIndex& clipIndex,
                                            const std::vector<TimelineVisibleRowLayout>& rows, const std::set<int>& hiddenRows, double scrollMs, double pixelsPerMs,
                                            double leftExtent, double width, std::optional<std::int64_t> gestureClipIndex,
                                            const std::vector<std::int64_t>& selectedClipIndices)
{
    constexpr double marginPx = 96.0;
    constexpr double recordingTailMs = 2000.0;
    std::vector<int> indices;
    // Returns before the gesture and selected clips are added, so an empty index or an unusable
    // zoom or scroll yields no clips at all.
    if (clipIndex.clipSpatialIndexByRow().empty() || ! (pixelsPerMs > 0.0) || ! std::isfinite(pixelsPerMs) || ! std::isfinite(scrollMs))
        return indices;
    const auto count = static_cast<std::int64_t>(view.clips.size());
    std::vector<bool> added(static_cast<std::size_t>(count));
    const auto add = [&](std::int64_t i) {
        // Drops indices outside the clip list as well as repeats.
        if (i >= 0 && i < count && ! added[static_cast<std::size_t>(i)])
        {
            added[static_cast<std::size_t>(i)] = true;
            indices.push_back(static_cast<int>(i));
        }
    };
    // With scroll 1000, 0.1 px per ms, a left extent of 144 and a width of 856, the window runs
    // from 1000 - 2400 = -1400 to 1000 + 9520 = 10520, or to 12520 while recording.
    const auto windowStart = scrollMs - (std::max(leftExtent, 0.0) + marginPx) / pixelsPerMs;
    const auto windowEnd = scrollMs + (std::max(width, 0.0) + marginPx) / pixelsPerMs
                           + (view.recordingActiveOrPending ? recordingTailMs : 0.0);
    const auto addRow = [&](int source) {
        const auto* row = clipIndex.rowIndex(source);
        if (row == nullptr)
            return;
        const auto& entries = row->entries();
        // Sorted by start: from the first that may reach the window (a
        // millisecond of slack for the rounding of end minus start) to the
        // first that starts after it.
        const auto reachFrom = windowStart - row->longestEntryMs() - 1.0;
        const auto begin = std::lower_bound(entries.begin(), entries.end(), reachFrom,
                                            [](const TimelineClipSpatialEntry& e, double time) { return e.startMs < time; });
        const auto end = std::upper_bound(begin, entries.end(), windowEnd,
                                          [](double time, const TimelineClipSpatialEntry& e) { return time < e.startMs; });
        for (auto e = begin; e != end; ++e)
            if (e->endMs >= windowStart)
                add(e->clipIndex);
    };
    // Also false when an extent is NaN; the gesture and selected clips are still added then.
    if (windowEnd >= windowStart)
    {
        const auto folded = foldedRowsByLeadRow(view.rows, hiddenRows);
        for (const auto& layout : rows)
        {
            addRow(layout.rowIndex);
            if (const auto found = folded.find(layout.rowIndex); found != folded.end())
                for (const auto hidden : found->second)
                    addRow(hidden);
        }
    }
    // Added regardless of the window, so a clip being dragged stays listed when it leaves the
    // view.
    if (gestureClipIndex.has_value())
        add(*gestureClipIndex);
    for (const auto i : selectedClipIndices)
        add(i);
    return indices;
}

} // namespace tramelo

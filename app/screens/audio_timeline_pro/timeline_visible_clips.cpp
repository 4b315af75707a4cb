#include "app/screens/audio_timeline_pro/timeline_visible_clips.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace tramelo
{

std::vector<int> timelineVisibleClipIndices(const AudioCanvasTimeline& view, const std::vector<TimelineVisibleRowLayout>& rows,
                                            double scrollMs, double pixelsPerMs, double leftExtent, double width,
                                            std::optional<std::int64_t> dragClipIndex,
                                            const std::vector<std::int64_t>& selectedClipIndices, std::int64_t primarySelectedClipIndex)
{
    constexpr double marginPx = 96.0;
    constexpr double recordingTailMs = 2000.0;
    std::vector<int> indices;
    std::unordered_set<int> added;
    const auto count = static_cast<int>(view.clips.size());
    const auto add = [&](std::int64_t i) {
        if (i >= 0 && i < count && added.insert(static_cast<int>(i)).second)
            indices.push_back(static_cast<int>(i));
    };
    const auto& start = view.callbacks.clipStartMs;
    const auto& duration = view.callbacks.clipTimelineDurationMs;
    if (std::isfinite(pixelsPerMs) && pixelsPerMs > 0.0 && std::isfinite(scrollMs) && start && duration)
    {
        const auto windowStart = scrollMs - (std::max(leftExtent, 0.0) + marginPx) / pixelsPerMs;
        const auto windowEnd = scrollMs + (std::max(width, 0.0) + marginPx) / pixelsPerMs
                               + (view.recordingActiveOrPending ? recordingTailMs : 0.0);
        // Until the rows keep an interval index of their clips, each laid-out
        // row filters the clip list: (start, clip) of the clips it holds.
        std::vector<std::vector<std::pair<double, int>>> byRow(view.rows.size());
        std::vector<bool> laidOut(view.rows.size(), false);
        for (const auto& layout : rows)
            if (layout.rowIndex >= 0 && static_cast<std::size_t>(layout.rowIndex) < laidOut.size())
                laidOut[static_cast<std::size_t>(layout.rowIndex)] = true;
        for (int i = 0; i < count; ++i)
        {
            const auto& clip = view.clips[static_cast<std::size_t>(i)];
            if (clip->rowIndex >= 0 && clip->rowIndex < static_cast<std::int64_t>(laidOut.size())
                && laidOut[static_cast<std::size_t>(clip->rowIndex)])
                byRow[static_cast<std::size_t>(clip->rowIndex)].emplace_back(start(clip), i);
        }
        for (auto& entries : byRow)
            std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& layout : rows)
        {
            if (layout.rowIndex < 0 || static_cast<std::size_t>(layout.rowIndex) >= byRow.size() || windowEnd < windowStart)
                continue;
            for (const auto& [clipStart, i] : byRow[static_cast<std::size_t>(layout.rowIndex)])
            {
                if (clipStart > windowEnd)
                    break;
                if (clipStart + duration(view.clips[static_cast<std::size_t>(i)]) >= windowStart)
                    add(i);
            }
        }
    }
    if (dragClipIndex.has_value())
        add(*dragClipIndex);
    for (const auto i : selectedClipIndices)
        add(i);
    add(primarySelectedClipIndex);
    return indices;
}

} // namespace tramelo

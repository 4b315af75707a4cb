#include "app/screens/audio_timeline_pro/timeline_visible_clips.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{

std::vector<int> timelineVisibleClipIndices(const AudioCanvasTimeline& view, const std::vector<TimelineVisibleRowLayout>& rows,
                                            double scrollMs, double pixelsPerMs, double width, std::optional<std::int64_t> dragClipIndex,
                                            const std::vector<std::int64_t>& selectedClipIndices, std::int64_t primarySelectedClipIndex)
{
    std::vector<int> indices;
    const auto count = static_cast<int>(view.clips.size());
    const auto valid = [count](std::int64_t i) { return i >= 0 && i < count; };
    std::vector<bool> rowShown;
    for (const auto& layout : rows)
        if (layout.rowIndex >= 0)
        {
            if (static_cast<std::size_t>(layout.rowIndex) >= rowShown.size())
                rowShown.resize(static_cast<std::size_t>(layout.rowIndex) + 1, false);
            rowShown[static_cast<std::size_t>(layout.rowIndex)] = true;
        }
    const auto zoom = std::isfinite(pixelsPerMs) && pixelsPerMs > 0.0 ? pixelsPerMs : 0.1;
    const auto windowStart = scrollMs;
    const auto windowEnd = scrollMs + std::max(width, 0.0) / zoom;
    const auto& start = view.callbacks.clipStartMs;
    const auto& duration = view.callbacks.clipTimelineDurationMs;
    for (int i = 0; i < count; ++i)
    {
        const auto& clip = view.clips[static_cast<std::size_t>(i)];
        const auto row = clip->rowIndex;
        if (row < 0 || static_cast<std::size_t>(row) >= rowShown.size() || ! rowShown[static_cast<std::size_t>(row)])
            continue;
        const auto s = start ? start(clip) : clip->offset * 1000.0;
        const auto d = duration ? duration(clip) : 0.0;
        if (s <= windowEnd && s + d >= windowStart)
            indices.push_back(i);
    }
    const auto add = [&](std::int64_t i) {
        if (valid(i) && ! std::binary_search(indices.begin(), indices.end(), static_cast<int>(i)))
            indices.insert(std::upper_bound(indices.begin(), indices.end(), static_cast<int>(i)), static_cast<int>(i));
    };
    if (dragClipIndex.has_value())
        add(*dragClipIndex);
    for (const auto i : selectedClipIndices)
        add(i);
    add(primarySelectedClipIndex);
    return indices;
}

} // namespace tramelo

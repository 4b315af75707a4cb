/*
 * Builds the key under which a clip's stack number is kept, and orders the clips under a point
 * from topmost to bottommost by the numbers a caller's function returns.
 */
#include "app/screens/audio_timeline_pro/timeline_clip_hit_order.h"

#include "app/core/text_units.h"

#include <algorithm>
#include <utility>

namespace tramelo
{

std::string timelineClipVisualStackKey(std::string_view clipId, std::int64_t engineClipId, int clipIndex)
{
    const auto id = trimmedView(clipId);
    // An id of nothing but blanks counts as no id, so such clips fall through to their engine id
    // or position.
    if (! id.empty())
        return "clip:" + std::string(id);
    if (engineClipId >= 0)
        return "engine:" + std::to_string(engineClipId);
    return "index:" + std::to_string(clipIndex);
}

std::vector<int> timelineClipHitTestOrder(std::vector<int> candidates, const std::function<int(int clipIndex)>& stackNumberOf)
{
    std::sort(candidates.begin(), candidates.end());
    // unique drops only adjacent repeats, so this relies on the sort above.
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    std::vector<std::pair<int, int>> ranked; // (stack number, clip index)
    ranked.reserve(candidates.size());
    for (const auto index : candidates)
        ranked.emplace_back(stackNumberOf(index), index);
    // Pairs compare by number, then index: (0, 4), (2, 1), (0, 7) yield 1, 7, 4.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a > b; });
    std::vector<int> order;
    order.reserve(ranked.size());
    for (const auto& [number, index] : ranked)
        order.push_back(index);
    return order;
}

} // namespace tramelo

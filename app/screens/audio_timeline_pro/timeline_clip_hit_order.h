#pragma once

// The order in which clips under a point are tested: selected clips above
// unselected ones, the primary selected clip above all, and among clips of
// one stack number the later in the list above the earlier.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// What the stack numbers are kept under: "clip:" and the clip's id (trimmed)
// when it has one, else "engine:" and its engine id when that is 0 or more,
// else "index:" and its position.
std::string timelineClipVisualStackKey(std::string_view clipId, std::int64_t engineClipId, int clipIndex);

// The candidates without repeats, by stack number descending, then by clip
// index descending. Unselected clips have stack number 0.
std::vector<int> timelineClipHitTestOrder(std::vector<int> candidates, const std::function<int(int clipIndex)>& stackNumberOf);

} // namespace tramelo

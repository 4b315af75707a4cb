/*
 * Keeps the slot map and the rows' clip lists, which are changed separately: listing a clip in a
 * row neither makes its slot nor sets the slot's rowId.
 */
#include "engine_plugin/clips/clip_slot.h"

#include <algorithm>

namespace tramelo_engine
{

void ClipSlotTable::growToHold(int clipIndex)
{
    if (clipIndex >= 0)
        slots.try_emplace(clipIndex);
}

void ClipSlotTable::addToRow(std::int32_t rowId, int clipIndex)
{
    auto& list = rowClipLists[rowId];
    if (std::find(list.begin(), list.end(), clipIndex) == list.end())
        list.push_back(clipIndex);
}

void ClipSlotTable::removeFromRow(std::int32_t rowId, int clipIndex)
{
    const auto found = rowClipLists.find(rowId);
    if (found == rowClipLists.end())
        return;
    // Every match is erased and the others keep their order; an unknown row or clip changes
    // nothing.
    std::erase(found->second, clipIndex);
    if (found->second.empty())
        rowClipLists.erase(found);
}

std::vector<int> ClipSlotTable::clipsOfRow(std::int32_t rowId) const
{
    const auto found = rowClipLists.find(rowId);
    return found != rowClipLists.end() ? found->second : std::vector<int> {};
}

} // namespace tramelo_engine

/*
 * Keeps the open overlays as a stack of closing callbacks under ids from a rising counter, so an
 * id already popped or removed matches nothing in remove.
 */
#include "app/screens/audio_editor/exit/editor_local_history.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tramelo
{

EditorLocalHistory::EntryId EditorLocalHistory::add(std::function<void()> onRemove)
{
    if (! onRemove)
        throw std::invalid_argument("A local history entry needs the operation that closes its overlay");
    entries.push_back({ nextId, std::move(onRemove) });
    return nextId++;
}

void EditorLocalHistory::remove(EntryId id)
{
    std::erase_if(entries, [id](const Entry& entry) { return entry.id == id; });
}

bool EditorLocalHistory::popOne()
{
    if (entries.empty())
        return false;
    // Out of the list first: closing the overlay may add or remove entries.
    auto popped = std::move(entries.back());
    entries.pop_back();
    // If the callback throws, the entry stays popped and the next call takes the one below.
    popped.onRemove();
    return true;
}

} // namespace tramelo

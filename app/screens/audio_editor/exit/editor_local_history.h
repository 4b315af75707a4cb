#pragma once

// The local history of the editor's route: inner overlays that the back
// action closes one at a time, newest first, before it leaves the editor.
// Message thread only.

#include <cstdint>
#include <functional>
#include <vector>

namespace tramelo
{

class EditorLocalHistory
{
public:
    using EntryId = std::uint64_t;

    // Registers an open overlay; onRemove closes it when the back action pops it.
    EntryId add(std::function<void()> onRemove);
    // The overlay closed by itself: its entry goes without onRemove.
    void remove(EntryId id);
    bool empty() const noexcept { return entries.empty(); }
    // Pops the newest entry and closes its overlay; false when none is open.
    bool popOne();

private:
    struct Entry
    {
        EntryId id = 0;
        std::function<void()> onRemove;
    };
    std::vector<Entry> entries;
    EntryId nextId = 1;
};

} // namespace tramelo

#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tramelo
{

// A group's mute or solo press is one step per row, and the lead row's step
// carries the group's own flag. Setting the lead last and clearing it first
// keeps the group's flag on, at every step of the history, only while all of
// its rows have theirs, which is what the group's header shows.
template <typename IsLead>
std::vector<std::int64_t> inGroupFlagStepOrder(std::vector<std::int64_t> rows, bool setting, IsLead isLead)
{
    if (setting)
        std::stable_partition(rows.begin(), rows.end(), [&isLead](std::int64_t r) { return ! isLead(r); });
    return rows;
}

} // namespace tramelo

/*
 * Answers which source rows are shown, given the track groups and whether each is collapsed, from
 * a map that is rebuilt only when its input changes. update hashes the groups and rows and returns
 * early if the hash equals the stored one; the two lookups read the cached map, so update has to
 * run after a change before they can reflect it.
 */
#include "app/screens/audio_timeline_pro/timeline_row_visibility.h"

#include <functional>
#include <string_view>

namespace tramelo
{
namespace
{

// The 64-bit finaliser of splitmix64: every input bit reaches every output bit.
constexpr std::uint64_t mixed(std::uint64_t x) noexcept
{
    // Each step can be undone, so two different inputs never give the same output. Zero stays
    // zero, but the constant added in combined keeps a pair of zeros from hashing to zero.
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// Order-dependent: (a, b) and (b, a) combine differently.
constexpr std::uint64_t combined(std::uint64_t seed, std::uint64_t value) noexcept
{
    return mixed(seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)));
}

std::uint64_t textHash(const std::string& text) noexcept
{
    // std::hash is only sure to repeat within one run of the program, so these hashes are for
    // comparing in memory, not for storing.
    return std::hash<std::string_view> {}(text);
}

} // namespace

// Whatever else the map comes to depend on must be hashed here too, or a change to it would leave
// the old map in use. Reordering rows, groups or members also counts as a change.
std::uint64_t timelineRowVisibilityHash(const std::vector<TrackGroup>& groups, const std::vector<TimelineRow>& rows)
{
    std::uint64_t hash = combined(rows.size(), groups.size());
    std::uint64_t rowsHash = 0;
    for (const auto& row : rows)
        rowsHash = combined(rowsHash, combined(static_cast<std::uint64_t>(row.rowId), textHash(row.groupId)));
    std::uint64_t groupsHash = 0;
    for (const auto& group : groups)
    {
        // Each group's members are folded into their own value first, so an id that moves from one
        // group to the next alters the hash.
        std::uint64_t members = 0;
        for (const auto id : group.rowIds)
            members = combined(members, static_cast<std::uint64_t>(id));
        groupsHash = combined(groupsHash, combined(combined(textHash(group.id), group.collapsed ? 1 : 0), members));
    }
    return combined(combined(hash, rowsHash), groupsHash);
}

// Starts with an empty map, so the lookups have one to read before the first update.
TimelineRowVisibility::TimelineRowVisibility()
    : cachedRowVisibilityMap(std::make_shared<const TimelineRowVisibilityMap>())
{
}

void TimelineRowVisibility::update(const std::vector<TrackGroup>& groups, const std::vector<TimelineRow>& rows)
{
    const auto hash = timelineRowVisibilityHash(groups, rows);
    if (cachedRowVisibilityHash == hash)
        return;
    cachedRowVisibilityMap = std::make_shared<const TimelineRowVisibilityMap>(buildTimelineRowVisibilityMap(groups, rows));
    // Stored after the build, so if building throws, the old hash remains and the next update
    // tries again.
    cachedRowVisibilityHash = hash;
}

bool TimelineRowVisibility::isSourceRowVisible(int sourceIndex) const noexcept
{
    return cachedRowVisibilityMap->visibleIndexForSourceIndex(sourceIndex).has_value();
}

// The entry comes from the cached map, which update may replace, so look it up again after an
// update instead of keeping the pointer.
const TimelineRowVisibilityEntry* TimelineRowVisibility::visibilityEntryForSourceRow(int sourceIndex) const noexcept
{
    return cachedRowVisibilityMap->entryForSourceIndex(sourceIndex);
}

} // namespace tramelo

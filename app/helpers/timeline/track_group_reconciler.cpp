/*
 * Brings track groups into line with the rows that name them, maps rows to their visible
 * positions, and moves rows or whole groups. Group ids are compared trimmed throughout. The
 * visibility map names each group's lead row; the control indices build on that map, and
 * reordering builds on the control indices to learn which rows travel together. The inputs are
 * left unchanged, and row indices refer to the full row list, hidden rows included, unless they
 * are called visible.
 */
#include "app/helpers/timeline/track_group_reconciler.h"

#include "app/core/text_units.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace tramelo
{
namespace
{

bool isRowIndexIn(int index, std::size_t count) noexcept
{
    return index >= 0 && static_cast<std::size_t>(index) < count;
}

// Trimmed group id -> member row ids in row order.
std::map<std::string, std::vector<std::int64_t>> groupMembersOf(const std::vector<TimelineRow>& rows)
{
    std::map<std::string, std::vector<std::int64_t>> members;
    for (const auto& row : rows)
    {
        auto id = trimmed(row.groupId);
        // Rows with a negative id are not counted, so they cannot help a group reach the two
        // members it needs to survive.
        if (! id.empty() && row.rowId >= 0)
            members[std::move(id)].push_back(row.rowId);
    }
    return members;
}

// Expects an id that is already trimmed and returns the first match among duplicates. The pointer
// refers into the given vector and lasts only as long as its elements. An empty id is refused, or
// a group with a blank id would claim every ungrouped row.
const TrackGroup* firstGroupWithTrimmedId(const std::vector<TrackGroup>& groups, std::string_view id)
{
    if (id.empty())
        return nullptr;
    for (const auto& group : groups)
        if (trimmedView(group.id) == id)
            return &group;
    return nullptr;
}

bool listsRow(const TrackGroup& group, std::int64_t rowId)
{
    return std::find(group.rowIds.begin(), group.rowIds.end(), rowId) != group.rowIds.end();
}

// The rows of a group: those carrying its trimmed id or listed by it.
bool belongsTo(const TimelineRow& row, const TrackGroup& group, std::string_view trimmedGroupId)
{
    return trimmedView(row.groupId) == trimmedGroupId || listsRow(group, row.rowId);
}

// Both ends are inclusive row indices.
struct GroupBlock
{
    int start = 0;
    int end = 0;
};

// The span from the first to the last row of the row's group.
std::optional<GroupBlock> groupBlockOf(int index, const std::vector<TrackGroup>& groups,
                                       const std::vector<TimelineRow>& rows)
{
    const auto id = trimmedView(rows[static_cast<std::size_t>(index)].groupId);
    const auto* group = firstGroupWithTrimmedId(groups, id);
    if (group == nullptr)
        return std::nullopt;
    std::optional<GroupBlock> block;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
    {
        if (! belongsTo(rows[static_cast<std::size_t>(i)], *group, id))
            continue;
        if (! block.has_value())
            block = GroupBlock { i, i };
        // The end moves on with each member, so rows between members fall inside the block too:
        // members at 2, 3 and 6 give 2 to 6.
        block->end = i;
    }
    return block;
}

std::vector<TimelineRow> clonedRows(const std::vector<TimelineRow>& rows)
{
    std::vector<TimelineRow> copies;
    copies.reserve(rows.size());
    for (const auto& row : rows)
        copies.push_back(cloneTimelineRow(row));
    return copies;
}

} // namespace

// Copies go through normalizedCopy, so the row lists returned by reconciling and reordering hold
// normalised rows even when nothing else changed.
TimelineRow cloneTimelineRow(const TimelineRow& row)
{
    return row.normalizedCopy();
}

TrackGroup cloneTrackGroup(const TrackGroup& group)
{
    return group;
}

ReconciledTrackGroups reconcileTrackGroupsForRows(const std::vector<TrackGroup>& groups,
                                                  const std::vector<TimelineRow>& rows)
{
    ReconciledTrackGroups result;
    const bool anyEngineRow = std::any_of(rows.begin(), rows.end(), [](const auto& row) { return row.rowId >= 0; });
    // Without a row id of 0 or above no membership can be established: the group list comes back
    // empty, but the rows' group ids are not cleared here.
    if (! anyEngineRow)
    {
        result.rows = clonedRows(rows);
        return result;
    }

    const auto members = groupMembersOf(rows);
    // The transparent comparator lets the set be searched with a string view without building a
    // string.
    std::set<std::string, std::less<>> surviving;
    for (const auto& group : groups)
    {
        auto id = trimmed(group.id);
        const auto found = members.find(id);
        if (found == members.end() || found->second.size() < 2)
            continue;
        auto kept = cloneTrackGroup(group);
        // The rows decide membership and the stored list is replaced: a group listing rows 5 and 6
        // while rows 5 and 7 carry its id ends up with 5 and 7.
        kept.rowIds = found->second;
        result.groups.push_back(std::move(kept));
        surviving.insert(std::move(id));
    }
    result.rows.reserve(rows.size());
    for (const auto& row : rows)
    {
        auto copy = cloneTimelineRow(row);
        const auto id = trimmedView(copy.groupId);
        // Clears ids whose group is unknown or was dropped for having fewer than two members. The
        // trimmed id may view the copy's own text, so it must not be read after the clear.
        if (! id.empty() && surviving.count(id) == 0)
            copy.groupId.clear();
        result.rows.push_back(std::move(copy));
    }
    return result;
}

std::optional<int> TimelineRowVisibilityMap::visibleIndexForSourceIndex(int sourceIndex) const noexcept
{
    if (! isRowIndexIn(sourceIndex, visibleIndexBySourceIndex.size()))
        return std::nullopt;
    return visibleIndexBySourceIndex[static_cast<std::size_t>(sourceIndex)];
}

// Null when the index is out of range or the row has no visible position. The pointer refers into
// this map's entries, so it must not outlive the map.
const TimelineRowVisibilityEntry* TimelineRowVisibilityMap::entryForSourceIndex(int sourceIndex) const noexcept
{
    const auto visible = visibleIndexForSourceIndex(sourceIndex);
    return visible.has_value() ? &entries[static_cast<std::size_t>(*visible)] : nullptr;
}

// Membership here comes from the rows' group ids alone, not from the groups' row lists. With four
// rows, where rows 1 and 2 belong to a collapsed group, rows 0, 1 and 3 get visible indices 0, 1
// and 2, and the entry of row 1 lists row 2 as hidden.
TimelineRowVisibilityMap buildTimelineRowVisibilityMap(const std::vector<TrackGroup>& groups,
                                                       const std::vector<TimelineRow>& rows)
{
    struct KnownGroup
    {
        bool collapsed = false;
        int lead = -1;
        std::vector<int> hidden;
    };
    std::unordered_map<std::string, KnownGroup> known;
    for (const auto& group : groups)
        if (auto id = trimmed(group.id); ! id.empty())
            known[std::move(id)].collapsed = group.collapsed;

    std::vector<std::string> rowGroupIds;
    rowGroupIds.reserve(rows.size());
    for (const auto& row : rows)
        rowGroupIds.push_back(trimmed(row.groupId));

    const int count = static_cast<int>(rows.size());
    // The first row carrying a group's id becomes its lead, which stays visible when the group is
    // collapsed.
    for (int i = 0; i < count; ++i)
        if (const auto found = known.find(rowGroupIds[static_cast<std::size_t>(i)]);
            found != known.end() && found->second.lead < 0)
            found->second.lead = i;

    TimelineRowVisibilityMap map;
    map.visibleIndexBySourceIndex.resize(rows.size());
    bool anyHidden = false;
    for (int i = 0; i < count; ++i)
    {
        auto& groupId = rowGroupIds[static_cast<std::size_t>(i)];
        const auto found = groupId.empty() ? known.end() : known.find(groupId);
        KnownGroup* group = found != known.end() ? &found->second : nullptr;
        const bool isLead = group != nullptr && group->lead == i;
        const bool collapsed = group != nullptr && group->collapsed;
        if (collapsed && ! isLead)
        {
            group->hidden.push_back(i);
            anyHidden = true;
            continue;
        }
        const int visibleIndex = static_cast<int>(map.entries.size());
        // The group id is moved out of rowGroupIds here, so that element must not be read after
        // this step.
        map.entries.push_back({ visibleIndex, i, rows[static_cast<std::size_t>(i)].rowId, std::move(groupId), isLead,
                                collapsed, {} });
        map.visibleIndexBySourceIndex[static_cast<std::size_t>(i)] = visibleIndex;
    }
    // Hidden rows come after their lead, whose entry was already added, so the lists can only be
    // filled in once the pass is over.
    if (anyHidden)
        for (auto& entry : map.entries)
            if (entry.isGroupLead && entry.collapsed)
                entry.hiddenSourceIndices = known.at(entry.groupId).hidden;
    return map;
}

// A group's lead answers for all its members, hidden ones and those only listed by the group
// included; another visible row answers for itself, and a hidden or invalid one gives an empty
// list. With rows 1 and 2 in a collapsed group, index 1 gives 1 and 2, and index 2 gives nothing.
std::vector<int> resolveTrackGroupControlRowIndices(const std::vector<TrackGroup>& groups,
                                                    const std::vector<TimelineRow>& rows, int rowIndex)
{
    if (! isRowIndexIn(rowIndex, rows.size()))
        return {};
    const auto map = buildTimelineRowVisibilityMap(groups, rows);
    const auto* entry = map.entryForSourceIndex(rowIndex);
    if (entry == nullptr)
        return {};
    if (entry->isGroupLead)
        if (const auto* group = firstGroupWithTrimmedId(groups, entry->groupId))
        {
            std::vector<int> members;
            for (int i = 0; i < static_cast<int>(rows.size()); ++i)
                if (belongsTo(rows[static_cast<std::size_t>(i)], *group, entry->groupId))
                    members.push_back(i);
            if (! members.empty())
                return members;
        }
    return { rowIndex };
}

// Moves a row, or a lead with its whole group, in the direction of the target index. An invalid
// index or a move that is not possible returns the rows in their old order.
std::vector<TimelineRow> reorderRowsMovingGroupLeadAsUnit(int fromIndex, const std::vector<TrackGroup>& groups,
                                                          const std::vector<TimelineRow>& rows, int toIndex)
{
    const int count = static_cast<int>(rows.size());
    if (! isRowIndexIn(fromIndex, rows.size()) || ! isRowIndexIn(toIndex, rows.size()) || fromIndex == toIndex)
        return clonedRows(rows);

    auto moving = resolveTrackGroupControlRowIndices(groups, rows, fromIndex);
    std::sort(moving.begin(), moving.end());
    // The group moves as one only if the dragged row is its topmost member. The size test must
    // come first, as the list is empty for a hidden row and front() would then be undefined.
    if (moving.size() < 2 || moving.front() != fromIndex)
        moving = { fromIndex };
    // The binary search relies on the list having been sorted above.
    const auto isMoving = [&moving](int index) { return std::binary_search(moving.begin(), moving.end(), index); };

    // A member other than the lead stays inside its own group.
    if (const auto fromBlock = groupBlockOf(fromIndex, groups, rows);
        fromBlock.has_value() && fromBlock->start != fromIndex && (toIndex < fromBlock->start || toIndex > fromBlock->end))
        return clonedRows(rows);

    // A target within a block whose first and last rows both stay put is pushed to the block's far
    // edge in the direction of travel, so the block is not split. Moving row 0 onto row 3 of a
    // block from 2 to 4 makes the target 4.
    int target = toIndex;
    if (const auto toBlock = groupBlockOf(toIndex, groups, rows);
        toBlock.has_value() && ! isMoving(toBlock->start) && ! isMoving(toBlock->end))
        target = fromIndex < toIndex ? toBlock->end : toBlock->start;

    int insertion = 0;
    if (fromIndex < target)
    {
        // A lead dropped on one of its own members passes the row below the group instead: with
        // members 1 to 3 of six rows, moving 1 to 2 makes the target 4 and gives the order 0, 4,
        // 1, 2, 3, 5.
        if (isMoving(target))
            target = moving.back() + 1;
        if (target >= count)
            return clonedRows(rows);
        insertion = target + 1;
    }
    else
    {
        if (isMoving(target))
            target = moving.front() - 1;
        if (target < 0)
            return clonedRows(rows);
        insertion = target;
    }

    std::vector<TimelineRow> result;
    result.reserve(rows.size());
    for (int i = 0; i < count; ++i)
        if (! isMoving(i))
            result.push_back(cloneTimelineRow(rows[static_cast<std::size_t>(i)]));
    // The insertion point counts positions in the original list, so the moving rows above it are
    // subtracted to get the position among the rows that stay. In the example of members 1 to 3,
    // insertion 5 minus 3 gives 2.
    const auto movingBelow = std::count_if(moving.begin(), moving.end(), [insertion](int i) { return i < insertion; });
    const auto at = std::clamp<std::ptrdiff_t>(insertion - movingBelow, 0, static_cast<std::ptrdiff_t>(result.size()));
    std::vector<TimelineRow> moved;
    moved.reserve(moving.size());
    for (const int i : moving)
        moved.push_back(cloneTimelineRow(rows[static_cast<std::size_t>(i)]));
    // Moved rows keep their relative order but close up, so members that had other rows between
    // them end up adjacent.
    result.insert(result.begin() + at, std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
    return result;
}

} // namespace tramelo

#pragma once

#include "app/models/timeline_row.h"
#include "app/models/track_group.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Track groups against the rows: which groups survive a change of the row
// list, which rows a collapsed group hides, which rows a header control acts
// on, and how a move carries a group. All free functions without side
// effects: inputs are never changed and the results are fresh copies.
//
// Group ids, on rows and on groups, are compared trimmed; a row whose trimmed
// group id is empty has no group. A row counts as a member only with a row id
// of 0 or more. A group's lead is its first member in row order.
namespace tramelo
{

// A row with its own parameter map and its role override normalised again.
TimelineRow cloneTimelineRow(const TimelineRow& row);
// A group with its own member list (the effect list is a value, so it is copied too).
TrackGroup cloneTrackGroup(const TrackGroup& group);

struct ReconciledTrackGroups
{
    std::vector<TimelineRow> rows;
    std::vector<TrackGroup> groups;
};

// A group survives when at least two rows with a row id of 0 or more carry
// its trimmed id; its members become those rows' ids in row order (the
// group's own member list plays no part). Rows whose group id names no
// surviving group lose it. With no row id of 0 or more at all, no group
// survives and the rows keep their group ids.
ReconciledTrackGroups reconcileTrackGroupsForRows(const std::vector<TrackGroup>& groups,
                                                  const std::vector<TimelineRow>& rows);

// One row left on the timeline.
struct TimelineRowVisibilityEntry
{
    int visibleIndex = 0;
    int sourceIndex = 0;
    std::int64_t rowId = -1;
    // Trimmed; "" for none, and kept even when no group has that id.
    std::string groupId;
    // The lead of a known group.
    bool isGroupLead = false;
    // Only the lead of a collapsed known group.
    bool collapsed = false;
    // For a collapsed lead: the source indices of the members it hides, ascending.
    std::vector<int> hiddenSourceIndices;

    bool operator==(const TimelineRowVisibilityEntry&) const = default;
};

// Rows hidden under a collapsed group keep their source index but have no
// visible index.
struct TimelineRowVisibilityMap
{
    // One per visible row in row order; entry k has visible index k.
    std::vector<TimelineRowVisibilityEntry> entries;
    // By source index; empty for a hidden row.
    std::vector<std::optional<int>> visibleIndexBySourceIndex;

    // Empty for a hidden row and for an index out of range.
    std::optional<int> visibleIndexForSourceIndex(int sourceIndex) const noexcept;
    // The entry of a visible row, else nullptr.
    const TimelineRowVisibilityEntry* entryForSourceIndex(int sourceIndex) const noexcept;

    bool operator==(const TimelineRowVisibilityMap&) const = default;
};

// Members of a collapsed group other than its lead are hidden, wherever they
// stand. When several groups share an id, the last one counts.
TimelineRowVisibilityMap buildTimelineRowVisibilityMap(const std::vector<TrackGroup>& groups,
                                                       const std::vector<TimelineRow>& rows);

// The rows a header control of the row acts on, in row order: a group lead's
// whole group, any other visible row itself; nothing for a hidden row or an
// index out of range.
std::vector<int> resolveTrackGroupControlRowIndices(const std::vector<TrackGroup>& groups,
                                                    const std::vector<TimelineRow>& rows, int rowIndex);

// The rows in their order after moving the row at fromIndex to toIndex. A
// lead carries its whole group; another member moves only within its group's
// block; no row lands inside another group's block (the target snaps to the
// block's far edge). An index out of range, equal indices or a move that
// cannot be made give the rows unchanged (as copies).
std::vector<TimelineRow> reorderRowsMovingGroupLeadAsUnit(int fromIndex, const std::vector<TrackGroup>& groups,
                                                          const std::vector<TimelineRow>& rows, int toIndex);

} // namespace tramelo

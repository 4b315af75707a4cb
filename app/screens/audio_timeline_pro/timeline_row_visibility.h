#pragma once

#include "app/helpers/timeline/track_group_reconciler.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tramelo
{

// The hash of what the row visibility map depends on: the row and group
// counts, each row's (row id, group id) and each group's (id, collapsed,
// member ids), ids untrimmed. Names, colours and mix state play no part.
std::uint64_t timelineRowVisibilityHash(const std::vector<TrackGroup>& groups, const std::vector<TimelineRow>& rows);

// The timeline state's row visibility for the view's current rows and groups.
// Row tops, layouts, hit tests and header builds ask for it many times a
// frame, so the inputs are hashed once per new view description (update), not
// per read, and the map is rebuilt only when that hash changes. Reads are
// lookups. A new map is a new object, so holders compare by identity.
class TimelineRowVisibility
{
public:
    TimelineRowVisibility();

    // With the groups and rows of every new view description.
    void update(const std::vector<TrackGroup>& groups, const std::vector<TimelineRow>& rows);

    // Empty until the first update.
    const std::shared_ptr<const TimelineRowVisibilityMap>& rowVisibilityMap() const noexcept { return cachedRowVisibilityMap; }

    // False for an index out of range or a hidden row.
    bool isSourceRowVisible(int sourceIndex) const noexcept;
    // The entry of a visible row, else nullptr.
    const TimelineRowVisibilityEntry* visibilityEntryForSourceRow(int sourceIndex) const noexcept;

private:
    std::shared_ptr<const TimelineRowVisibilityMap> cachedRowVisibilityMap;
    std::optional<std::uint64_t> cachedRowVisibilityHash;
};

} // namespace tramelo

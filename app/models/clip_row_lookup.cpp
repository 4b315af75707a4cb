#include "app/models/clip_row_lookup.h"

namespace tramelo
{

ClipRowLookup::ClipRowLookup(const std::vector<TimelineRow>& timelineRows) : rows(timelineRows)
{
    // The first row with an id wins, should a document repeat one.
    for (std::size_t i = 0; i < rows.size(); ++i)
        byId.emplace(rows[i].rowId, i);
}

std::optional<std::size_t> ClipRowLookup::find(std::int64_t rowId, std::int64_t rowIndex) const
{
    if (rowId >= 0)
        if (const auto found = byId.find(rowId); found != byId.end())
            return found->second;
    if (rowIndex >= 0 && static_cast<std::size_t>(rowIndex) < rows.size())
        return static_cast<std::size_t>(rowIndex);
    return std::nullopt;
}

} // namespace tramelo

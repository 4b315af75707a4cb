#pragma once

#include "app/models/timeline_row.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tramelo::testing
{

// A row named after its id, with an optional group id and colour.
inline TimelineRow testRow(std::int64_t id, std::string groupId = {}, std::int64_t color = 0)
{
    TimelineRow row;
    row.rowId = id;
    row.name = "Row " + std::to_string(id);
    row.groupId = std::move(groupId);
    row.color = color;
    return row;
}

// Rows 1..count, each named after its id.
inline std::vector<TimelineRow> testRows(std::int64_t count)
{
    std::vector<TimelineRow> rows;
    for (std::int64_t id = 1; id <= count; ++id)
        rows.push_back(testRow(id));
    return rows;
}

inline std::vector<std::int64_t> rowIdsOf(const std::vector<TimelineRow>& rows)
{
    std::vector<std::int64_t> ids;
    for (const auto& row : rows)
        ids.push_back(row.rowId);
    return ids;
}

} // namespace tramelo::testing

#pragma once

#include "app/models/timeline_row.h"

#include <cstdint>
#include <string>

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

} // namespace tramelo::testing

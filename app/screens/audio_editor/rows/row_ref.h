#pragma once

#include <cstdint>

namespace tramelo
{

// A row as the user pointed at it. Row work queued before a command may
// insert, remove or move rows, so the command finds its row again by id when
// it runs (`EditorRows::currentIndexOf`).
struct RowRef
{
    std::int64_t rowId = -1;
    std::int64_t index = -1;
};

} // namespace tramelo

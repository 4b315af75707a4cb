#pragma once

#include "app/models/timeline_row.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tramelo
{

// The most rows a document's clips can make by naming positions past its
// saved rows: opening the document adds rows until a clip's position exists,
// so a hostile position would have it add rows without end.
inline constexpr std::int64_t maxRowsMadeForSavedClips = 4096;

// Finds the row a clip sits on: the row with the clip's row id when there is
// one, else the row at its index; none when neither names a row. Indexed once
// per list of rows, so each clip costs one look-up. The rows must outlive it
// unchanged.
class ClipRowLookup
{
public:
    explicit ClipRowLookup(const std::vector<TimelineRow>& rows);

    std::optional<std::size_t> find(std::int64_t rowId, std::int64_t rowIndex) const;

private:
    const std::vector<TimelineRow>& rows;
    std::map<std::int64_t, std::size_t> byId;
};

} // namespace tramelo

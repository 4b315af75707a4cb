/*
 * Searches outwards from the selected row, first among visible rows and then with hidden ones
 * allowed, and falls back to a new row when both passes find none.
 */
#include "app/helpers/audio_import_target.h"

#include <algorithm>

namespace tramelo
{

AudioImportTarget resolveAutoAudioImportTarget(const AudioImportRowTest& isAudioRow, const AudioImportRowTest& isHiddenRow,
                                               const AudioImportRowTest& rowHasClip, std::int64_t rowCount,
                                               std::int64_t selectedRowIndex)
{
    if (rowCount <= 0)
        return { AudioImportTargetKind::createNewRow, std::nullopt, std::nullopt };
    // An index out of range is pulled in, so -1 becomes 0; the clamp needs at least one row, which
    // the return above ensures.
    const auto selected = std::clamp<std::int64_t>(selectedRowIndex, 0, rowCount - 1);
    const auto emptyAudioRow = [&](std::int64_t row) { return isAudioRow(row) && ! rowHasClip(row); };
    if (emptyAudioRow(selected))
        return { AudioImportTargetKind::existingRow, selected, std::nullopt };

    for (const bool allowHidden : { false, true })
    {
        const auto usable = [&](std::int64_t row) {
            return row >= 0 && row < rowCount && emptyAudioRow(row) && (allowHidden || ! isHiddenRow(row));
        };
        // With 5 rows and row 1 selected the order is 2, 0, 3, 4; usable drops the candidates
        // outside 0 to 4.
        for (std::int64_t distance = 1; distance < rowCount; ++distance)
        {
            for (const auto row : { selected + distance, selected - distance })
                if (usable(row))
                    return { AudioImportTargetKind::existingRow, row, std::nullopt };
        }
    }
    return { AudioImportTargetKind::createNewRow, std::nullopt, selected };
}

} // namespace tramelo

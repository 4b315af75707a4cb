#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace tramelo
{

enum class AudioImportTargetKind
{
    existingRow,
    createNewRow
};

// Where an imported audio file goes when no row was named.
struct AudioImportTarget
{
    AudioImportTargetKind kind = AudioImportTargetKind::createNewRow;
    std::optional<std::int64_t> rowIndex;            // existingRow
    std::optional<std::int64_t> insertAfterRowIndex; // createNewRow; none appends at the end

    bool operator==(const AudioImportTarget&) const = default;
};

using AudioImportRowTest = std::function<bool(std::int64_t rowIndex)>;

// The selected row when it is an empty audio row (even hidden), else the
// nearest empty audio row, below before above at one distance and visible rows
// before hidden ones; else a new row below the selected one.
AudioImportTarget resolveAutoAudioImportTarget(const AudioImportRowTest& isAudioRow, const AudioImportRowTest& isHiddenRow,
                                               const AudioImportRowTest& rowHasClip, std::int64_t rowCount,
                                               std::int64_t selectedRowIndex);

} // namespace tramelo

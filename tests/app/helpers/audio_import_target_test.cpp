/*
 * Describes track rows as strings of letters and checks which row resolveAutoAudioImportTarget
 * picks for imported audio. The selected row is tried first, then visible rows by distance, then
 * hidden ones, and if none is free a new row is asked for after the selected one.
 */
#include "app/helpers/audio_import_target.h"

#include <gtest/gtest.h>

#include <string>

namespace tramelo
{
namespace
{
// One letter a row: e empty audio, f audio with a clip, h hidden empty audio,
// H hidden audio with a clip, i empty instrument row.
struct TargetCase
{
    const char* name;
    std::string rows;
    // May lie outside the rows; it is then moved to the nearest end before the search.
    std::int64_t selected;
    AudioImportTarget expected;
};

AudioImportTarget existing(std::int64_t row)
{
    return { AudioImportTargetKind::existingRow, row, std::nullopt };
}

// Without a row the new one is appended, as when there are no rows yet.
AudioImportTarget newRowAfter(std::optional<std::int64_t> row)
{
    return { AudioImportTargetKind::createNewRow, std::nullopt, row };
}

TEST(AudioImportTarget, ChoosesTheNearestEmptyAudioRow)
{
    // In "effh" with row 2 selected, hidden row 3 is one step away and visible row 0 two, yet row
    // 0 wins.
    const TargetCase cases[] = {
        { "no rows: appended", "", 0, newRowAfter(std::nullopt) },
        { "selected empty row", "fef", 1, existing(1) },
        { "selected empty row even when hidden", "ehf", 1, existing(1) },
        { "below wins over above at one distance", "fefe", 2, existing(3) },
        { "above when below is full", "fefff", 2, existing(1) },
        { "a far visible row before a near hidden one", "effh", 2, existing(0) },
        { "hidden rows in the second pass", "ffhf", 1, existing(2) },
        { "hidden full rows stay full", "fHf", 0, newRowAfter(0) },
        { "instrument rows never take audio", "fiif", 1, newRowAfter(1) },
        { "selected instrument row looks around it", "fie", 1, existing(2) },
        { "all full: a new row below the selected", "fff", 1, newRowAfter(1) },
        { "selection past the end clamps to the last row", "ef", 9, existing(0) },
        { "negative selection clamps to the first row", "fe", -3, existing(1) },
    };
    for (const auto& testCase : cases)
    {
        const auto& rows = testCase.rows;
        // at() throws for a row outside the string, so a search that runs past either end fails
        // the test.
        const auto letter = [&rows](std::int64_t row) { return rows.at(static_cast<std::size_t>(row)); };
        // The three questions are whether a row takes audio, is hidden and already has a clip. H
        // answers yes to all three, and i is kept out by the first alone.
        const auto target = resolveAutoAudioImportTarget(
            [&](std::int64_t row) { return letter(row) != 'i'; },
            [&](std::int64_t row) { return letter(row) == 'h' || letter(row) == 'H'; },
            [&](std::int64_t row) { return letter(row) == 'f' || letter(row) == 'H'; },
            static_cast<std::int64_t>(rows.size()), testCase.selected);
        EXPECT_EQ(target, testCase.expected) << testCase.name;
    }
}

} // namespace
} // namespace tramelo

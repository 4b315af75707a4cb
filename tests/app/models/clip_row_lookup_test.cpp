/*
 * Checks how a clip finds its row: by row id first, then by index when no row has that id, and not
 * at all when the index is outside the list.
 */
#include "app/models/clip_row_lookup.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

TEST(ClipRowLookupTest, RowIdFirstThenIndexElseNone)
{
    std::vector<TimelineRow> rows(3);
    rows[0].rowId = 10;
    rows[1].rowId = 20;
    rows[2].rowId = 10;   // a repeated id: the first row keeps it

    struct Case
    {
        std::int64_t rowId;
        std::int64_t rowIndex;
        std::optional<std::size_t> expected;
    };
    // Id 10 with index 2 gives row 0, although row 2 has the same id: a matching id overrules the
    // index.
    const Case cases[] = {
        { 20, 0, 1 },
        { 10, 2, 0 },
        { 99, 2, 2 },              // unknown id: the index decides
        { -1, 1, 1 },
        { -1, 3, std::nullopt },
        { 99, -1, std::nullopt },
    };
    const ClipRowLookup lookup(rows);
    for (const auto& c : cases)
        EXPECT_EQ(lookup.find(c.rowId, c.rowIndex), c.expected) << c.rowId << " " << c.rowIndex;

    const std::vector<TimelineRow> none;
    EXPECT_EQ(ClipRowLookup(none).find(10, 0), std::nullopt);
}

} // namespace
} // namespace tramelo

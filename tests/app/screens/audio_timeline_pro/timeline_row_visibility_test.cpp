/*
 * Checks the cache that maps source rows to visible rows: when it is rebuilt and what its lookups
 * return. Both tests start from a collapsed group whose second member is hidden. The first test
 * changes one input at a time and looks at whether update replaced the map object, then compares
 * the cached map with one built directly. The second reads entries before any update, after one,
 * and after the group is expanded.
 */
#include "app/screens/audio_timeline_pro/timeline_row_visibility.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"

#include <gtest/gtest.h>

#include <functional>

namespace tramelo
{
namespace
{

using testing::testRow;

struct VisibilityInputs
{
    std::vector<TrackGroup> groups;
    std::vector<TimelineRow> rows;
};

// Ids 2 and 3 sit at indices 1 and 2. Collapsed, the group shows its first member and hides the
// other, so two of the three rows are visible.
VisibilityInputs collapsedPair()
{
    TrackGroup group;
    group.id = "g";
    group.rowIds = { 2, 3 };
    group.collapsed = true;
    return { { group }, { testRow(1), testRow(2, "g"), testRow(3, "g") } };
}

TEST(TimelineRowVisibility, RebuildsOnlyWhenWhatTheMapDependsOnChanges)
{
    struct Case
    {
        const char* name;
        std::function<void(VisibilityInputs&)> change;
        bool rebuilt;
    };
    const Case cases[] = {
        { "the same inputs", [](VisibilityInputs&) {}, false },
        { "a group renamed and recoloured", [](VisibilityInputs& in) { in.groups[0].name = "Drums"; in.groups[0].color = 7; in.groups[0].gain = 1.0; }, false },
        { "a row renamed", [](VisibilityInputs& in) { in.rows[0].name = "Bass"; }, false },
        { "the group expanded", [](VisibilityInputs& in) { in.groups[0].collapsed = false; }, true },
        { "a row id changed", [](VisibilityInputs& in) { in.rows[1].rowId = 9; }, true },
        { "a row's group id changed", [](VisibilityInputs& in) { in.rows[0].groupId = "g"; }, true },
        { "only white space around a group id", [](VisibilityInputs& in) { in.rows[2].groupId = "g "; }, true },
        { "the member list changed", [](VisibilityInputs& in) { in.groups[0].rowIds = { 3, 2 }; }, true },
        { "two rows swapped", [](VisibilityInputs& in) { std::swap(in.rows[1], in.rows[2]); }, true },
        { "a row added", [](VisibilityInputs& in) { in.rows.push_back(testRow(4)); }, true },
        { "a group added", [](VisibilityInputs& in) { in.groups.push_back(in.groups[0]); in.groups[1].id = "h"; }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TimelineRowVisibility visibility;
        auto inputs = collapsedPair();
        visibility.update(inputs.groups, inputs.rows);
        // The maps are compared by identity, not by content, so even a rebuild that gave an equal
        // map would count as one.
        const auto before = visibility.rowVisibilityMap();
        c.change(inputs);
        visibility.update(inputs.groups, inputs.rows);
        EXPECT_EQ(visibility.rowVisibilityMap() != before, c.rebuilt);
        // Guards the cases where the rebuild is skipped: a cached map that no longer matched the
        // inputs would fail here.
        EXPECT_EQ(*visibility.rowVisibilityMap(), buildTimelineRowVisibilityMap(inputs.groups, inputs.rows))
            << "the cached map is the one the inputs give";
    }
}

TEST(TimelineRowVisibility, ReadsFollowTheCurrentMap)
{
    TimelineRowVisibility visibility;
    EXPECT_FALSE(visibility.isSourceRowVisible(0)) << "no rows before the first update";
    EXPECT_EQ(visibility.visibilityEntryForSourceRow(0), nullptr);

    auto inputs = collapsedPair();
    visibility.update(inputs.groups, inputs.rows);
    // Sources 0 and 1 are visible at the same positions. Source 2 is the hidden member, while -1
    // and 3 lie outside the three rows; all of these give no entry.
    const std::pair<int, std::optional<int>> reads[] = { { -1, std::nullopt }, { 0, 0 }, { 1, 1 }, { 2, std::nullopt }, { 3, std::nullopt } };
    for (const auto& [source, visible] : reads)
    {
        SCOPED_TRACE(source);
        EXPECT_EQ(visibility.isSourceRowVisible(source), visible.has_value());
        const auto* entry = visibility.visibilityEntryForSourceRow(source);
        ASSERT_EQ(entry != nullptr, visible.has_value());
        if (entry != nullptr)
        {
            EXPECT_EQ(entry->visibleIndex, *visible);
            EXPECT_EQ(entry->sourceIndex, source);
        }
    }

    inputs.groups[0].collapsed = false;
    visibility.update(inputs.groups, inputs.rows);
    EXPECT_TRUE(visibility.isSourceRowVisible(2));
    // The entry is looked up again after the update, and its collapsed flag must follow the group.
    ASSERT_NE(visibility.visibilityEntryForSourceRow(1), nullptr);
    EXPECT_FALSE(visibility.visibilityEntryForSourceRow(1)->collapsed);
}

} // namespace
} // namespace tramelo

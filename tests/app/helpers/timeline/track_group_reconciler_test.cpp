#include "app/helpers/timeline/track_group_reconciler.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

using testing::testRow;

std::vector<std::string> groupIdsOfRows(const std::vector<TimelineRow>& rows)
{
    std::vector<std::string> ids;
    for (const auto& row : rows)
        ids.push_back(row.groupId);
    return ids;
}

std::vector<std::int64_t> rowIdsOf(const std::vector<TimelineRow>& rows)
{
    std::vector<std::int64_t> ids;
    for (const auto& row : rows)
        ids.push_back(row.rowId);
    return ids;
}

TrackGroup groupOf(std::string id, std::vector<std::int64_t> rowIds, bool collapsed = false)
{
    TrackGroup group;
    group.id = std::move(id);
    group.rowIds = std::move(rowIds);
    group.collapsed = collapsed;
    return group;
}

TEST(TrackGroupReconciler, ReconcileKeepsGroupsOfTwoRowsOrMoreInRowOrder)
{
    TrackGroup a;
    a.id = "a";
    a.name = "Drums";
    a.rowIds = { 9, 1 };
    a.gain = 1.5;
    TrackGroup b;
    b.id = "b";
    b.rowIds = { 3, 4 };

    struct Case
    {
        const char* name;
        std::vector<TimelineRow> rows;
        std::vector<std::string> survivors;
        std::vector<std::string> rowGroupIds;
    };
    const Case cases[] = {
        { "both survive", { testRow(3, "a"), testRow(1, "a"), testRow(4, "b"), testRow(5, "b") }, { "a", "b" }, { "a", "a", "b", "b" } },
        { "a group left with one row goes", { testRow(1, "a"), testRow(4, "b"), testRow(5, "b") }, { "b" }, { "", "b", "b" } },
        { "a row naming no group loses the id", { testRow(1, "a"), testRow(2, "a"), testRow(3, "zzz") }, { "a" }, { "a", "a", "" } },
        { "rows without engine ids keep their ids but no group", { testRow(-1, "a"), testRow(-2, "a") }, {}, { "a", "a" } },
        { "a row with a negative id is no member", { testRow(1, "a"), testRow(-1, "a"), testRow(4, "b"), testRow(5, "b") }, { "b" }, { "", "", "b", "b" } },
        { "white space is no group", { testRow(1, "  "), testRow(2, "  "), testRow(4, " b"), testRow(5, "b ") }, { "b" }, { "  ", "  ", " b", "b " } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = reconcileTrackGroupsForRows({ a, b }, c.rows);
        std::vector<std::string> survivors;
        for (const auto& group : result.groups)
            survivors.push_back(group.id);
        EXPECT_EQ(survivors, c.survivors);
        EXPECT_EQ(groupIdsOfRows(result.rows), c.rowGroupIds);
        EXPECT_EQ(rowIdsOf(result.rows), rowIdsOf(c.rows));
    }
    const auto kept = reconcileTrackGroupsForRows({ a }, { testRow(3, "a"), testRow(1, "a") }).groups.at(0);
    EXPECT_EQ(kept.rowIds, (std::vector<std::int64_t> { 3, 1 })) << "members in row order; 9 is gone, 3 joined";
    EXPECT_EQ(kept.name, "Drums");
    EXPECT_EQ(kept.gain, 1.5);

    TrackGroup spaced = b;
    spaced.id = " b ";
    const auto untrimmed = reconcileTrackGroupsForRows({ spaced }, { testRow(4, "b"), testRow(5, "b") });
    ASSERT_EQ(untrimmed.groups.size(), 1u);
    EXPECT_EQ(untrimmed.groups[0].id, " b ") << "the id is kept as stored";
}

TEST(TrackGroupReconciler, CopiesNormaliseTheRoleAndLeaveTheInputsAlone)
{
    auto row = testRow(1, "a");
    row.roleOverride = " Vox ";
    row.instrumentParams = { { "cutoff", 0.5 } };
    const std::vector<TimelineRow> rows { row, testRow(2, "a") };
    const auto before = rows;
    const auto result = reconcileTrackGroupsForRows({ groupOf("a", {}) }, rows);
    EXPECT_EQ(result.rows.at(0).roleOverride, "vocals");
    EXPECT_EQ(result.rows.at(0).instrumentParams, row.instrumentParams);
    EXPECT_EQ(rows, before);
    EXPECT_EQ(cloneTimelineRow(row).roleOverride, "vocals");
}

TEST(TrackGroupReconciler, CollapsedGroupsHideTheirMembersWhereverTheyStand)
{
    // 0 lead of the collapsed g, 1 plain, 2 member of g, 3 lead of the
    // expanded h, 4 member of h, 5 member of g, 6 names no group, 7 blank.
    const std::vector<TimelineRow> rows { testRow(10, " g"), testRow(11), testRow(12, "g"), testRow(13, "h"),
                                          testRow(14, "h"), testRow(15, "g "), testRow(16, "zzz"), testRow(17, "  ") };
    const std::vector<TrackGroup> groups { groupOf("g", { 10, 12, 15 }, true), groupOf("h", { 13, 14 }) };
    const auto map = buildTimelineRowVisibilityMap(groups, rows);

    struct Expected
    {
        int sourceIndex;
        std::string groupId;
        bool lead;
        bool collapsed;
        std::vector<int> hidden;
    };
    const Expected expected[] = {
        { 0, "g", true, true, { 2, 5 } }, { 1, "", false, false, {} },    { 3, "h", true, false, {} },
        { 4, "h", false, false, {} },     { 6, "zzz", false, false, {} }, { 7, "", false, false, {} },
    };
    ASSERT_EQ(map.entries.size(), std::size(expected));
    for (std::size_t k = 0; k < map.entries.size(); ++k)
    {
        SCOPED_TRACE(k);
        const auto& entry = map.entries[k];
        EXPECT_EQ(entry.visibleIndex, static_cast<int>(k));
        EXPECT_EQ(entry.sourceIndex, expected[k].sourceIndex);
        EXPECT_EQ(entry.rowId, rows[static_cast<std::size_t>(expected[k].sourceIndex)].rowId);
        EXPECT_EQ(entry.groupId, expected[k].groupId);
        EXPECT_EQ(entry.isGroupLead, expected[k].lead);
        EXPECT_EQ(entry.collapsed, expected[k].collapsed);
        EXPECT_EQ(entry.hiddenSourceIndices, expected[k].hidden);
    }

    const std::pair<int, std::optional<int>> visibleIndices[] = {
        { 0, 0 }, { 1, 1 }, { 2, std::nullopt }, { 3, 2 }, { 5, std::nullopt }, { 7, 5 }, { 8, std::nullopt }, { -1, std::nullopt },
    };
    for (const auto& [source, visible] : visibleIndices)
    {
        EXPECT_EQ(map.visibleIndexForSourceIndex(source), visible) << "source " << source;
        EXPECT_EQ(map.entryForSourceIndex(source) != nullptr, visible.has_value()) << "source " << source;
    }
}

TEST(TrackGroupReconciler, TheLeadIsTheFirstRowOfTheLastGroupWithTheId)
{
    // Two groups with one id: the later one decides; the lead is the first
    // carrier in row order, whatever the member list says.
    const std::vector<TimelineRow> rows { testRow(1, "g"), testRow(2, "g"), testRow(3, "g") };
    const auto map = buildTimelineRowVisibilityMap({ groupOf("g", { 3, 2 }, false), groupOf(" g ", { 3, 2 }, true) }, rows);
    ASSERT_EQ(map.entries.size(), 1u);
    EXPECT_EQ(map.entries[0].sourceIndex, 0);
    EXPECT_EQ(map.entries[0].hiddenSourceIndices, (std::vector<int> { 1, 2 }));

    EXPECT_TRUE(buildTimelineRowVisibilityMap({ groupOf("g", {}, true) }, {}).entries.empty());
}

TEST(TrackGroupReconciler, HeaderControlsOfALeadActOnTheWholeGroup)
{
    // 0 plain, 1 lead of g, 2 member of g, 3 a row g lists but that carries
    // no id, 4 member of g; collapsed or not.
    const std::vector<TimelineRow> rows { testRow(1), testRow(2, "g"), testRow(3, " g"), testRow(4), testRow(5, "g") };
    struct Case
    {
        bool collapsed;
        int rowIndex;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { false, 1, { 1, 2, 3, 4 } }, { false, 2, { 2 } }, { false, 0, { 0 } },   { false, 3, { 3 } },
        { true, 1, { 1, 2, 3, 4 } },  { true, 2, {} },     { true, 4, {} },       { true, 3, { 3 } },
        { false, -1, {} },            { false, 5, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "collapsed " << c.collapsed << " row " << c.rowIndex);
        EXPECT_EQ(resolveTrackGroupControlRowIndices({ groupOf("g", { 2, 3, 4, 5 }, c.collapsed) }, rows, c.rowIndex),
                  c.expected);
    }
    EXPECT_EQ(resolveTrackGroupControlRowIndices({}, rows, 1), (std::vector<int> { 1 })) << "no such group";
}

TEST(TrackGroupReconciler, MovesCarryAGroupWithItsLead)
{
    // A, B, C, D with B and C grouped (B leads); E, F, G, H with F, G and H
    // grouped (F leads) and collapsed.
    const std::vector<TimelineRow> rows { testRow(1), testRow(2, "bc"), testRow(3, "bc"), testRow(4) };
    const std::vector<TrackGroup> groups { groupOf("bc", { 2, 3 }) };
    const std::vector<TimelineRow> others { testRow(5), testRow(6, "fgh"), testRow(7, "fgh"), testRow(8, "fgh") };
    const std::vector<TrackGroup> collapsed { groupOf("fgh", { 6, 7, 8 }, true) };

    struct Case
    {
        const char* name;
        bool collapsedSet;
        int from;
        int to;
        std::vector<std::int64_t> order;
    };
    const Case cases[] = {
        { "the lead carries its group down", false, 1, 3, { 1, 4, 2, 3 } },
        { "a drop inside a group snaps above it", false, 3, 2, { 1, 4, 2, 3 } },
        { "a drop inside a group snaps below it", false, 0, 1, { 2, 3, 1, 4 } },
        { "a member cannot leave its group", false, 2, 3, { 1, 2, 3, 4 } },
        { "a member moves within its group and leads it", false, 2, 1, { 1, 3, 2, 4 } },
        { "the lead carries its group up", false, 1, 0, { 2, 3, 1, 4 } },
        { "a group going down one step passes one row", false, 1, 2, { 1, 4, 2, 3 } },
        { "equal indices", false, 1, 1, { 1, 2, 3, 4 } },
        { "from past the end", false, 4, 0, { 1, 2, 3, 4 } },
        { "to past the end", false, 0, 4, { 1, 2, 3, 4 } },
        { "negative from", false, -1, 2, { 1, 2, 3, 4 } },
        { "a collapsed lead carries its hidden members", true, 1, 0, { 6, 7, 8, 5 } },
        { "nothing lies below the last group", true, 1, 3, { 5, 6, 7, 8 } },
        { "a row dropped on a collapsed group goes below it", true, 0, 1, { 6, 7, 8, 5 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto& input = c.collapsedSet ? others : rows;
        const auto& inputGroups = c.collapsedSet ? collapsed : groups;
        const auto moved = reorderRowsMovingGroupLeadAsUnit(c.from, inputGroups, input, c.to);
        EXPECT_EQ(rowIdsOf(moved), c.order);
        EXPECT_EQ(groupIdsOfRows(moved).size(), input.size());
    }
}

} // namespace
} // namespace tramelo

/*
 * Exercises the layout arithmetic of the timeline's rows, from their heights and tops to the rows
 * worth laying out and the scroll rail beside them. The fixture shares one TimelineRowUi with its
 * TimelineRowGeometry, and layOut sets the row count before it builds the tops that later queries
 * read. Rail tests take a separate path: compute turns heights and an offset into a rail, and
 * beginRailDrag picks a mode that updateRailDrag then follows. NaN, infinite and out-of-range
 * inputs run through most of the tables, because such values must end in a bounded result.
 */
#include "app/screens/audio_timeline_pro/timeline_row_geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace tramelo
{
namespace
{
constexpr double geometryNan = std::numeric_limits<double>::quiet_NaN();
constexpr double geometryInf = std::numeric_limits<double>::infinity();

class TimelineRowGeometryTest : public ::testing::Test
{
protected:
    // Rows 1 and 2 hidden under row 0's collapsed group when asked.
    TimelineRowVisibilityMap visibilityFor(int rows, bool collapsed)
    {
        // The group lists row ids 1 to 3 while the loop counts from 0, so index 0 has id 1. The
        // ids and the groupId set on the first three rows have to agree, and callers pass more
        // than three rows so that some stay outside the group.
        std::vector<TimelineRow> list(static_cast<std::size_t>(rows));
        for (int i = 0; i < rows; ++i)
        {
            list[static_cast<std::size_t>(i)].rowId = i + 1;
            if (i < 3)
                list[static_cast<std::size_t>(i)].groupId = "g";
        }
        TrackGroup group;
        group.id = "g";
        group.rowIds = { 1, 2, 3 };
        group.collapsed = collapsed;
        return buildTimelineRowVisibilityMap({ group }, list);
    }

    // The count is set first because the tops are built for the rows known at that moment. Without
    // a visibility map no row is hidden.
    void layOut(int rows, const TimelineRowVisibilityMap* visibility = nullptr, double masterLane = 0.0)
    {
        geometry.setRowCount(rows);
        geometry.recalculateRowYPositions(visibility, masterLane);
    }

    // Declared before geometry, which is constructed from it and goes on reading it, so ui must be
    // built first and destroyed last.
    TimelineRowUi ui;
    TimelineRowGeometry geometry { ui };
};

TEST_F(TimelineRowGeometryTest, TheRowHeightFollowsTheScaleAndOnlyATextScaleAboveOneRaisesIt)
{
    struct Case
    {
        double scale, text, height;
    };
    // The base height is 102, so scale 0.62 gives 63.24. A text scale of 1.5 sets a floor of 124:
    // scale 1.21 gives 123.42 and is raised, while 1.22 gives 124.44 and stands. A text scale
    // below one or NaN leaves the height alone.
    for (const auto& c : { Case { 1.0, 1.0, 102.0 }, Case { 0.62, 1.0, 63.24 }, Case { 0.62, 1.5, 124.0 }, Case { 1.21, 1.5, 124.0 },
                           Case { 1.22, 1.5, 124.44 }, Case { 1.0, 0.8, 102.0 }, Case { 1.5, 1.0, 153.0 }, Case { 1.0, geometryNan, 102.0 } })
    {
        TimelineRowGeometry g(ui);
        g.setRowHeightScale(c.scale);
        g.setTextScale(c.text);
        EXPECT_NEAR(g.rowHeight(), c.height, 1e-9) << "scale " << c.scale << ", text " << c.text;
    }
}

TEST_F(TimelineRowGeometryTest, ExpandedPanelsAreThreeRowsAndFortyOrTheStoredEffectsHeight)
{
    // The lists run in parallel, one entry per row index. Rows 0 and 2 store 176 yet must report 3
    // * 102 + 40 = 346, which shows that their stored height is not used.
    ui.expanded = { true, true, true, false, true };
    ui.tabs = { 0, 1, 2, 0, 1 };
    ui.panelHeights = { 176, 250, 176, 176, 250 };
    ui.automationTabRow = 4;
    ui.automationTabTargetId = "volume";
    layOut(5);
    EXPECT_DOUBLE_EQ(geometry.expandedRowHeight(), 346.0);
    EXPECT_DOUBLE_EQ(geometry.expandedPanelHeightForRow(0), 346.0) << "Volume";
    EXPECT_DOUBLE_EQ(geometry.expandedPanelHeightForRow(1), 250.0) << "Effects reads the stored height";
    EXPECT_DOUBLE_EQ(geometry.expandedPanelHeightForRow(2), 346.0) << "Automation";
    EXPECT_DOUBLE_EQ(geometry.expandedPanelHeightForRow(3), 0.0) << "not expanded";
    EXPECT_DOUBLE_EQ(geometry.expandedPanelHeightForRow(4), 346.0) << "an open automation editor fixes the height";
    EXPECT_DOUBLE_EQ(geometry.expandedPanelHeightForRow(5), 0.0) << "out of range";
    // A block is the row plus its open panel: 102 + 250.
    EXPECT_DOUBLE_EQ(geometry.rowBlockHeightForIndex(1), 352.0);
    // Tab 1 is the one with a stored height, and unknown values such as 7 and -1 count as fixed.
    for (const auto tab : { std::int64_t { 0 }, std::int64_t { 2 }, std::int64_t { 7 }, std::int64_t { -1 } })
        EXPECT_TRUE(TimelineRowGeometry::isFixedHeightExpandedTab(tab)) << tab;
    EXPECT_FALSE(TimelineRowGeometry::isFixedHeightExpandedTab(1));

    // Only ui changes here, with no new layout, so the panel height has to follow the shared state
    // at once. Row 4 drops back from 346 to its stored 250.
    ui.automationTabTargetId = "  ";
    EXPECT_DOUBLE_EQ(geometry.expandedPanelHeightForRow(4), 250.0) << "a blank target opens no editor";
}

TEST_F(TimelineRowGeometryTest, RowTopsStartBelowTheMasterLaneAndHiddenRowsShareTheNextVisibleTop)
{
    layOut(0);
    EXPECT_EQ(geometry.rowTopForIndex(0), 0.0) << "no rows";
    EXPECT_DOUBLE_EQ(geometry.totalHeight(), 10.0);

    // The tops begin at 10 + 40 = 50. Row 0 ends at 152, hidden rows 1 and 2 take no height, so
    // row 3 also starts at 152 and row 4 at 254.
    const auto collapsed = visibilityFor(5, true);
    layOut(5, &collapsed, 40.0);
    EXPECT_EQ(geometry.rowYPositions(), (std::vector<double> { 50, 152, 152, 152, 254 }));
    EXPECT_DOUBLE_EQ(geometry.totalHeight(), 50.0 + 3 * 102.0) << "hidden rows add nothing";
    EXPECT_EQ(geometry.rowTopForIndex(-1), 0.0);
    EXPECT_EQ(geometry.rowTopForIndex(5), 0.0);

    // Index 6 is now within the count but has no built top, so it gets the starting top of 50,
    // unlike an index outside the count, which gets 0.
    geometry.setRowCount(7); // the description grew; the tops are from the last build
    EXPECT_EQ(geometry.rowTopForIndex(6), 50.0);
}

TEST_F(TimelineRowGeometryTest, TheHeaderWidthIsShownWithinItsBounds)
{
    struct Case
    {
        double requested, shown;
    };
    // The bounds are 144 and 272. NaN has no nearer bound and takes the minimum.
    for (const auto& c : { Case { 143, 144 }, Case { 200, 200 }, Case { 300, 272 }, Case { geometryNan, 144 }, Case { geometryInf, 272 }, Case { -geometryInf, 144 } })
        EXPECT_EQ(TimelineRowGeometry::headerWidth(c.requested), c.shown) << c.requested;
}

TEST_F(TimelineRowGeometryTest, VisibleLayoutsReachTwoRowsPastWhatShows)
{
    std::vector<TimelineVisibleRowLayout> layouts;
    layOut(0);
    geometry.visibleRowLayouts(500, 0, layouts);
    EXPECT_TRUE(layouts.empty());
    EXPECT_DOUBLE_EQ(geometry.scrollContentHeight(68), 102.0 + 106.0 + 68.0) << "one row height when there are no rows";

    layOut(40);
    const auto rows = [&] {
        std::vector<int> indices;
        for (const auto& l : layouts)
            indices.push_back(l.rowIndex);
        return indices;
    };
    // Row i starts at 10 + 102 * i, so row 2 spans 214 to 316 and is the last to begin inside 300.
    // Two more rows follow it, and none can precede row 0.
    geometry.visibleRowLayouts(300, 0, layouts);
    EXPECT_EQ(rows(), (std::vector<int> { 0, 1, 2, 3, 4 })) << "rows 0..2 show";
    EXPECT_EQ(layouts[1], (TimelineVisibleRowLayout { 1, 112, 102 }));
    // Row 10 starts exactly at 1030 and row 12 at 1234, before the lower edge at 1330, so the two
    // extra rows on each side give 8 to 14.
    geometry.visibleRowLayouts(300, 1030, layouts);
    EXPECT_EQ(rows(), (std::vector<int> { 8, 9, 10, 11, 12, 13, 14 })) << "rows 10..12 show";
    for (const double past : { 1e6, geometryInf })
    {
        geometry.visibleRowLayouts(300, past, layouts);
        EXPECT_EQ(rows(), (std::vector<int> { 37, 38, 39 })) << "an offset past the end: the last row and two before";
    }
    geometry.visibleRowLayouts(300, geometryNan, layouts);
    EXPECT_EQ(rows().front(), 0);
    for (const double height : { 0.0, -5.0, geometryNan })
    {
        geometry.visibleRowLayouts(height, 0, layouts);
        EXPECT_TRUE(layouts.empty()) << height;
    }

    const auto collapsed = visibilityFor(40, true);
    layOut(40, &collapsed);
    // With rows 1 and 2 folded away, rows 0, 3 and 4 show, and the two extra rows are 5 and 6.
    geometry.visibleRowLayouts(300, 0, layouts);
    EXPECT_EQ(rows(), (std::vector<int> { 0, 3, 4, 5, 6 })) << "hidden rows are never laid out";
}

TEST_F(TimelineRowGeometryTest, TheRailKeepsItsMinimumsAndItsResizeZones)
{
    struct Case
    {
        double height, content, viewport, thumb, zone;
    };
    // h, S -> V = max(96, h - 23 - inset 0), T, E = clamp((T - 20) / 2, 0, 22)
    for (const auto& c : { Case { 100, 100000, 96, 44, 12 }, Case { 523, 1046, 500, 250, 22 }, Case { 523, 400, 500, 500, 22 },
                           Case { 87, 87 * 500.0 / 64, 96, 44, 12 }, Case { 223, 223 * 200.0 / 64, 200, 64, 22 },
                           Case { 223, 223 * 200.0 / 54, 200, 54, 17 }, Case { geometryNan, geometryNan, 96, 96, 22 } })
    {
        const auto rail = TimelineRailGeometry::compute(c.height, c.content, 0.0, 0.0);
        EXPECT_NEAR(rail.viewport, c.viewport, 1e-9) << c.height << " / " << c.content;
        EXPECT_NEAR(rail.thumbHeight, c.thumb, 1e-9) << c.height << " / " << c.content;
        EXPECT_NEAR(rail.edgeZone(), c.zone, 1e-9) << c.height << " / " << c.content;
    }
    const auto fits = TimelineRailGeometry::compute(600, 500, 68, 0);
    EXPECT_EQ(fits.thumbTop, 0.0);
    EXPECT_EQ(fits.thumbHeight, fits.viewport);
    // The offset is half of the scroll range 1046 - 523 = 523, so the thumb sits halfway along its
    // travel of 500 - 250 = 250.
    const auto half = TimelineRailGeometry::compute(523, 1046, 0, 261.5);
    EXPECT_DOUBLE_EQ(half.thumbTop, 125.0);
    for (const double offset : { 1e9, -5.0, geometryNan })
    {
        const auto rail = TimelineRailGeometry::compute(523, 1046, 0, offset);
        EXPECT_GE(rail.thumbTop, 0.0) << offset;
        EXPECT_LE(rail.thumbTop, rail.travel) << offset;
    }
}

TEST_F(TimelineRowGeometryTest, RailDragsChooseTheirModeByWhereThePressWas)
{
    // V 500, T 250 at top 125 (half scrolled), M 523, edge zone 22.
    const auto rail = TimelineRailGeometry::compute(523, 1046, 0, 261.5);
    struct Case
    {
        double y;
        TimelineRailDragMode mode;
        std::optional<double> jump;
    };
    // The thumb covers 125 to 375, with resize zones 125 to 147 and 353 to 375, ends included. A
    // press on the thumb gives no jump. Presses at 50 and 450 miss it and jump at once, here to
    // the two ends of the range.
    for (const auto& c : { Case { 50, TimelineRailDragMode::scroll, 0.0 }, Case { 450, TimelineRailDragMode::scroll, 523.0 },
                           Case { 400, TimelineRailDragMode::scroll, 523.0 },
                           Case { 125, TimelineRailDragMode::resizeTop, std::nullopt }, Case { 147, TimelineRailDragMode::resizeTop, std::nullopt },
                           Case { 148, TimelineRailDragMode::scroll, std::nullopt }, Case { 352, TimelineRailDragMode::scroll, std::nullopt },
                           Case { 353, TimelineRailDragMode::resizeBottom, std::nullopt },
                           Case { 375, TimelineRailDragMode::resizeBottom, std::nullopt } })
    {
        const auto step = geometry.beginRailDrag(rail, c.y, 1000.0, 261.5);
        EXPECT_EQ(geometry.railDragMode(), c.mode) << c.y;
        EXPECT_EQ(step.jumpTo, c.jump) << c.y;
        geometry.endRailDrag();
        EXPECT_EQ(geometry.railDragMode(), TimelineRailDragMode::none);
    }

    // Each begin replaces the drag before it. The third argument is the pointer position that
    // updates are measured from, separate from the press position on the rail.
    geometry.beginRailDrag(rail, 200, 1000.0, 261.5);
    EXPECT_EQ(geometry.updateRailDrag(rail, 1100.0).jumpTo, std::optional<double>(261.5 + 100.0 / 250.0 * 523.0));
    // Moving 52 changes the scale by 0.2. The update only returns the scale: the next drag starts
    // from 1.0 again and also reaches 1.2.
    geometry.beginRailDrag(rail, 130, 1000.0, 261.5);
    EXPECT_NEAR(*geometry.updateRailDrag(rail, 1052.0).scale, 1.2, 1e-12) << "the top edge down: taller rows";
    geometry.beginRailDrag(rail, 370, 1000.0, 261.5);
    EXPECT_NEAR(*geometry.updateRailDrag(rail, 948.0).scale, 1.2, 1e-12) << "the bottom edge up: taller rows";
    EXPECT_FALSE(geometry.updateRailDrag(rail, geometryNan).scale.has_value());

    const auto fits = TimelineRailGeometry::compute(600, 500, 0, 0);
    geometry.beginRailDrag(fits, 300, 0, 0);
    EXPECT_FALSE(geometry.updateRailDrag(fits, 100).jumpTo.has_value()) << "content that fits does not scroll";
    geometry.beginRailDrag(fits, 5, 0, 0);
    EXPECT_EQ(geometry.railDragMode(), TimelineRailDragMode::resizeTop) << "its edges still resize";
}

TEST_F(TimelineRowGeometryTest, TheScaleStaysInItsRangeAndIgnoresTinyChanges)
{
    struct Case
    {
        double next;
        bool changes;
        double scale;
    };
    for (const auto& c : { Case { 1.0019, false, 1.0 }, Case { 0.9981, false, 1.0 }, Case { 1.002, true, 1.002 }, Case { 9.0, true, 1.5 },
                           Case { 0.1, true, 0.62 }, Case { geometryNan, false, 1.0 }, Case { geometryInf, true, 1.5 }, Case { -geometryInf, true, 0.62 } })
    {
        // A new geometry for each case, because a change is measured from the current scale and an
        // accepted one would carry over. Steps under 0.002 are dropped, and infinities clamp to
        // 0.62 or 1.5 while NaN is refused.
        TimelineRowGeometry g(ui);
        EXPECT_EQ(g.setRowHeightScale(c.next), c.changes) << c.next;
        EXPECT_NEAR(g.rowHeightScale(), c.scale, 1e-12) << c.next;
    }
}

} // namespace
} // namespace tramelo

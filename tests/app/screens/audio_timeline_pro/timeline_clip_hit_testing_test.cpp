/*
 * A canvas point is resolved in two steps here: its y picks a row band and must lie in that row's
 * main lane, then its x becomes a time that is matched against the clips of that row. Where clips
 * overlap, the selection's stack order decides, and after it the position in the list. Row bands
 * come from the last layout, so a test that expands or groups rows has to call layOut before it
 * asks.
 */
#include "tests/app/screens/audio_timeline_pro/timeline_clip_gestures_fixture.h"

#include <limits>

namespace tramelo
{
namespace
{
class TimelineClipHitTesting : public testing::TimelineClipGesturesTest
{
protected:
    void SetUp() override
    {
        // Exact in binary, so x and time convert back without rounding.
        viewport.setPixelsPerMs(0.5);
        setRows(4); // row tops 10, 112, 214, 316; rows 102 high
        addClip(0, 1000, 1000); // 0
        addClip(0, 1500, 1000); // 1, over 0 from 1500 to 2000
        addClip(1, 3000, 1000); // 2
        addClip(2, 1000, 1000); // 3
    }
};

TEST_F(TimelineClipHitTesting, ThePointFindsTheTopmostClipOfItsRowAtTheTime)
{
    struct Case
    {
        const char* what;
        double timeMs;
        int row;
        std::optional<int> clip;
    };
    // Both ends of a clip count as inside it. Clip 2 runs from 3000 to 4000, so 4000 hits and
    // 4000.5 misses.
    const Case cases[] = {
        { "exactly at its start", 1000, 0, 0 },
        { "exactly at its end", 4000, 1, 2 },
        { "just past its end", 4000.5, 1, std::nullopt },
        { "of two overlapping unselected clips the later", 1750, 0, 1 },
        { "where only the earlier lies", 1250, 0, 0 },
        { "another row at the same time", 1250, 1, std::nullopt },
        { "a time that is not a number", std::numeric_limits<double>::quiet_NaN(), 0, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(gestures.clipIndexAt(pointAt(c.timeMs, c.row)), c.clip) << c.what;
    // The pointer is compared by address: the result refers to the element in the view's list, not
    // to a copy.
    EXPECT_EQ(gestures.getClipAt(pointAt(3500, 1)), &view.clips[2]);
    EXPECT_EQ(gestures.getClipAt(pointAt(500, 1)), nullptr);
}

TEST_F(TimelineClipHitTesting, SelectedClipsAreHitAboveUnselectedOnesAndThePrimaryAboveThem)
{
    gestures.setClipVisualStackSelection({ 0 }, 0);
    EXPECT_EQ(gestures.clipIndexAt(pointAt(1750, 0)), 0) << "a selected clip under an unselected one";
    gestures.setClipVisualStackSelection({ 0, 1 }, 0);
    EXPECT_EQ(gestures.clipIndexAt(pointAt(1750, 0)), 0) << "the primary before the other selected";
    gestures.setClipVisualStackSelection({ 1, 0 }, 1);
    EXPECT_EQ(gestures.clipIndexAt(pointAt(1750, 0)), 1);
    gestures.clearClipVisualStackOrder();
    EXPECT_EQ(gestures.clipIndexAt(pointAt(1750, 0)), 1);
    // Clip 1 also wins unselected, being later in the list, so the hit alone cannot show that the
    // order was cleared. The number 0 for clip 0 does.
    EXPECT_EQ(gestures.clipVisualStackOrderForIndex(0), 0);
}

TEST_F(TimelineClipHitTesting, PanelsGapsAndHiddenRowsHoldNoClip)
{
    // Row 0 expanded: its panel lies under its lane and belongs to its band.
    rowUi.expanded = { true, false, false, false };
    // Rows 1 and 2 grouped and collapsed: row 2 hides under row 1, and its
    // top is row 3's.
    view.rows[1].groupId = view.rows[2].groupId = "g";
    TrackGroup group;
    group.id = "g";
    // Groups name rows by id, which is the index plus one, so ids 2 and 3 are rows 1 and 2.
    group.rowIds = { 2, 3 };
    group.collapsed = true;
    view.trackGroups = { group };
    layOut();
    const double lane = geometry.rowHeight();
    const double panelTop = geometry.rowTopForIndex(0) + lane;

    EXPECT_EQ(gestures.rowForLocalY(panelTop + 5.0), 0);
    EXPECT_FALSE(gestures.isLocalYInMainTrackLane(0, panelTop + 5.0));
    // Clip 0 covers 1250 ms, so only the panel check keeps this point from finding it.
    EXPECT_EQ(gestures.getClipAt({ viewport.xForTime(1250), panelTop + 5.0 }), nullptr) << "on the expanded panel";
    // The whole lane height takes hits, including the strip below the clip's drawn rectangle,
    // which ends 7 px above the bottom of a 102 px lane.
    EXPECT_EQ(gestures.clipIndexAt({ viewport.xForTime(1250), panelTop - 1.0 }), 0) << "the lane's last pixel";
    EXPECT_EQ(gestures.getClipAt({ viewport.xForTime(1250), 5.0 }), nullptr) << "above the first row";
    EXPECT_EQ(gestures.rowForLocalY(pointAt(1250, 2).y), 3);
    EXPECT_EQ(gestures.getClipAt(pointAt(1250, 2)), nullptr) << "on the hidden row";
    EXPECT_FALSE(gestures.getClipRect(3).has_value()) << "a clip of a hidden row has no rectangle";
    EXPECT_FALSE(gestures.rowForLocalY(geometry.totalHeight() + 1.0).has_value()) << "below the last row";
}

TEST_F(TimelineClipHitTesting, RowsAreFoundByTheirBandsEdges)
{
    struct Case
    {
        double y;
        std::optional<int> row;
    };
    // A band includes its top edge and excludes its bottom one, so 112 belongs to row 1 alone, and
    // 418, which is 316 + 102, belongs to no row.
    const Case cases[] = { { 9.999, std::nullopt }, { 10, 0 }, { 111.999, 0 }, { 112, 1 }, { 417.999, 3 }, { 418, std::nullopt } };
    for (const auto& c : cases)
        EXPECT_EQ(gestures.rowForLocalY(c.y), c.row) << c.y;
    // The rows are cleared without a new layout, so the geometry still holds four of them. The
    // lookup has to respect the view's list and find nothing.
    view.rows.clear();
    EXPECT_FALSE(gestures.rowForLocalY(50).has_value());
    EXPECT_EQ(gestures.getClipAt(pointAt(1250, 0)), nullptr);
}

TEST_F(TimelineClipHitTesting, AClipsRectangleStandsOnItsRowsClipArea)
{
    viewport.setScrollOffsetMs(200.0, {});
    const auto rect = gestures.getClipRect(2);
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(*rect, TimelineClipGestures::Rect(1400.0, 114.0, 500.0, 93.0)); // (3000 - 200) x 0.5; row top 112 + 2; 102 - 5 - 4
    // Valid indices run from 0 to 3; the values just outside give no rectangle.
    EXPECT_FALSE(gestures.getClipRect(-1).has_value());
    EXPECT_FALSE(gestures.getClipRect(4).has_value());
}

} // namespace
} // namespace tramelo

/*
 * Pins down the arithmetic of the editor's frame: scale steps, panel widths, bar heights,
 * clearances, menu placement and floating window areas. The functions under test take plain
 * numbers and return plain values, so no window is needed. Most tests are tables whose rows sit on
 * a threshold or beyond a limit, including sizes that are negative, infinite or not a number. The
 * last test also switches the ambient media settings, which decide whether motion takes any time.
 */
#include "app/screens/audio_editor/frame/editor_layout_spec.h"

#include "app/ui/media_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The steps are inclusive at 1360, 1600 and 1900: 1359 still has scale 1.0 and 1360 already 1.08.
// Zero, negative and NaN widths fall back to 1.0, while an infinite width gets the largest scale.
TEST(EditorLayoutSpecTest, TheWindowWidthPicksTheScaleOfInsetsGapAndBar)
{
    struct Case
    {
        double width, scale;
    };
    const Case cases[] = {
        { 1359.0, 1.0 }, { 1360.0, 1.08 }, { 1599.0, 1.08 }, { 1600.0, 1.16 }, { 1899.0, 1.16 },
        { 1900.0, 1.26 }, { 4000.0, 1.26 }, { 0.0, 1.0 }, { -5.0, 1.0 }, { nan, 1.0 }, { inf, 1.26 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        const auto layoutSpec = EditorLayoutSpec::fromSize(c.width, 900.0);
        EXPECT_DOUBLE_EQ(EditorLayoutSpec::scaleFor(c.width), c.scale);
        EXPECT_NEAR(layoutSpec.insets.left, 16.0 * c.scale, 1e-5);
        EXPECT_NEAR(layoutSpec.insets.top, 12.0 * c.scale, 1e-5);
        EXPECT_NEAR(layoutSpec.insets.right, 16.0 * c.scale, 1e-5);
        EXPECT_NEAR(layoutSpec.insets.bottom, 8.0 * c.scale, 1e-5);
        EXPECT_NEAR(layoutSpec.gap, 10.0 * c.scale, 1e-9);
        EXPECT_NEAR(layoutSpec.barHeight, 42.0 * c.scale, 1e-9);
    }
    // Written out as numbers so that the base sizes and the scale are checked together: 16 x 1.26
    // = 20.16 and 42 x 1.26 = 52.92.
    const auto wide = EditorLayoutSpec::fromSize(1900.0, 900.0);
    EXPECT_NEAR(wide.insets.left, 20.16, 1e-5);
    EXPECT_NEAR(wide.insets.top, 15.12, 1e-5);
    EXPECT_NEAR(wide.insets.bottom, 10.08, 1e-5);
    EXPECT_NEAR(wide.gap, 12.6, 1e-9);
    EXPECT_NEAR(wide.barHeight, 52.92, 1e-9);
}

TEST(EditorLayoutSpecTest, PanelWidthsFollowTheWindowAndTheUsersWidth)
{
    struct Case
    {
        const char* label;
        double width;
        std::optional<double> user;
        bool collapsed;
        double left, right;
    };
    // Without a user width the panels leave 520 for the middle when space is short: 1000 - 272 -
    // 208, or 900 - 190 - 190 for the window of 800. With a user width the middle keeps 400: 1000
    // is first bounded to 920, then to 1440 - 272 - 400 = 768. Collapsed wins over the user's
    // width.
    const Case cases[] = {
        { "wide", 1440.0, std::nullopt, false, 272.0, 326.0 },
        { "narrow: the right panel gives way", 1000.0, std::nullopt, false, 272.0, 208.0 },
        { "under 900 it is sized as 900", 800.0, std::nullopt, false, 190.0, 190.0 },
        { "the user's width", 1440.0, 500.0, false, 272.0, 500.0 },
        { "the user's width is bounded to 920, then to the free space", 1440.0, 1000.0, false, 272.0, 768.0 },
        { "collapsed reserves nothing", 1440.0, 500.0, true, 272.0, 0.0 },
        { "a width that is not a number keeps the defaults", nan, std::nullopt, false, 272.0, 326.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_DOUBLE_EQ(tabletLeftPanelWidthFor(c.width), c.left);
        EXPECT_DOUBLE_EQ(tabletReservedRightPanelWidthFor(c.collapsed, c.user, c.width), c.right);
    }
    EXPECT_DOUBLE_EQ(tabletPanelSizingWidthFor(800.0), 900.0);
    // NaN and negative widths pass through unchanged instead of being raised to 900, so the
    // caller's own fallback still sees them.
    EXPECT_TRUE(std::isnan(tabletPanelSizingWidthFor(nan)));
    EXPECT_DOUBLE_EQ(tabletPanelSizingWidthFor(-1.0), -1.0);
}

TEST(EditorLayoutSpecTest, TheTopBarReservesItsContentInsetsAndMarginAtEveryTextScale)
{
    struct Case
    {
        float scale;
        double surface, content, reserved;
    };
    // At scale 1.0 the text needs 18 + 14 + 11 = 43, below the floor of 48 for the surface and 58
    // for the content. At 1.5 it is 27 + 21 + 11 = 59, which passes both. The reserved height is
    // 32 more than the content in each row.
    const Case cases[] = {
        { 1.0f, 48.0, 58.0, 90.0 },
        { 0.5f, 48.0, 58.0, 90.0 },
        // 18 x 2 + 14 x 2 + 11: the surface outgrows the 58 floor.
        { 2.0f, 75.0, 75.0, 107.0 },
        { 1.5f, 59.0, 59.0, 91.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scale);
        EXPECT_DOUBLE_EQ(topControlSurfaceHeight(c.scale), c.surface);
        EXPECT_DOUBLE_EQ(tabletDesktopTopBarContentHeight(c.scale), c.content);
        EXPECT_DOUBLE_EQ(topBarReservedHeight(c.scale), c.reserved);
    }
}

TEST(EditorLayoutSpecTest, TheFrameLayoutGivesViewersAndEditorsTheirNoticeClearance)
{
    EditorFrameInputs in;
    in.width = 1440.0;
    in.height = 900.0;
    in.rightPanelCollapsed = false;
    in.keyboardLift = 30.0;
    in.chatBarGrowth = 40.0;
    const auto editor = EditorFrameLayout::compute(in);
    // Chat bar growth, the bar's own 68, the keyboard lift and a gap of 10 add up to 148. The sums
    // are written out so that a changed part can be recognised.
    EXPECT_DOUBLE_EQ(editor.noticeBottomClearance, 40.0 + 68.0 + 30.0 + 10.0);
    EXPECT_DOUBLE_EQ(editor.chatTapAwayBottom, 40.0 + 448.0 + 88.0 + 20.0 + 30.0);
    EXPECT_DOUBLE_EQ(editor.topBarReservedHeight, 90.0);
    EXPECT_DOUBLE_EQ(editor.leftPanelWidth, 272.0);
    EXPECT_DOUBLE_EQ(editor.reservedRightPanelWidth, 326.0);
    EXPECT_DOUBLE_EQ(editor.dockBottomOffset, 0.0);
    EXPECT_DOUBLE_EQ(editor.producerCaptureOverlayBottom, 74.0);

    // The same inputs as above, yet the chat bar growth of 40 no longer counts: a viewer's
    // clearance is 30 + 16 = 46.
    in.viewer = true;
    EXPECT_DOUBLE_EQ(EditorFrameLayout::compute(in).noticeBottomClearance, 30.0 + 16.0) << "a viewer's notices sit 16 px above the lift";

    // 6 px are taken off the keyboard's height, so 300 lifts by 294 and 4 gives 0 rather than -2.
    // A false flag or a NaN height means no lift.
    EXPECT_DOUBLE_EQ(editorKeyboardLift(true, 300.0), 294.0);
    EXPECT_DOUBLE_EQ(editorKeyboardLift(true, 4.0), 0.0);
    EXPECT_DOUBLE_EQ(editorKeyboardLift(false, 300.0), 0.0);
    EXPECT_DOUBLE_EQ(editorKeyboardLift(true, nan), 0.0);
}

TEST(EditorLayoutSpecTest, TheAddMenuSitsByItsButtonOrAtTheDefaultAndNeverFailsOnATinyWindow)
{
    struct Case
    {
        const char* label;
        double width, height, lift;
        std::optional<EditorRect> button;
        EditorAddMenuPlacement expected;
    };
    // The expected values are right, bottom, width and greatest height, with right and bottom
    // measured from the window's edges. For the anchored row, right is 1440 - 148 = 1292, bottom
    // is 900 - 700 + 8 = 208 and the height left is 900 - 208 - 48 = 644. A button at 890 would
    // give a bottom of 18, which is raised to 90.
    const Case cases[] = {
        { "no button laid out", 1440.0, 900.0, 0.0, std::nullopt, { 10.0, 94.0, 288.0, 900.0 - 94.0 - 48.0 } },
        { "no button, lifted", 1440.0, 900.0, 20.0, std::nullopt, { 10.0, 114.0, 288.0, 900.0 - 114.0 - 48.0 } },
        { "anchored above the button", 1440.0, 900.0, 0.0, EditorRect { 100.0, 700.0, 148.0, 748.0 },
          { 1440.0 - 148.0, 900.0 - 700.0 + 8.0, 288.0, 900.0 - 208.0 - 48.0 } },
        { "a button low on the screen keeps the menu above the dock", 1440.0, 900.0, 0.0,
          EditorRect { 100.0, 890.0, 148.0, 900.0 }, { 1292.0, 90.0, 288.0, 900.0 - 90.0 - 48.0 } },
        { "a button at the right edge keeps 8 px", 1440.0, 900.0, 0.0, EditorRect { 1400.0, 700.0, 1440.0, 748.0 },
          { 8.0, 208.0, 288.0, 644.0 } },
        { "300 wide: the menu is 280", 300.0, 900.0, 0.0, std::nullopt, { 10.0, 94.0, 280.0, 758.0 } },
        { "shorter than the menu bottom + 48: no height", 300.0, 100.0, 0.0, std::nullopt, { 10.0, 94.0, 280.0, 0.0 } },
        { "10 wide and short: crossed bounds, the lower wins", 10.0, 100.0, 0.0, EditorRect { 0.0, 50.0, 5.0, 60.0 },
          { 8.0, 90.0, 0.0, 0.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Declared outside the assertion because the macro runs its statement in a block of its
        // own, and the result is needed afterwards.
        EditorAddMenuPlacement placed;
        ASSERT_NO_THROW(placed = addActionsMenuPlacement(c.width, c.height, c.lift, c.button));
        EXPECT_EQ(placed, c.expected) << placed.right << " " << placed.bottom << " " << placed.width << " " << placed.maxHeight;
    }
}

TEST(EditorLayoutSpecTest, FloatingWindowAreasAndTheTapAwayRegionKeepTheirMinimums)
{
    EXPECT_EQ(pitchLabWindowArea(1440.0, 900.0, 90.0), (EditorRect { 8.0, 98.0, 1432.0, 98.0 + 900.0 - 90.0 - 16.0 }));
    // 300 - 90 - 16 leaves 194, so the minimum of 320 applies even though the area then reaches
    // below the window. The capture deck has the same 194 to work with, but its minimum is 300.
    EXPECT_EQ(pitchLabWindowArea(1440.0, 300.0, 90.0).height(), 320.0);
    EXPECT_EQ(captureDeckWindowArea(1440.0, 900.0, 90.0, 40.0).height(), 900.0 - 40.0 - 90.0 - 16.0);
    EXPECT_EQ(captureDeckWindowArea(1440.0, 300.0, 90.0, 0.0).height(), 300.0);
    // The region ends 156 above the window's bottom. At a height of 200 that would be 44, above
    // its own top at 90, so the height becomes 0 instead of negative.
    EXPECT_EQ(topPopupTapAwayRegion(1440.0, 900.0, 90.0), (EditorRect { 0.0, 90.0, 1440.0, 744.0 }));
    EXPECT_EQ(topPopupTapAwayRegion(1440.0, 200.0, 90.0).height(), 0.0) << "a window too short for the region has none";
}

TEST(EditorLayoutSpecTest, TopBarRulesAndTheMotionDuration)
{
    // Each pair of checks sits on both sides of a switch: the inset appears at 236, and the
    // compact bar ends at 1100.
    EXPECT_DOUBLE_EQ(projectHeaderRightInset(235.0), 0.0);
    EXPECT_DOUBLE_EQ(projectHeaderRightInset(236.0), 10.0);
    EXPECT_TRUE(usesCompactTopCenterBar(1099.0));
    EXPECT_FALSE(usesCompactTopCenterBar(1100.0));
    EXPECT_DOUBLE_EQ(topBarLeadingWidth(1440.0), 260.0);
    EXPECT_DOUBLE_EQ(topBarLeadingWidth(800.0), 178.0);

    struct Name
    {
        const char* given;
        const char* shown;
    };
    // A title of nothing but whitespace gets the placeholder. Any other title is shown exactly as
    // given, so the spaces around Song stay.
    const Name names[] = { { "   ", "Untitled Project" }, { "", "Untitled Project" }, { "\t\n", "Untitled Project" },
                           { "  Song  ", "  Song  " }, { "Morning Sketch", "Morning Sketch" } };
    for (const auto& n : names)
        EXPECT_EQ(projectHeaderTitle(n.given), n.shown) << "'" << n.given << "'";

    {
        // The block ends this override before the next one begins, so the second check is made
        // under normal motion alone.
        ui::ScopedMediaSettings reduced(ui::MediaSettings::withReducedMotion(true));
        EXPECT_EQ(editorMotionDuration(220), std::chrono::milliseconds(0));
    }
    ui::ScopedMediaSettings normal(ui::MediaSettings::withReducedMotion(false));
    EXPECT_EQ(editorMotionDuration(220), std::chrono::milliseconds(220));
}

} // namespace
} // namespace tramelo

/*
 * Pins the width arithmetic of the tablet panels: left and right panel, preferred width, header
 * and chat bar. The tables sit on both sides of each jump or limit and include infinite, undefined
 * or negative widths, which must still give a usable number.
 */
#include "app/helpers/tablet_daw_panel_layout.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using tramelo::TabletDawPanelLayout;
constexpr double infiniteWidth = std::numeric_limits<double>::infinity();
constexpr double undefinedWidth = std::numeric_limits<double>::quiet_NaN();

TEST(TabletDawPanelLayoutTest, LeftPanelGrowsWithFreeWidthAndJumpsTo272)
{
    // Below the jump the panel gets half of what exceeds 520: (947 - 520) / 2 = 213.5. At 948 that
    // would be 214, but the full 272 is given instead.
    const std::pair<double, double> cases[] = { { 900, 190 }, { 947, 213.5 }, { 948, 272 }, { 500, 0 }, { infiniteWidth, 272 }, { undefinedWidth, 272 }, { -5, 272 } };
    for (const auto& [screen, width] : cases)
        EXPECT_DOUBLE_EQ(TabletDawPanelLayout::expandedLeftPanelWidth(screen), width) << screen;
}

TEST(TabletDawPanelLayoutTest, RightPanelTakesWhatTheLeftPanelLeaves)
{
    struct Case
    {
        std::optional<double> preferred;
        double screen, width;
    };
    // With no preference 520 is held back from the screen, with 600 preferred only 400. The left
    // panel's share is then subtracted, and the result is capped at the preferred width.
    const Case cases[] = {
        { std::nullopt, 1400, 326 }, // 880 available: 272 + 326 fit
        { std::nullopt, 1000, 208 }, // 480 available: 480 - 272
        { 600, 1000, 328 },          // 600 available: 600 - 272
        { 600, infiniteWidth, 600 },
        { std::nullopt, 600, 40 },   // 80 available, 40 of them the left panel's
        { std::nullopt, 500, 0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TabletDawPanelLayout::expandedRightPanelWidth(c.preferred, c.screen), c.width) << c.screen;
}

TEST(TabletDawPanelLayoutTest, PreferredWidthIsBounded)
{
    // Usable values are held between 248 and 920. A negative, undefined or absent one takes the
    // default of 326, so -1 does not become 248.
    const std::pair<std::optional<double>, double> cases[] = { { 100, 248 }, { 2000, 920 }, { -1, 326 }, { undefinedWidth, 326 }, { std::nullopt, 326 }, { 500, 500 } };
    for (const auto& [preferred, width] : cases)
        EXPECT_DOUBLE_EQ(TabletDawPanelLayout::boundedPreferredRightPanelWidth(preferred), width);
}

TEST(TabletDawPanelLayoutTest, HeaderAndChatBarRules)
{
    // The limit itself is not compact: 224 already gets the full header, as do infinite and
    // undefined widths.
    EXPECT_TRUE(TabletDawPanelLayout::usesCompactRightPanelHeader(223.9));
    EXPECT_FALSE(TabletDawPanelLayout::usesCompactRightPanelHeader(224));
    EXPECT_FALSE(TabletDawPanelLayout::usesCompactRightPanelHeader(infiniteWidth));
    EXPECT_FALSE(TabletDawPanelLayout::usesCompactRightPanelHeader(undefinedWidth));

    EXPECT_DOUBLE_EQ(TabletDawPanelLayout::rightPanelHeaderSelectorWidth(false, 300), 222);
    EXPECT_DOUBLE_EQ(TabletDawPanelLayout::rightPanelHeaderSelectorWidth(true, 150), 82) << "76 is raised to 82";

    // Results stay between 150 and 760; zero and undefined widths fall to the lower bound.
    const std::pair<double, double> chat[] = { { 1000, 580 }, { 200, 150 }, { 2000, 760 }, { undefinedWidth, 150 }, { 0, 150 } };
    for (const auto& [screen, width] : chat)
        EXPECT_DOUBLE_EQ(TabletDawPanelLayout::bottomTabletChatMaxWidthForScreen(screen), width) << screen;
}

} // namespace

/*
 * Builds descriptions over bare juce components, lays them out in a fixed rectangle and compares
 * the integer bounds each component ends up with. Nested descriptions narrow the rectangle on the
 * way down, so one expectation checks several of them together.
 */
#include "app/ui/layout.h"

#include <gtest/gtest.h>

namespace
{
using namespace tramelo::ui;

TEST(LayoutTest, ColumnStacksFixedChildrenAndGivesTheRestToExpanded)
{
    juce::Component a, b, c;
    // Padding leaves 180 by 280 at (10, 10). The fixed heights 40, 12 and 30 take 82 of it, so the
    // expanded child gets 198, from y 62 to 260.
    layout(padding(EdgeInsets::all(10), column({ sized(view(a), std::nullopt, 40.0f), gap(12), expanded(view(b)), view(c, 50, 30) })), juce::Rectangle<int>(0, 0, 200, 300));
    EXPECT_EQ(a.getBounds(), juce::Rectangle<int>(10, 10, 180, 40));
    EXPECT_EQ(b.getBounds(), juce::Rectangle<int>(10, 62, 180, 198));
    EXPECT_EQ(c.getBounds(), juce::Rectangle<int>(75, 260, 50, 30)) << "a sized child keeps its width, centred";
}

TEST(LayoutTest, RowSharesExpandedSpaceByFlexAndCentresAcross)
{
    juce::Component icon, title, button;
    // The icon and gap take 50 of 350; the remaining 300 is split 2 to 1.
    layout(row({ view(icon, 38, 38), gap(12), expanded(view(title), 2), expanded(view(button), 1) }), juce::Rectangle<int>(0, 0, 350, 60));
    EXPECT_EQ(icon.getBounds(), juce::Rectangle<int>(0, 11, 38, 38));
    EXPECT_EQ(title.getWidth(), 200);
    EXPECT_EQ(button.getBounds(), juce::Rectangle<int>(250, 0, 100, 60)) << "no height: stretched";
}

TEST(LayoutTest, AlignCentreAndStack)
{
    juce::Component a, b, back, front;
    layout(centre(sized(view(a), 100.0f, 20.0f)), juce::Rectangle<int>(0, 0, 300, 100));
    EXPECT_EQ(a.getBounds(), juce::Rectangle<int>(100, 40, 100, 20));
    layout(align(juce::Justification::bottomRight, sized(view(b), 30.0f, 10.0f)), juce::Rectangle<int>(0, 0, 300, 100));
    EXPECT_EQ(b.getBounds(), juce::Rectangle<int>(270, 90, 30, 10));
    // The horizontal inset comes first: 5 off left and right, 10 off top and bottom.
    layout(stack({ view(back), padding(EdgeInsets::symmetric(5, 10), view(front)) }), juce::Rectangle<int>(0, 0, 100, 100));
    EXPECT_EQ(back.getBounds(), juce::Rectangle<int>(0, 0, 100, 100));
    EXPECT_EQ(front.getBounds(), juce::Rectangle<int>(5, 10, 90, 80));
}

TEST(LayoutTest, FixedColumnHasItsOwnHeightSoItCanBeCentred)
{
    juce::Component a, b;
    const auto col = column({ sized(view(a), std::nullopt, 20.0f), gap(10), sized(view(b), std::nullopt, 30.0f) });
    // With no expanded child the heights add up, 20 + 10 + 30, and centring relies on that sum:
    // (200 - 60) / 2 puts a at y 70.
    ASSERT_TRUE(col.height.has_value());
    EXPECT_FLOAT_EQ(*col.height, 60.0f);
    layout(centre(sized(col, 100.0f, std::nullopt)), juce::Rectangle<int>(0, 0, 200, 200));
    EXPECT_EQ(a.getBounds(), juce::Rectangle<int>(50, 70, 100, 20));
}

TEST(LayoutTest, DeletedComponentIsSkipped)
{
    auto gone = std::make_unique<juce::Component>();
    // The description outlives its component, so layout has to notice the deletion.
    const auto description = view(*gone);
    gone.reset();
    layout(description, juce::Rectangle<int>(0, 0, 10, 10)); // no crash
}

} // namespace

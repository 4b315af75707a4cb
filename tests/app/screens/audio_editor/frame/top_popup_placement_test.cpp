/*
 * Checks how a popup under the top bar is placed, how its anchors are measured and which presses
 * count as a tap away from it. The layout cases feed plain rectangles to the resolver, so no
 * components are needed. Real nested components then cover the measuring and the hit test in
 * global coordinates. The last test drives one tap tracker through several presses, so each
 * sequence also shows that the one before left nothing behind.
 */
#include "app/screens/audio_editor/frame/top_popup_placement.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using R = juce::Rectangle<double>;

TEST(TopPopupPlacement, ThePopupFollowsItsAnchorWithinTheHost)
{
    struct Case
    {
        const char* label;
        TopPopupAnchors anchors;
        // Takes the width from the pill, the third rectangle of the anchors, in place of the
        // preferred one. The pill also sets the centre and the top when this is false.
        bool matchPill;
        double preferred;
        bool alignLeft;
        // In the order top, left, width.
        TopPopupLayout expected;
    };
    const juce::Point<double> wide { 1440.0, 900.0 };
    // The top is 10 px below the anchor or pill: 4 + 48 + 10 = 62 for the tempo pill. Centring 232
    // px on that pill gives 560 + 146 - 116 = 590. Near the right edge, 1405 - 170 = 1235 is
    // pulled back to 1440 - 11 - 340 = 1089. The width is held to the host less 11 px on both
    // sides, so 300 px leaves 278.
    const Case cases[] = {
        { "before the first layout: preferred width even when wider", { std::nullopt, R(0, 0, 10, 10), std::nullopt }, false, 2000.0, false,
          { 48.0, 11.0, 2000.0 } },
        { "a host without a size is not laid out", { juce::Point<double>(0.0, 0.0), std::nullopt, std::nullopt }, false, 340.0, true,
          { 48.0, 11.0, 340.0 } },
        { "settings on a 300 px host: 278 wide, left clamped", { juce::Point<double>(300.0, 600.0), R(120, 4, 140, 40), std::nullopt }, false, 340.0,
          true, { 54.0, 11.0, 278.0 } },
        { "anchor not laid out: centred, top 56", { wide, std::nullopt, std::nullopt }, false, 340.0, true, { 56.0, 550.0, 340.0 } },
        { "near the right edge: 11 px kept", { wide, R(1380, 4, 50, 40), std::nullopt }, false, 340.0, false, { 54.0, 1089.0, 340.0 } },
        { "near the left edge: 11 px kept", { wide, R(0, 4, 20, 40), std::nullopt }, false, 340.0, false, { 54.0, 11.0, 340.0 } },
        { "aligned to the anchor's left edge", { wide, R(200, 4, 180, 40), std::nullopt }, false, 340.0, true, { 54.0, 200.0, 340.0 } },
        { "tempo: centred on the pill and as wide", { wide, R(600, 8, 40, 32), R(560, 4, 292, 48) }, true, 232.0, false,
          { 62.0, 560.0, 292.0 } },
        { "the pill's width only when asked", { wide, R(600, 8, 40, 32), R(560, 4, 292, 48) }, false, 232.0, false, { 62.0, 590.0, 232.0 } },
        { "no pill: the preferred width", { wide, R(600, 8, 40, 32), std::nullopt }, true, 232.0, false, { 50.0, 504.0, 232.0 } },
        { "a host narrower than 22 px gives width 0", { juce::Point<double>(20.0, 100.0), std::nullopt, std::nullopt }, false, 340.0, false,
          { 56.0, 11.0, 0.0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveTopPopupLayout(c.anchors, c.matchPill, c.preferred, c.alignLeft), c.expected) << c.label;
}

TEST(TopPopupPlacement, AnAnchorIsMeasuredInTheHostsCoordinatesOnlyWhenBothAreLaidOut)
{
    juce::Component window, host, bar, button;
    window.setBounds(0, 0, 800, 600);
    // addChildComponent leaves the children hidden, so the measured rectangles do not depend on
    // visibility.
    window.addChildComponent(host);
    host.setBounds(10, 20, 700, 500);
    host.addChildComponent(bar);
    bar.setBounds(0, 0, 700, 48);
    bar.addChildComponent(button);
    button.setBounds(100, 6, 40, 36);
    // The host's own offset of (10, 20) must not show up here.
    EXPECT_EQ(topPopupAnchorRect(&button, &host), R(100, 6, 40, 36));

    // A scaled bar: the box around the transformed corners.
    bar.setTransform(juce::AffineTransform::scale(2.0f));
    EXPECT_EQ(topPopupAnchorRect(&button, &host), R(200, 12, 80, 72));
    // Back to unscaled, since the hit tests below count on the bar's plain bounds.
    bar.setTransform({});

    juce::Component elsewhere;
    elsewhere.setBounds(0, 0, 50, 50);
    // Has a size but shares no parent with the host, so there is no common space to measure in.
    EXPECT_FALSE(topPopupAnchorRect(&elsewhere, &host).has_value());
    EXPECT_FALSE(topPopupAnchorRect(nullptr, &host).has_value());
    button.setSize(0, 0);
    EXPECT_FALSE(topPopupAnchorRect(&button, &host).has_value());

    bar.setBounds(0, 0, 700, 48);
    // The bar lies at the host's (10, 20) in the window, so it covers y from 20 to 68: 25 is
    // inside and 69 just below.
    EXPECT_TRUE(isGlobalPointInsideKeyRect(&bar, { 15.0f, 25.0f }));
    EXPECT_FALSE(isGlobalPointInsideKeyRect(&bar, { 15.0f, 69.0f }));
    // With its earlier size the button would span (110, 26) to (150, 62) and contain this point.
    EXPECT_FALSE(isGlobalPointInsideKeyRect(&button, { 115.0f, 30.0f })); // no size
    EXPECT_FALSE(isGlobalPointInsideKeyRect(nullptr, { 0.0f, 0.0f }));
}

TEST(TopPopupTapAwayTest, OnlyAStillPressAndReleaseOfThePressedPointerIsATap)
{
    TopPopupTapAway tap;
    tap.pointerDown(0, { 100, 100 });
    // A drift of (8, 4) is still a tap, while 11 px along one axis, as below, is not.
    tap.pointerMove(0, { 108, 104 });
    EXPECT_TRUE(tap.consumePointerUp(0, { 106, 106 }));
    EXPECT_FALSE(tap.consumePointerUp(0, { 106, 106 })) << "the press is forgotten";

    tap.pointerDown(0, { 100, 100 });
    tap.pointerMove(0, { 100, 111 });
    // Coming back does not restore the tap: one move too far spoils the press until the next
    // pointerDown.
    tap.pointerMove(0, { 100, 100 }); // away and back
    EXPECT_FALSE(tap.consumePointerUp(0, { 100, 100 }));

    tap.pointerDown(0, { 100, 100 });
    EXPECT_FALSE(tap.consumePointerUp(0, { 100, 111 })) << "released too far away";

    tap.pointerDown(0, { 100, 100 });
    tap.pointerDown(1, { 300, 300 }); // a second finger replaces the first
    EXPECT_FALSE(tap.consumePointerUp(0, { 100, 100 }));

    tap.pointerDown(1, { 300, 300 });
    tap.pointerMove(0, { 400, 400 }); // another pointer's move does not count
    // Cancelling a pointer that does not own the press leaves the press in place.
    tap.pointerCancel(0);
    EXPECT_TRUE(tap.consumePointerUp(1, { 300, 300 }));

    tap.pointerDown(2, { 10, 10 });
    tap.pointerCancel(2);
    EXPECT_FALSE(tap.consumePointerUp(2, { 10, 10 }));
}

} // namespace
} // namespace tramelo

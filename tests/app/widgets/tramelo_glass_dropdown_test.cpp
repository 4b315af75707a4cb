/*
 * Covers the glass dropdown in layers: the pure calculation that places a card, the route that
 * shows it, and the host that closes a menu on Escape. Placement takes an input struct and returns
 * a box, so those tests need no components. The route tests open a card from an anchor and get a
 * result that completes with the chosen value, or with none when the card is dismissed. Closing
 * may be deferred, so some checks are made both before and after the message loop settles.
 */
#include "app/widgets/tramelo_glass_dropdown.h"

#include "app/widgets/tramelo_glass_menu_host.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/tab_from.h"

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;
using Input = GlassDropdownPlacement::Input;

// The overlay is fixed at 800 by 1000 with no view padding. The expected boxes keep 12 px from the
// sides and 6 px from top and bottom of that size.
Input at(juce::Rectangle<float> anchor, std::optional<float> preferredHeight = std::nullopt, bool preferAbove = false)
{
    Input in;
    in.anchor = anchor;
    in.overlaySize = { 800, 1000 };
    in.preferredHeight = preferredHeight;
    in.preferAbove = preferAbove;
    return in;
}

TEST(GlassDropdownPlacementTest, OpensWhereThereIsRoomAndStaysInsideTheSafeArea)
{
    // In the first case the anchor ends at 794, leaving 994 - 794 = 200 below and 748 above, so a
    // card of 336 goes above, at 754 - 336 = 418. For preferAbove, an anchor at 400 has 394 above
    // and 554 below, and 394 passes 55 % of 554 (about 305). At 200 it has 194 against 754 and
    // stays below.
    struct Case
    {
        const char* name;
        Input in;
        bool above;
        juce::Rectangle<float> box;
    };
    // Bounds: L 12, R 788, T 6, B 994.
    const Case cases[] = {
        { "336 preferred, 200 free below: above", at({ 100, 754, 200, 40 }, 336), true, { 100, 754 - 336, 200, 336 } },
        { "400 free below: below", at({ 100, 554, 200, 40 }, 336), false, { 100, 594, 200, 336 } },
        { "no preferred height fills the space below", at({ 100, 100, 200, 40 }), false, { 100, 140, 200, 854 } },
        { "preferAbove with above >= 55 % of below", at({ 100, 400, 200, 40 }, std::nullopt, true), true, { 100, 6, 200, 394 } },
        { "preferAbove with too little above", at({ 100, 200, 200, 40 }, std::nullopt, true), false, { 100, 240, 200, 754 } },
        { "wider than the safe area", at({ -50, 100, 2000, 40 }), false, { 12, 140, 776, 854 } },
        { "anchor at the right edge moves left", at({ 700, 100, 200, 40 }), false, { 588, 140, 200, 854 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto p = GlassDropdownPlacement::compute(c.in);
        EXPECT_EQ(p.above, c.above);
        EXPECT_EQ(p.box, c.box);
    }
}

TEST(GlassDropdownPlacementTest, PullDownsHangFromTheAnchorInsideTheSafeArea)
{
    using Attach = GlassDropdownPlacement::Attach;
    // These cards start at the anchor's own top edge and cover it, instead of opening beneath it.
    // Top right lines up the right edges: 548 - 204 = 344. Top centre lines up the middles: 324 -
    // 102 = 222. The sides are then clamped by moving the card, but the bottom by cutting its
    // height: 994 - 900 = 94.
    struct Case
    {
        const char* name;
        Attach attach;
        juce::Rectangle<float> anchor;
        juce::Rectangle<float> box;
    };
    // Bounds: L 12, R 788, T 6, B 994; the card 204 wide, 180 preferred.
    const Case cases[] = {
        { "top right, room everywhere", Attach::topRightCorner, { 500, 20, 48, 48 }, { 344, 20, 204, 180 } },
        { "top right past the right edge moves left", Attach::topRightCorner, { 770, 20, 48, 48 }, { 584, 20, 204, 180 } },
        { "top right near the left edge moves right", Attach::topRightCorner, { 0, 20, 48, 48 }, { 12, 20, 204, 180 } },
        { "top right near the bottom gets shorter, never leaves", Attach::topRightCorner, { 500, 900, 48, 48 }, { 344, 900, 204, 94 } },
        { "top centre, room everywhere", Attach::topCentre, { 300, 400, 48, 48 }, { 222, 400, 204, 180 } },
        { "top centre near the right edge moves left", Attach::topCentre, { 740, 400, 48, 48 }, { 584, 400, 204, 180 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Input in = at(c.anchor, 180);
        // Equal limits pin the width at 204 whatever the anchor's width, which is 48 here.
        in.minWidth = in.maxWidth = 204;
        in.attach = c.attach;
        const auto p = GlassDropdownPlacement::compute(in);
        EXPECT_FALSE(p.above);
        EXPECT_EQ(p.box, c.box);
    }
}

TEST(GlassDropdownPlacementTest, NoSpaceStillGivesAtLeastOnePixelInside)
{
    // The anchor fills the overlay from top to bottom, so the space on either side comes to -6.
    // The height must not follow it to zero or below, and the box must still land inside the safe
    // area.
    Input in = at({ 0, 0, 100, 1000 }, 200);
    const auto p = GlassDropdownPlacement::compute(in);
    EXPECT_GE(p.box.getHeight(), 1.0f);
    EXPECT_GE(p.box.getY(), 6.0f);
    EXPECT_LE(p.box.getBottom(), 994.0f);
}

TEST(GlassDropdownPlacementTest, WidthLimitsAndViewPaddingApply)
{
    Input in = at({ 100, 100, 50, 40 });
    in.minWidth = 220;
    in.viewPadding = ui::EdgeInsets::only(40, 30, 0, 0);
    // The anchor is only 50 wide, so the minimum decides.
    EXPECT_EQ(GlassDropdownPlacement::compute(in).box.getWidth(), 220);
    in.anchor = { 0, 100, 50, 40 };
    EXPECT_EQ(GlassDropdownPlacement::compute(in).box.getX(), 52) << "12 inside the safe left edge";
    // The minimum is still 220 here, so this also fixes which limit wins when they conflict: the
    // maximum.
    in.maxWidth = 30;
    EXPECT_EQ(GlassDropdownPlacement::compute(in).box.getWidth(), 30);
}

class GlassDropdownTest : public tramelo::testing::KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        home.addAndMakeVisible(anchor);
    }
    // Has no size until a test gives it bounds, and the first test below depends on that.
    juce::Component anchor;
};

TEST_F(GlassDropdownTest, AnchorNotLaidOutCompletesWithNoneAndShowsNothing)
{
    // With no anchor bounds there is nowhere to put a card. The result completes at once with
    // none, so a caller waiting on it is not left hanging.
    auto result = showTrameloGlassDropdown<int>(anchor, std::make_unique<juce::Component>());
    EXPECT_TRUE(result.isComplete());
    EXPECT_FALSE(result.get().has_value());
    EXPECT_EQ(navigator.getNumRoutes(), 0);
}

TEST_F(GlassDropdownTest, CardSitsUnderItsAnchorFollowsItAndAnswersWithTheChosenValue)
{
    anchor.setBounds(700, 100, 80, 30);
    auto content = std::make_unique<juce::Component>();
    // Ownership of the content moves to the route below, so a plain pointer is kept for the choice
    // made from inside it.
    auto* list = content.get();
    GlassDropdownOptions options;
    options.minWidth = 200;
    options.preferredHeight = 120;
    auto result = showTrameloGlassDropdown<int>(anchor, std::move(content), options);
    auto* route = dynamic_cast<GlassDropdownRoute*>(navigator.currentRoute());
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->getCardBounds().getY(), 130);
    EXPECT_EQ(route->getCardBounds().getRight(), 800 - 12) << "kept on screen";

    anchor.setTopLeftPosition(100, 300);
    // The card's position is worked out from the anchor again on each layout, not fixed at
    // opening: the anchor's new bottom is 300 + 30 = 330.
    route->resized();
    EXPECT_EQ(route->getCardBounds().getPosition(), juce::Point<int>(100, 330));

    // Any component inside the card can close it this way. The value given must match the type the
    // dropdown was opened with, int here, and the result holds it without a settle().
    ui::Route::popFrom(*list, 7);
    EXPECT_EQ(result.get(), 7);
}

TEST_F(GlassDropdownTest, TapOutsideTheCardCompletesWithNone)
{
    anchor.setBounds(10, 10, 100, 30);
    auto result = showTrameloGlassDropdown<int>(anchor, std::make_unique<juce::Component>());
    auto* route = navigator.currentRoute();
    EXPECT_EQ(route->getComponentAt(700, 500), route) << "outside the card the route itself takes the press";
    route->dismissByBarrier();
    EXPECT_TRUE(result.isComplete());
    EXPECT_FALSE(result.get().has_value());
}

TEST_F(GlassDropdownTest, MenuHostClosesAnOpenMenuOnEscapeAndKeepsTheKey)
{
    int closes = 0;
    TrameloGlassMenuHost host([&](juce::Component&, GlassMenuController& controller, bool animationsDisabled)
                              {
                                  EXPECT_TRUE(animationsDisabled);
                                  // Registers how to close the menu and marks it as open. The
                                  // host's Escape handling calls this function, and once it has
                                  // run, the controller no longer counts as open and later keys
                                  // are passed on.
                                  controller.opened([&] { ++closes; });
                                  return std::make_unique<juce::Component>();
                              });
    const juce::KeyPress escape(juce::KeyPress::escapeKey);
    EXPECT_TRUE(host.keyPressed(escape));
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(host.getController().isOpen());
    EXPECT_FALSE(host.keyPressed(escape)) << "nothing open: passed on";
    EXPECT_FALSE(host.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
}

TEST_F(GlassDropdownTest, MenuHostTakesTheFocusOnAPressButTabTraversalSkipsIt)
{
    juce::Component window;
    juce::TextButton before("before");
    juce::TextButton after("after");
    TrameloGlassMenuHost host([](juce::Component&, GlassMenuController&, bool) { return std::make_unique<juce::Component>(); });
    for (auto* child : std::initializer_list<juce::Component*> { &before, &host, &after })
        window.addAndMakeVisible(child);
    before.setBounds(0, 0, 50, 20);
    host.setBounds(60, 0, 50, 20);
    after.setBounds(120, 0, 50, 20);
    // The traverser walks the children of a focus container, and their bounds in one row make the
    // order before, host, after.
    window.setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);

    auto traverser = window.createKeyboardFocusTraverser();
    EXPECT_EQ(traverser->getNextComponent(&before), &after);

    // A press makes the host focusable while it holds the focus (pressing
    // needs a window on a display, so the press's effect is set directly).
    host.setWantsKeyboardFocus(true);
    EXPECT_EQ(traverser->getNextComponent(&before), &host);
    // Called directly, as there is no real focus to lose. It has to undo the focusability set
    // above.
    host.focusLost(juce::Component::focusChangedByTabKey);
    EXPECT_EQ(traverser->getNextComponent(&before), &after) << "once the focus moves on, Tab skips the host again";
}

// The owner of an open card is rebuilt or taken away (a page refreshed, a
// screen replaced as the session changed): a choice on the card would reach
// no one, so the card closes with its anchor, unless its opener keeps the
// choice for whatever replaced the anchor.
TEST_F(GlassDropdownTest, ACardClosesWhenItsAnchorGoesUnlessItsChoiceIsKept)
{
    for (const bool closes : { true, false })
    {
        SCOPED_TRACE(closes);
        auto owner = std::make_unique<juce::Component>();
        home.addAndMakeVisible(*owner);
        owner->setBounds(100, 100, 80, 30);
        GlassDropdownOptions options;
        options.closesWithAnchor = closes;
        auto result = showTrameloGlassDropdown<int>(*owner, std::make_unique<juce::Component>(), options);
        ASSERT_NE(dynamic_cast<GlassDropdownRoute*>(navigator.currentRoute()), nullptr);
        // The card must survive the anchor's destructor, since popping a route in the middle of it
        // could reach half-destroyed components. The close therefore comes later, during settle().
        owner.reset();
        EXPECT_NE(navigator.currentRoute(), nullptr) << "not while the anchor is being taken down";
        settle();
        EXPECT_EQ(navigator.currentRoute() == nullptr, closes);
        // With the choice kept, the result is still pending here, so whatever replaced the anchor
        // can receive it.
        EXPECT_EQ(result.isComplete(), closes);
        if (closes)
            EXPECT_FALSE(result.get().has_value()) << "closed with no choice";
        closeAllRoutes();
    }
}

// Tab from an open card reached the page behind it: the field that opened
// the card took the keys, and its next Space opened a second card over the
// first. The keys now stay with the card, moving among its own controls.
TEST_F(GlassDropdownTest, TabStaysWithTheOpenCard)
{
    juce::TextButton field("field");
    home.addAndMakeVisible(field);
    field.setBounds(100, 100, 80, 30);
    messenger.setVisible(true);
    for (const bool withControl : { false, true })
    {
        SCOPED_TRACE(withControl ? "a card with a control" : "a card that draws its rows");
        auto content = std::make_unique<juce::TextButton>("in the card");
        auto* control = content.get();
        // Decides where the focus can rest: on the control, or, with nothing focusable in the
        // card, on the route itself.
        control->setWantsKeyboardFocus(withControl);
        control->setSize(120, 30);
        auto result = showTrameloGlassDropdown<int>(field, std::move(content));
        auto* route = navigator.currentRoute();
        ASSERT_NE(route, nullptr);
        juce::Component* within = withControl ? static_cast<juce::Component*>(control) : route;
        for (const bool forwards : { true, false })
        {
            EXPECT_EQ(tramelo::testing::tabFrom(*route, forwards), within);
            // With a single place to stop, Tab has to come back to where it was in both
            // directions. Leaving the card would land on the field behind it.
            EXPECT_EQ(tramelo::testing::tabFrom(*within, forwards), within);
        }
        closeAllRoutes();
        EXPECT_FALSE(result.get().has_value());
    }
}

} // namespace

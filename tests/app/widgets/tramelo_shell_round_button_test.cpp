/*
 * Checks the round shell button in its glass and plain forms: when it is enabled, how it takes
 * presses and keys, which tint it picks and whether it moves under a press. Whether a button is
 * enabled follows from its callback, so tests pass a null callback to get a disabled one. Presses
 * are made by calling the mouse handlers with a built event. The last test widens the view to
 * other kit controls and asks whether a press on them may drag the window.
 */
#include "app/widgets/tramelo_shell_round_button.h"

#include "app/ui/kit_icon.h"
#include "app/ui/window_drag_exclusion.h"
#include "app/widgets/tramelo_glass_menu_host.h"
#include "app/widgets/tramelo_shell_segmented_control.h"
#include "tests/app/widgets/kit_test_fixture.h"

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

class RoundButtonTest : public tramelo::testing::KitTest
{
protected:
    // An empty tint asks for the default, which depends on selected. The options are moved into
    // the button, as they own the icon.
    std::unique_ptr<TrameloShellRoundButton> make(bool glass, std::function<void()> onPressed, bool selected = false, std::optional<juce::Colour> tint = {})
    {
        TrameloShellRoundButton::Options o;
        o.icon = std::make_unique<ui::KitIconView>(ui::KitIcon::add, 20.0f, juce::Colours::white);
        o.glass = glass;
        o.onPressed = std::move(onPressed);
        o.selected = selected;
        o.tint = tint;
        return std::make_unique<TrameloShellRoundButton>(std::move(o));
    }

    static void click(juce::Component& c)
    {
        const juce::Point<float> p(24, 24);
        const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0, 0, 0, 0, &c, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
        c.mouseDown(e);
        c.mouseUp(e);
    }
};

TEST_F(RoundButtonTest, WithoutCallbackItIsDisabledInBothForms)
{
    for (bool glass : { true, false })
    {
        SCOPED_TRACE(glass ? "glass" : "plain");
        auto b = make(glass, nullptr);
        EXPECT_FALSE(b->isEnabled());
        // Half opacity is stored as a whole number out of 255, so it reads back about 0.002 off;
        // hence the tolerance instead of an exact comparison.
        EXPECT_NEAR(b->getAlpha(), glass ? 0.5f : 1.0f, 0.01f); // alpha is kept in 8 bits
    }
    int presses = 0;
    auto enabled = make(true, [&] { ++presses; });
    EXPECT_TRUE(enabled->isEnabled());
    EXPECT_FLOAT_EQ(enabled->getAlpha(), 1.0f);
    click(*enabled);
    EXPECT_EQ(presses, 1);
}

// Import and the library's options are round buttons: a keyboard user reaches
// them with Tab and presses them with Enter or Space. A click leaves the focus
// where it was (a search field keeps its typing).
TEST_F(RoundButtonTest, AnEnabledButtonTakesTabFocusAndPressesOnEnterOrSpace)
{
    for (bool glass : { true, false })
    {
        SCOPED_TRACE(glass ? "glass" : "plain");
        int presses = 0;
        auto b = make(glass, [&] { ++presses; });
        EXPECT_TRUE(b->getWantsKeyboardFocus());
        EXPECT_FALSE(b->getMouseClickGrabsKeyboardFocus());
        EXPECT_TRUE(b->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
        EXPECT_TRUE(b->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
        EXPECT_FALSE(b->keyPressed(juce::KeyPress('a'))) << "other keys go on";
        EXPECT_EQ(presses, 2);

        auto disabled = make(glass, nullptr);
        EXPECT_FALSE(disabled->getWantsKeyboardFocus()) << "Tab skips a disabled button";
        EXPECT_FALSE(disabled->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    }
}

TEST_F(RoundButtonTest, DefaultTintFollowsSelectionAGivenTintIsKept)
{
    EXPECT_EQ(make(true, [] {}, false)->getColour(), juce::Colour(0xFFF4F4F4).withAlpha(0.22f));
    EXPECT_EQ(make(true, [] {}, true)->getColour(), juce::Colour(0xFFF4F4F4).withAlpha(0.60f));
    // The button is selected as well, so this also shows that a given tint is not replaced by the
    // selected default of 0.60 alpha.
    EXPECT_EQ(make(false, [] {}, true, juce::Colours::red)->getColour(), juce::Colours::red);
}

TEST_F(RoundButtonTest, GlassButtonShrinksWhenPressedUnlessMotionIsReduced)
{
    auto b = make(true, [] {});
    b->setBounds(0, 0, 48, 48);
    const juce::Point<float> p(24, 24);
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0, 0, 0, 0, b.get(), b.get(), juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
    // The first press runs before animations are enabled and must leave the transform untouched.
    // It is released before they are switched on, so that the second press starts from rest.
    b->mouseDown(e);
    EXPECT_TRUE(b->getTransform().isIdentity());
    b->mouseUp(e);

    enableAnimations();
    b->mouseDown(e);
    // The shrink arrives over time, so the loop is pumped until the transform changes. How far it
    // shrinks is not checked.
    EXPECT_TRUE(pumpUntil([&] { return ! b->getTransform().isIdentity(); }));
    b->mouseUp(e);
}

TEST_F(RoundButtonTest, KitControlsKeepPressesFromDraggingTheWindow)
{
    auto glass = make(true, [] {});
    auto plain = make(false, nullptr);
    TrameloShellSegmentedControl<int> segments(1, { 1, 2 }, [](const int& i) { return juce::String(i); }, [](const int&) {});
    // Keeps hold of the content the host builds and owns. The host has to run the builder while it
    // is constructed: a null pointer would fail the loop below, since covers() answers false for
    // null.
    juce::Component* built = nullptr;
    TrameloGlassMenuHost host([&](juce::Component&, GlassMenuController&, bool)
                              {
                                  auto c = std::make_unique<juce::Component>();
                                  built = c.get();
                                  return c;
                              });
    for (const juce::Component* c : std::initializer_list<const juce::Component*> { glass.get(), plain.get(), &segments, &host, built })
        EXPECT_TRUE(ui::WindowDragExclusion::covers(c)) << "a press anywhere on the control, its content included";

    // The counterpart: a bare component is not excluded, so empty title bar space can still drag
    // the window.
    juce::Component titleBarSpace;
    EXPECT_FALSE(ui::WindowDragExclusion::covers(&titleBarSpace));
    EXPECT_FALSE(ui::WindowDragExclusion::covers(nullptr));
}

} // namespace

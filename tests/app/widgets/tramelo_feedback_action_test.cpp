#include "app/widgets/tramelo_shell_dialog_button.h"

#include "tests/app/widgets/kit_test_fixture.h"

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;
using FeedbackActionTest = tramelo::testing::KitTest;

juce::MouseEvent pressAt(juce::Component& c)
{
    const juce::Point<float> p(10, 10);
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0, 0, 0, 0, &c, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

TEST_F(FeedbackActionTest, WithoutCallbackItIsNeverDimmedAndAPressDoesNothing)
{
    TrameloShellDialogButton button("OK", nullptr, true);
    button.setBounds(0, 0, 118, 48);
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.getAlpha(), 1.0f);
    button.mouseDown(pressAt(button));
    button.mouseUp(pressAt(button)); // no callback: nothing happens, nothing breaks
    EXPECT_EQ(button.getTitle(), "OK");
    EXPECT_EQ(button.getPreferredHeight(118), 48.0f) << "at least 48 high";
}

TEST_F(FeedbackActionTest, PressShrinksOnlyWithoutReducedMotion)
{
    int presses = 0;
    TrameloShellDialogButton button("Go", [&] { ++presses; }, false);
    button.setBounds(0, 0, 118, 48);
    button.mouseDown(pressAt(button));
    EXPECT_TRUE(button.getTransform().isIdentity());
    button.mouseUp(pressAt(button));
    EXPECT_EQ(presses, 1);

    enableAnimations();
    button.mouseDown(pressAt(button));
    EXPECT_TRUE(pumpUntil([&] { return ! button.getTransform().isIdentity(); }));
    button.mouseUp(pressAt(button));
    EXPECT_TRUE(pumpUntil([&] { return button.getTransform().isIdentity(); }));
    EXPECT_EQ(presses, 2);
}

TEST_F(FeedbackActionTest, PrimaryAndSecondaryTints)
{
    EXPECT_EQ(TrameloShellDialogButton::tintFor(true), juce::Colour(0xFF0095FF).withAlpha(0.60f));
    EXPECT_EQ(TrameloShellDialogButton::tintFor(false), juce::Colour(0xFFF4F4F4).withAlpha(0.12f));
}

} // namespace

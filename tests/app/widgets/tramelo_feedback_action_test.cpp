/*
 * Checks the dialog button's press behaviour by calling its mouse handlers with hand-made events.
 * Without animations a press leaves the transform alone. With them it shrinks the button and a
 * drag stretches it toward the pointer, until release restores it. The fixture starts with
 * animations off, so a test that needs motion turns them on first.
 */
#include "app/widgets/tramelo_shell_dialog_button.h"

#include "tests/app/widgets/kit_test_fixture.h"

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;
using FeedbackActionTest = tramelo::testing::KitTest;
using tramelo::ui::PressFeedback;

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
    // The release is where the callback would run, so this is the step that has to cope with a
    // null one.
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
    // Read while the button is still held, since after the release an unmoved transform would
    // prove nothing.
    EXPECT_TRUE(button.getTransform().isIdentity());
    button.mouseUp(pressAt(button));
    EXPECT_EQ(presses, 1);

    enableAnimations();
    button.mouseDown(pressAt(button));
    // The scale changes over time, so the test waits for it instead of reading it straight after
    // the press.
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

// The press position stays at (10, 10), as in pressAt, so the pull is the difference: a drag to
// (40, 10) is 30 right and 0 down. Both points are in the button's own coordinates.
juce::MouseEvent dragTo(juce::Component& c, juce::Point<float> to)
{
    const juce::Point<float> from(10, 10);
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), to, {}, 1.0f, 0, 0, 0, 0, &c, &c, juce::Time::getCurrentTime(), from, juce::Time::getCurrentTime(), 1, false);
}

TEST_F(FeedbackActionTest, DragWhilePressedStretchesTowardThePointerWithinALimit)
{
    useFakeClock();
    enableAnimations();
    juce::Component parent;
    parent.setBounds(0, 0, 400, 200);
    TrameloShellDialogButton button("Go", [] {}, false);
    parent.addAndMakeVisible(button);
    button.setBounds(100, 50, 118, 48);
    const auto& press = button.getPressFeedback();

    button.mouseDown(pressAt(button));
    advance(200);
    EXPECT_FLOAT_EQ(press.currentScale(), 0.97f);
    // The layout bounds stay put while the transform moves what is drawn, so the centre is taken
    // through it. Untouched, it is 100 + 118 / 2 = 159 and 50 + 48 / 2 = 74.
    const auto centre = [&] { return button.getBounds().toFloat().getCentre().transformedBy(button.getTransform()); };
    EXPECT_NEAR(centre().x, 159.0f, 0.01f) << "a plain press shrinks about the centre, where the button is";
    EXPECT_NEAR(centre().y, 74.0f, 0.01f);

    button.mouseDrag(dragTo(button, { 40, 10 })); // 30 right
    EXPECT_GT(press.currentStretch().x, 0.0f);
    EXPECT_FLOAT_EQ(press.currentStretch().y, 0.0f);
    EXPECT_GT(centre().x, 159.0f) << "moves toward the pointer";
    const auto bounds = button.getBounds().toFloat().transformedBy(button.getTransform());
    // Compared with the pressed size, about 114.5 by 46.6, not with the full one, so the shrink
    // cannot be mistaken for the stretch.
    EXPECT_GT(bounds.getWidth(), 118.0f * 0.97f) << "longer along the pull";
    EXPECT_LT(bounds.getHeight(), 48.0f * 0.97f) << "narrower across it";

    button.mouseDrag(dragTo(button, { 5000, 10 }));
    EXPECT_LE(press.currentStretch().x, PressFeedback::maxStretchShare * 118.0f) << "a long drag saturates";

    button.mouseUp(pressAt(button));
    advance(200);
    EXPECT_TRUE(press.currentStretch().isOrigin());
    EXPECT_TRUE(pumpUntil([&] { return button.getTransform().isIdentity(); }));

    // Reduced motion: no shrink, no stretch.
    ui::MediaSettings::current().disableAnimations = true;
    // The same button that has just animated must now stay still, so the setting has to be
    // honoured at press time and not merely when the button is built.
    button.mouseDown(pressAt(button));
    button.mouseDrag(dragTo(button, { 40, 10 }));
    EXPECT_TRUE(button.getTransform().isIdentity());
    button.mouseUp(pressAt(button));
}

} // namespace

// The sign-in kit's motion: glass buttons shrink and stretch, rows dim and
// shrink; with reduced motion nothing scales or stretches and every change
// lands at once.

#include "app/widgets/tramelo_auth_consent_row.h"
#include "app/widgets/tramelo_circular_glass_button.h"
#include "app/widgets/tramelo_feedback_action.h"
#include "app/widgets/tramelo_glass_pill_button.h"
#include "app/widgets/tramelo_shell_round_button.h"
#include "tests/app/widgets/kit_test_fixture.h"

#include <functional>
#include <memory>

namespace tramelo
{
namespace
{
using namespace tramelo::widgets;

// Builds an event for calling a mouse handler directly, without JUCE's dispatch. The press
// position defaults to (10, 10), so an event at (40, 10) reads as a drag 30 px to the right. The
// modifiers are empty: the event carries no right or middle button flag.
juce::MouseEvent pointerAt(juce::Component& c, juce::Point<float> at, juce::Point<float> from = { 10.0f, 10.0f })
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0, 0, 0, 0, &c, &c, now, from, now, 1, false);
}

using SignInKitMotionTest = testing::KitTest;

// Every glass button of the kit, pressed and dragged.
TEST_F(SignInKitMotionTest, GlassButtonsShrinkAndStretchOnlyWithMotion)
{
    // Factories rather than finished buttons, so each pass starts with a fresh one that carries no
    // press state over from the pass before.
    const struct
    {
        const char* what;
        std::function<std::unique_ptr<AuthGlassButtonBase>()> make;
    } buttons[] = {
        { "pill", [] { return std::make_unique<TrameloGlassPillButton>("Sign In", [] {}, 124.0f); } },
        { "back", [] { return std::make_unique<TrameloAuthBackCircleButton>([] {}); } },
        { "social", [] { return std::make_unique<TrameloSocialIconButton>("assets/auth/social_google.png", "Google", [] {}); } },
    };
    useFakeClock();
    for (const bool reduced : { true, false })
        for (const auto& b : buttons)
        {
            SCOPED_TRACE(std::string(b.what) + (reduced ? " reduced" : " animated"));
            // Set before the button is built on each pass, so neither mode inherits the setting of
            // the previous one.
            ui::MediaSettings::current().disableAnimations = reduced;
            juce::Component parent;
            parent.setBounds(0, 0, 400, 200);
            // Declared after the parent, which does not own it, so the button is destroyed first
            // and leaves a parent that still exists.
            auto button = b.make();
            parent.addAndMakeVisible(*button);
            button->setBounds(100, 50, 124, 48);
            const auto& press = button->getPressFeedback();

            button->mouseDown(pointerAt(*button, { 10.0f, 10.0f }));
            // The clock has not been advanced since the press: reduced motion must already be at
            // its final state here, and the animated case must not have started to move.
            button->mouseDrag(pointerAt(*button, { 40.0f, 10.0f }));
            if (reduced)
            {
                EXPECT_EQ(press.currentScale(), 1.0f);
                EXPECT_TRUE(press.currentStretch().isOrigin());
                EXPECT_TRUE(button->getTransform().isIdentity());
            }
            else
            {
                EXPECT_EQ(press.currentScale(), 1.0f) << "nothing at the first frame";
                advance(300);
                // Repeats the same position now that time has passed; the 30 px offset to the
                // right is what makes the stretch's x positive.
                button->mouseDrag(pointerAt(*button, { 40.0f, 10.0f }));
                EXPECT_LT(press.currentScale(), 1.0f);
                EXPECT_GT(press.currentStretch().x, 0.0f);
                EXPECT_FALSE(button->getTransform().isIdentity());
            }
            // Released far outside the 124 by 48 button, so the return to rest is checked for a
            // press that ends off the control.
            button->mouseUp(pointerAt(*button, { 1000.0f, 1000.0f }));
            advance(300);
            // Polls instead of assuming that 300 ms is enough to settle; the transform has to end
            // as exactly the identity, not merely close to it.
            EXPECT_TRUE(pumpUntil([&] { return button->getTransform().isIdentity(); }));
        }
}

// A right or middle press is a gesture of its own: the glass buttons that
// answer only the primary button show no press for it either.
TEST_F(SignInKitMotionTest, ARightOrMiddlePressNeitherShrinksNorStretchesAGlassButton)
{
    // Held as plain components, so the transform is the only sign of a press this test can look
    // at.
    const struct
    {
        const char* what;
        std::function<std::unique_ptr<juce::Component>()> make;
    } buttons[] = {
        { "pill", [] { return std::make_unique<TrameloGlassPillButton>("Sign In", [] {}, 124.0f); } },
        { "feedback action", [] { return std::make_unique<TrameloFeedbackAction>([] {}, "Send", juce::Colours::blue); } },
        { "shell round", [] {
              TrameloShellRoundButton::Options o;
              o.onPressed = [] {};
              o.glass = true;
              return std::make_unique<TrameloShellRoundButton>(std::move(o));
          } },
    };
    useFakeClock();
    // Needed for the test to mean anything: with reduced motion the transform stays the identity
    // even for a primary press.
    enableAnimations();
    for (const auto& b : buttons)
        for (const auto button : { juce::ModifierKeys::rightButtonModifier, juce::ModifierKeys::middleButtonModifier })
        {
            SCOPED_TRACE(std::string(b.what) + (button == juce::ModifierKeys::rightButtonModifier ? " right" : " middle"));
            juce::Component parent;
            parent.setBounds(0, 0, 400, 200);
            auto control = b.make();
            parent.addAndMakeVisible(*control);
            control->setBounds(100, 50, 124, 48);
            // pointerAt sends no button flags, so this builds the same kind of event with the
            // right or middle button set.
            const auto pressWith = [&](juce::Point<float> at) {
                const auto now = juce::Time::getCurrentTime();
                return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(button), 1.0f, 0, 0, 0, 0,
                                        control.get(), control.get(), now, { 10.0f, 10.0f }, now, 1, false);
            };
            control->mouseDown(pressWith({ 10.0f, 10.0f }));
            // Time passes after the press and again after the drag, so an animation started by
            // either would show in the transform. The same 300 ms is enough for a primary press to
            // shrink a button in the test above.
            advance(300);
            control->mouseDrag(pressWith({ 40.0f, 10.0f }));
            advance(300);
            EXPECT_TRUE(control->getTransform().isIdentity());
            control->mouseUp(pressWith({ 40.0f, 10.0f }));
        }
}

TEST_F(SignInKitMotionTest, ConsentRowsDimAndShrinkOnlyTheDimmingWithReducedMotion)
{
    useFakeClock();
    for (const bool reduced : { true, false })
    {
        SCOPED_TRACE(reduced ? "reduced" : "animated");
        ui::MediaSettings::current().disableAnimations = reduced;
        bool checked = false;
        juce::Component parent;
        parent.setBounds(0, 0, 400, 200);
        TrameloAuthConsentRow row(false, [&](bool value) { checked = value; }, "Agree to all.");
        parent.addAndMakeVisible(row);
        row.setBounds(20, 20, 300, 24);
        // The row's listener, as JUCE's mouse dispatch calls it.
        auto& press = const_cast<AuthPressFeedback&>(row.getPressFeedback());

        // Goes straight to the press feedback instead of through the row's own handlers.
        press.mouseDown(pointerAt(row, { 10.0f, 10.0f }));
        if (reduced)
        {
            // Read without advancing the clock, so a fade would still be at 1 here.
            EXPECT_FLOAT_EQ(press.currentOpacity(), 0.9f) << "the dimming still applies, at once";
            EXPECT_EQ(press.currentScale(), 1.0f);
        }
        else
        {
            EXPECT_EQ(press.currentOpacity(), 1.0f);
            // Ten milliseconds past the scale's duration, so the end values can be compared: 0.985
            // takes the 300 px wide row to 295.5 px. The dimming must have finished by then as
            // well.
            advance(AuthPressFeedback::scaleMs + 10);
            EXPECT_FLOAT_EQ(press.currentOpacity(), 0.9f);
            EXPECT_FLOAT_EQ(press.currentScale(), 0.985f);
        }
        press.mouseUp(pointerAt(row, { 10.0f, 10.0f }));
        advance(AuthPressFeedback::scaleMs + 10);
        // Both modes must come back to exactly 1, or the row would stay slightly dimmed or shrunk
        // after a tap.
        EXPECT_EQ(press.currentScale(), 1.0f);
        EXPECT_EQ(press.currentOpacity(), 1.0f);

        // A row without an action never shows pressed.
        row.update(false, nullptr);
        // The same feedback object is pressed again after the row lost its callback, so the
        // refusal must follow the row's current action, not the one it was built with.
        press.mouseDown(pointerAt(row, { 10.0f, 10.0f }));
        EXPECT_FALSE(press.isPressed());
    }
}

} // namespace
} // namespace tramelo

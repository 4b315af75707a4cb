// A held key on the glass buttons, with the X server repeating it as a
// keyboard does: one press is one tap, however long it is held.
#include "app/screens/login/auth_text_button.h"
#include "app/ui/primary_presses_only.h"
#include "app/widgets/editor_glass_button.h"
#include "app/widgets/tramelo_auth_consent_row.h"
#include "app/widgets/tramelo_glass_pill_button.h"
#include "app/widgets/tramelo_shell_round_button.h"

#include "tests/support/xvfb_window_fixture.h"


namespace tramelo::testing
{
namespace
{

// Counts the presses of one key JUCE hands to a component, repeats included;
// a listener hears them before the component does.
struct PressCounter : juce::KeyListener
{
    explicit PressCounter(int code) : keyCode(code) {}
    bool keyPressed(const juce::KeyPress& key, juce::Component*) override
    {
        if (key.getKeyCode() == keyCode)
            ++presses;
        return false;
    }
    int keyCode;
    int presses = 0;
};

class GlassButtonKeysWindowTest : public XvfbInputWindowTest
{
protected:
    void SetUp() override
    {
        XvfbInputWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        window.setSize(300, 120);
        int y = 10;
        for (auto& b : buttons)
        {
            window.addAndMakeVisible(*b.component);
            b.component->setBounds(10, y, 120, 48);
            y += 55;
        }
        window.addAndMakeVisible(field);
        field.setBounds(150, 10, 140, 40);
        ASSERT_TRUE(showWindow(window));
    }

    void TearDown() override
    {
        if (repeating)
            xvfb.setKeyRepeat(false);
        XvfbInputWindowTest::TearDown();
    }

    ::testing::AssertionResult focus(juce::Component& c)
    {
        c.grabKeyboardFocus();
        if (! pumpUntil([&] { return c.hasKeyboardFocus(false); }))
            return ::testing::AssertionFailure() << "it never took the keys";
        return ::testing::AssertionSuccess();
    }

    // Holds the key until the button has heard it at least `presses` times
    // (the press and its repeats), then lets it go and waits for the release.
    ::testing::AssertionResult hold(juce::Component& button, const std::string& keyName, int keyCode, int presses)
    {
        if (! repeating && ! (repeating = xvfb.setKeyRepeat(true)))
            return ::testing::AssertionFailure() << "the server's key repeat stayed off";
        PressCounter counter(keyCode);
        button.addKeyListener(&counter);
        const bool down = input.keyDown(keyName);
        const bool repeated = down && pumpUntil([&] { return counter.presses >= presses; });
        const bool up = input.keyUp(keyName);
        const bool released = up && pumpUntil([&] { return ! juce::KeyPress::isKeyCurrentlyDown(keyCode); });
        button.removeKeyListener(&counter);
        if (! down || ! up)
            return ::testing::AssertionFailure() << "xdotool failed";
        if (! repeated)
            return ::testing::AssertionFailure() << "the button heard " << keyName << " " << counter.presses << " times";
        if (! released)
            return ::testing::AssertionFailure() << keyName << " was never released";
        return pumpPending() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the loop never settled";
    }

    struct Button
    {
        const char* name;
        std::unique_ptr<juce::Component> component;
    };

    int taps = 0;
    juce::Component window;
    // The editor's and the sign-in kit's, one above the other.
    Button buttons[2] = {
        { "editor glass button", std::make_unique<widgets::EditorGlassButton>(std::make_unique<juce::Component>(),
                                                                               widgets::EditorGlassButton::Look {}, [this] { ++taps; }) },
        { "sign-in pill", std::make_unique<widgets::TrameloGlassPillButton>("Continue", [this] { ++taps; }, 120.0f) },
    };
    juce::TextEditor field;
    bool repeating = false;
};

// A held Return or Space (Tab reached the button) taps it once, not once a
// repeat: an add, a delete or a dialog's confirm runs once. The next press is
// a tap again.
TEST_F(GlassButtonKeysWindowTest, AHeldReturnOrSpaceTapsTheFocusedButtonOncePerPress)
{
    const struct
    {
        const char* keyName;
        int keyCode;
    } keys[] = { { "Return", juce::KeyPress::returnKey }, { "space", juce::KeyPress::spaceKey } };
    for (auto& button : buttons)
        for (const auto& key : keys)
        {
            SCOPED_TRACE(std::string(button.name) + ", " + key.keyName);
            auto& b = *button.component;
            taps = 0;
            ASSERT_TRUE(focus(b));
            ASSERT_TRUE(hold(b, key.keyName, key.keyCode, 4));
            EXPECT_EQ(taps, 1) << "one held press";
            ASSERT_TRUE(hold(b, key.keyName, key.keyCode, 1));
            EXPECT_EQ(taps, 2) << "a second press";
        }
}

// Return ends the field's typing and hands the keys to the button, as a
// rename field closing on Return does: the held Return's repeats arrive at
// the button, which never got its press, and tap nothing.
TEST_F(GlassButtonKeysWindowTest, AReturnPressedInAFieldThatHandsTheKeysToTheButtonDoesNotTapItWhileHeld)
{
    for (auto& button : buttons)
    {
        SCOPED_TRACE(button.name);
        auto& b = *button.component;
        taps = 0;
        field.onReturnKey = [&b] { b.grabKeyboardFocus(); };
        ASSERT_TRUE(focus(field));
        ASSERT_TRUE(hold(b, "Return", juce::KeyPress::returnKey, 3));
        EXPECT_TRUE(b.hasKeyboardFocus(false)) << "the field kept the keys";
        EXPECT_EQ(taps, 0);
        ASSERT_TRUE(hold(b, "Return", juce::KeyPress::returnKey, 1));
        EXPECT_EQ(taps, 1) << "a Return pressed on the button";
    }
}

// The other focusable controls that act on Return or Space, each as an
// owner keeps it active; JUCE's buttons take Return only.
struct OtherPressControls
{
    explicit OtherPressControls(int& tapsToCount) : taps(tapsToCount)
    {
        widgets::TrameloShellRoundButton::Options options;
        options.onPressed = [this] { ++taps; };
        round = std::make_unique<widgets::TrameloShellRoundButton>(std::move(options));
        // Each change is taken in, as the sign-up page does.
        changed = [this](bool on) {
            ++taps;
            juce::MessageManager::callAsync([this, on] { tick.update(on, changed); });
        };
        tick.update(false, changed);
        textButton.update("Close", [this] { ++taps; });
        frameworkButton.onClick = [this] { ++taps; };
    }

    struct Row
    {
        const char* name;
        juce::Component& control;
        const char* keyName;
        int keyCode;
    };

    // Shows each in the window in turn, from no taps, and checks it there.
    template <typename Check>
    void eachShownIn(juce::Component& window, Check&& check)
    {
        const Row rows[] = {
            { "shell round button", *round, "space", juce::KeyPress::spaceKey },
            { "consent row", tick, "space", juce::KeyPress::spaceKey },
            { "sign-in text button", textButton, "Return", juce::KeyPress::returnKey },
            { "framework button", frameworkButton, "Return", juce::KeyPress::returnKey },
        };
        for (const auto& row : rows)
        {
            SCOPED_TRACE(row.name);
            window.addAndMakeVisible(row.control);
            row.control.setBounds(150, 60, 60, 40);
            taps = 0;
            check(row);
            window.removeChildComponent(&row.control);
        }
    }

    int& taps;
    std::unique_ptr<widgets::TrameloShellRoundButton> round;
    std::function<void(bool)> changed;
    widgets::TrameloAuthConsentRow tick { false, {}, "I agree" };
    AuthTextButton textButton;
    ui::OnePressButton<juce::TextButton> frameworkButton { "Retry" };
};

TEST_F(GlassButtonKeysWindowTest, AHeldReturnOrSpaceActsOnceOnTheOtherPressControls)
{
    OtherPressControls others(taps);
    others.eachShownIn(window, [this](const OtherPressControls::Row& row) {
        ASSERT_TRUE(focus(row.control));
        ASSERT_TRUE(hold(row.control, row.keyName, row.keyCode, 4));
        EXPECT_EQ(taps, 1) << "one held press";
        ASSERT_TRUE(hold(row.control, row.keyName, row.keyCode, 1));
        EXPECT_EQ(taps, 2) << "a second press";
    });
}

// A field closing on Return hands the keys to one of them: the held
// Return's repeats act on nothing there either.
TEST_F(GlassButtonKeysWindowTest, AReturnPressedInAFieldDoesNotActOnTheOtherPressControlThatTakesTheKeys)
{
    OtherPressControls others(taps);
    others.eachShownIn(window, [this](const OtherPressControls::Row& row) {
        auto& c = row.control;
        field.onReturnKey = [&c] { c.grabKeyboardFocus(); };
        ASSERT_TRUE(focus(field));
        ASSERT_TRUE(hold(c, "Return", juce::KeyPress::returnKey, 3));
        EXPECT_TRUE(c.hasKeyboardFocus(false)) << "the field kept the keys";
        EXPECT_EQ(taps, 0);
    });
}

} // namespace
} // namespace tramelo::testing

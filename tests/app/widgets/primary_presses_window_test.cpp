// The app's clickable controls in a real window: a right or a middle click,
// delivered through the window's peer as the mouse delivers it, neither
// presses a button nor moves a slider; the primary button still does.
#include "app/screens/login/auth_text_button.h"
#include "app/ui/primary_presses_only.h"
#include "app/widgets/desktop_scrollable_slider.h"
#include "app/widgets/kit_icon_button.h"
#include "app/widgets/project_settings_action_card.h"
#include "app/widgets/tramelo_field_action_icon_button.h"
#include "app/widgets/tramelo_glass_pill_button.h"
#include "app/widgets/tramelo_shell_round_button.h"
#include "tests/support/peer_click.h"
#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tramelo
{
namespace
{

// Every control becomes a child of the one window member, so they all receive their clicks through
// the same native peer. The controls themselves are built, clicked and dropped one at a time by
// the test.
class PrimaryPressesWindowTest : public testing::XvfbWindowTest
{
protected:
    // One kind of control: made with the action it runs, and whether it acted.
    struct Kind
    {
        const char* what;
        // Returns the control as a plain Component that the caller owns, so the loop can treat
        // buttons, cards and sliders alike. The callback passed in must stay valid for as long as
        // the control does.
        std::function<std::unique_ptr<juce::Component>(std::function<void()> acted)> make;
    };

    // A slider reports a new value rather than a press, so the value is dropped and the change
    // itself counts as the action. It starts at 0.0, which a press near its right end has to
    // change.
    static std::unique_ptr<juce::Component> slider(std::function<void()> acted)
    {
        widgets::DesktopScrollableSlider::Parameters p;
        p.value = 0.0;
        p.onChanged = [acted](double) { acted(); };
        return std::make_unique<widgets::DesktopScrollableSlider>(std::move(p));
    }

    static std::vector<Kind> kinds()
    {
        // Nothing is built here: each entry holds a factory that hands the callback over in the
        // way its control takes it, through onClick, an options struct, a constructor argument or
        // update().
        return {
            { "a JUCE button", [](auto acted) {
                 auto b = std::make_unique<widgets::KitIconButton>(ui::KitIcon::add, 20.0f, juce::Colours::white, "Add");
                 b->onClick = acted;
                 return b;
             } },
            { "a settings card", [](auto acted) {
                 return std::make_unique<widgets::ProjectSettingsActionCard>(widgets::ProjectSettingsActionCard::Options { "Title", "Text", "Open", acted });
             } },
            { "a JUCE text button", [](auto acted) {
                 auto b = std::make_unique<ui::PrimaryPressesOnly<juce::TextButton>>("Retry");
                 b->onClick = acted;
                 return b;
             } },
            { "a value slider", [](auto acted) { return slider(acted); } },
            { "a glass pill", [](auto acted) { return std::make_unique<widgets::TrameloGlassPillButton>("Next", acted, 160.0f); } },
            { "a field's icon", [](auto acted) { return std::make_unique<widgets::TrameloFieldActionIconButton>("eye_icon", "Show", acted); } },
            { "a sign-in text button", [](auto acted) {
                 auto b = std::make_unique<AuthTextButton>("Cancel");
                 b->update("Cancel", acted);
                 return b;
             } },
            { "a round shell button", [](auto acted) {
                 widgets::TrameloShellRoundButton::Options o;
                 o.onPressed = acted;
                 return std::make_unique<widgets::TrameloShellRoundButton>(std::move(o));
             } },
        };
    }

    void TearDown() override
    {
        // The window is a fixture member and is destroyed only after TearDown, so without this
        // line it would still be on the desktop while the base class tears down.
        window.removeFromDesktop();
        XvfbWindowTest::TearDown();
    }

    juce::Component window;
    juce::int64 time = juce::Time::currentTimeMillis();
};

TEST_F(PrimaryPressesWindowTest, OnlyThePrimaryButtonPressesAControlOrMovesAValue)
{
    window.setBounds(40, 40, 400, 200);
    ASSERT_TRUE(showWindow(window));
    struct Button
    {
        const char* what;
        juce::ModifierKeys::Flags flag;
        bool acts;
    };
    // The primary click last: it shows the others reached the control and did nothing.
    const Button buttons[] = { { "right", juce::ModifierKeys::rightButtonModifier, false },
                               { "middle", juce::ModifierKeys::middleButtonModifier, false },
                               { "left", juce::ModifierKeys::leftButtonModifier, true } };
    for (const auto& kind : kinds())
    {
        SCOPED_TRACE(kind.what);
        // Declared before the control because the callback holds it by reference: locals are
        // destroyed in reverse order, so the counter outlives the control.
        int acted = 0;
        auto control = kind.make([&acted] { ++acted; });
        // All kinds get the same bounds, so one press point serves them all.
        control->setBounds(20, 20, 200, 48);
        window.addAndMakeVisible(*control);
        // A slider jumps to where it is pressed: far from its value.
        const juce::Point<int> at(180, 24);
        for (const auto& button : buttons)
        {
            SCOPED_TRACE(button.what);
            // The counter runs on through the three clicks, so each is judged by whether it rose.
            // Any rise passes, which allows a control that reports more than once for a click.
            const int before = acted;
            ASSERT_TRUE(testing::clickThroughPeer(window, *control, time, button.flag, at));
            // Posted messages run before the counter is read; otherwise a late action would be
            // charged to the next mouse button.
            ASSERT_TRUE(pumpPending());
            EXPECT_EQ(acted > before, button.acts);
        }
        // The window does not own its children. Detaching the control leaves the window empty for
        // the next kind.
        window.removeChildComponent(control.get());
    }
}

} // namespace
} // namespace tramelo

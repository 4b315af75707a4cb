// The welcome tour in a real window: it can be walked to its end with the keyboard alone.
#include "app/screens/signed_in_shell/remote_welcome_onboarding_screen.h"

#include "app/ui/media_settings.h"
#include "app/widgets/tramelo_glass_pill_button.h"
#include "tests/support/xvfb_window_fixture.h"

namespace tramelo
{
namespace
{
class WelcomeTourWindowTest : public testing::XvfbWindowTest
{
protected:
    ui::ScopedMediaSettings media { ui::MediaSettings::withReducedMotion(true) };
};

// The last page's button is a new one (its tint differs): the keys must move to it,
// or Return on the only way out of the tour does nothing.
TEST_F(WelcomeTourWindowTest, ReturnOnTheFocusedButtonWalksToTheEndAndFinishes)
{
    int completions = 0;
    RemoteWelcomeOnboardingScreen tour([&] { ++completions; });
    tour.setBounds(0, 0, 900, 760);
    ASSERT_TRUE(showWindow(tour));
    tour.getPrimaryButton().grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&] { return tour.getPrimaryButton().hasKeyboardFocus(false); }));
    for (int page = 0; page < RemoteWelcomeOnboardingScreen::pageCount; ++page)
    {
        SCOPED_TRACE(page);
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_EQ(focused, &tour.getPrimaryButton()) << "the keys left the tour's button";
        focused->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    }
    EXPECT_EQ(tour.getPage(), RemoteWelcomeOnboardingScreen::pageCount - 1);
    EXPECT_EQ(completions, 1);
}

} // namespace
} // namespace tramelo

// The welcome tour in a real window: it can be walked to its end with the keyboard alone.
#include "app/screens/signed_in_shell/remote_welcome_onboarding_screen.h"

#include "app/ui/animation_clock.h"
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

// The pictures move along sin(2 pi t): each cycle must start again where the
// last ended, as a swing back would turn the hand and the lines round at full
// speed halfway through their sway.
TEST_F(WelcomeTourWindowTest, ThePicturesCycleOnwardsRatherThanSwingBack)
{
    const ui::ScopedMediaSettings moving(ui::MediaSettings::withReducedMotion(false));
    double now = 1000.0;
    const auto realTime = ui::AnimationClock::setSource([&now] { return now; });
    const juce::ScopeGuard restoreClock { [&realTime] { ui::AnimationClock::setSource(realTime); } };
    RemoteWelcomeOnboardingScreen tour([] {});
    tour.setBounds(0, 0, 900, 760);
    ASSERT_TRUE(showWindow(tour));
    ASSERT_TRUE(pumpUntil([&] { return tour.isAnimating(); }));
    const float wave = tour.getWavePhase(), arrow = tour.getArrowPhase();
    const struct
    {
        double atMs;
        float wave, arrow;
    } cases[] = {
        { 425.0, 0.25f, 425.0f / 1850.0f },
        { 1700.0 + 425.0, 0.25f, 2125.0f / 1850.0f - 1.0f },
        { 1850.0 * 2.0 + 185.0, (3885.0f / 1700.0f) - 2.0f, 0.1f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.atMs);
        now = 1000.0 + c.atMs;
        EXPECT_NEAR(tour.getWavePhase(), std::fmod(wave + c.wave, 1.0f), 1e-3f);
        EXPECT_NEAR(tour.getArrowPhase(), std::fmod(arrow + c.arrow, 1.0f), 1e-3f);
    }
}

} // namespace
} // namespace tramelo

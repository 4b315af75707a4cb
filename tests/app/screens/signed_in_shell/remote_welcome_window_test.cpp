// The welcome tour in a real window: it can be walked to its end with the keyboard alone.
#include "app/screens/signed_in_shell/remote_welcome_onboarding_screen.h"

#include "app/ui/animation_clock.h"
#include "app/ui/animation_controller.h"
#include "app/ui/media_settings.h"
#include "app/widgets/tramelo_glass_pill_button.h"
#include "tests/support/repaint_recorder.h"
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

// The tour shown with its animations running on a clock only the test moves.
class WelcomeTourMotionWindowTest : public WelcomeTourWindowTest
{
protected:
    void SetUp() override
    {
        WelcomeTourWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        realTime = ui::AnimationClock::setSource([this] { return now; });
        clockReplaced = true;
        tour = std::make_unique<RemoteWelcomeOnboardingScreen>([] {});
        tour->setBounds(0, 0, 900, 760);
        ASSERT_TRUE(showWindow(*tour));
        ASSERT_TRUE(pumpUntil([this] { return tour->isAnimating(); }));
    }

    void TearDown() override
    {
        tour.reset();
        // The source before was most likely none (real time): put that back
        // too, or later tests read a clock that points into this fixture.
        if (clockReplaced)
            ui::AnimationClock::setSource(realTime);
        WelcomeTourWindowTest::TearDown();
    }

    ui::ScopedMediaSettings moving { ui::MediaSettings::withReducedMotion(false) };
    double now = 1000.0;
    ui::AnimationClock::Source realTime;
    bool clockReplaced = false;
    std::unique_ptr<RemoteWelcomeOnboardingScreen> tour;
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
TEST_F(WelcomeTourMotionWindowTest, ThePicturesCycleOnwardsRatherThanSwingBack)
{
    const float wave = tour->getWavePhase(), arrow = tour->getArrowPhase();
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
        EXPECT_NEAR(tour->getWavePhase(), std::fmod(wave + c.wave, 1.0f), 1e-3f);
        EXPECT_NEAR(tour->getArrowPhase(), std::fmod(arrow + c.arrow, 1.0f), 1e-3f);
    }
}

// The desktop's animation setting may change while the tour shows: the
// pictures stop at rest when it asks for no motion and move again after.
TEST_F(WelcomeTourMotionWindowTest, ThePicturesFollowTheDesktopsAnimationSettingWhileShown)
{
    now += 425.0;
    ASSERT_TRUE(pumpUntil([this] { return tour->getWavePhase() > 0.0f; }));
    const auto setReduced = [](bool reduced) {
        ui::MediaSettings::current().disableAnimations = reduced;
        ui::MediaSettings::changes().notifyListeners();
    };
    setReduced(true);
    EXPECT_FALSE(tour->isAnimating());
    EXPECT_EQ(tour->getWavePhase(), 0.0f);
    EXPECT_EQ(tour->getArrowPhase(), 0.0f);

    setReduced(false);
    EXPECT_TRUE(tour->isAnimating());
    now += 425.0;
    EXPECT_TRUE(pumpUntil([this] { return tour->getWavePhase() > 0.0f; }));
}

// Where two pictures of the tour differ outside the area: the count, and the first such pixel.
std::pair<int, juce::Point<int>> welcomeTourChangesOutside(const juce::Image& before, const juce::Image& after,
                                                           const juce::RectangleList<int>& area)
{
    const juce::Image::BitmapData a(before, juce::Image::BitmapData::readOnly), b(after, juce::Image::BitmapData::readOnly);
    int count = 0;
    juce::Point<int> first;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.getPixelColour(x, y) != b.getPixelColour(x, y) && ! area.containsPoint({ x, y }))
                if (count++ == 0)
                    first = { x, y };
    return { count, first };
}

// A tick of the wave or the arrow redraws the picture that moves, on the page
// that shows it, all of it: from full swing one way to full swing the other,
// every pixel that changed was asked for, the wave's round caps at its ends
// included. The lines of text with their wide shadows, the pills and the
// button stay as painted, and a page where nothing moves repaints nothing.
TEST_F(WelcomeTourMotionWindowTest, ATickRepaintsOnlyThePictureThatMoves)
{
    auto& recorder = testing::RepaintRecorder::attach(*tour);
    const auto whole = static_cast<float>(tour->getWidth() * tour->getHeight());
    const auto button = tour->getPrimaryButton().getBoundsInParent();
    // A repeating animation of the test's own on the same clock: by its
    // second tick every animation of the tour has ticked too.
    const auto tickTwice = [this] {
        int ticks = 0;
        ui::AnimationController witness;
        witness.onValue = [&ticks](float) { ++ticks; };
        witness.repeat(1000);
        return pumpUntil([&] { return ticks >= 2; });
    };
    const auto picture = [this] { return tour->createComponentSnapshot(tour->getLocalBounds(), true, 1.0f); };
    using Phase = float (RemoteWelcomeOnboardingScreen::*)() const noexcept;
    // The wave swings with sin(2 pi t), the arrow with sin(2 pi t + 0.45).
    const auto wave = &RemoteWelcomeOnboardingScreen::getWavePhase;
    const auto arrow = &RemoteWelcomeOnboardingScreen::getArrowPhase;
    const float waveFullSwing = 0.25f, arrowFullSwing = 0.25f - 0.45f / juce::MathConstants<float>::twoPi;
    const struct
    {
        int page;
        bool moves;
        Phase phase;
        double cycleMs;
        float fullSwing;
    } cases[] = {
        { 0, true, wave, 1700.0, waveFullSwing },
        { 1, false, wave, 1700.0, waveFullSwing },
        { 2, false, arrow, 1850.0, arrowFullSwing },
        { 3, true, arrow, 1850.0, arrowFullSwing },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.page);
        tour->setPage(c.page);
        // The page's own change (its pill growing) settles first.
        now += RemoteWelcomeOnboardingScreen::indicatorMs;
        ASSERT_TRUE(tickTwice());
        // On to full swing one way...
        now += c.cycleMs * std::fmod(c.fullSwing - (tour.get()->*c.phase)() + 1.0f, 1.0f);
        ASSERT_TRUE(tickTwice());
        ASSERT_NEAR((tour.get()->*c.phase)(), c.fullSwing, 1e-3f);
        const auto before = picture();
        recorder.take();
        // ...and half a cycle on to full swing the other.
        now += c.cycleMs / 2.0;
        ASSERT_TRUE(tickTwice());
        const auto asked = recorder.take();
        const auto [outside, first] = welcomeTourChangesOutside(before, picture(), asked);
        EXPECT_EQ(outside, 0) << "pixels changed but not repainted, the first at " << first.toString() << " outside "
                              << asked.getBounds().toString();
        if (! c.moves)
        {
            EXPECT_TRUE(asked.isEmpty()) << asked.getBounds().toString();
            continue;
        }
        ASSERT_FALSE(asked.isEmpty());
        const auto bounds = asked.getBounds();
        EXPECT_LT(static_cast<float>(bounds.getWidth() * bounds.getHeight()), 0.3f * whole) << bounds.toString();
        EXPECT_FALSE(bounds.intersects(button)) << bounds.toString();
    }
}

} // namespace
} // namespace tramelo

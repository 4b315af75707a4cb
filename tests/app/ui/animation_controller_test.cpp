/*
 * Checks that the easing curves are monotone functions from 0 to 1, then drives the animation
 * controller under reduced motion, in real time and on a clock held by the test. The scoped media
 * settings decide whether motion is allowed, so they are in place before an animation starts. The
 * real-time test pumps the message loop until the controller stops, while the held-clock test
 * reads values straight after moving the time.
 */
#include "app/ui/animation_controller.h"

#include "app/ui/animation_clock.h"
#include "app/ui/media_settings.h"
#include "tests/support/message_loop_fixture.h"

#include <algorithm>

namespace
{
using namespace tramelo::ui;

TEST(CurvesTest, NamedCurvesRunFromZeroToOneAndNeverBack)
{
    for (const auto& curve : { Curves::linear, Curves::easeOut, Curves::easeOutCubic, Curves::easeInCubic, Curves::easeInOut })
    {
        EXPECT_FLOAT_EQ(curve.transform(0.0f), 0.0f);
        EXPECT_FLOAT_EQ(curve.transform(1.0f), 1.0f);
        float last = 0.0f;
        for (int i = 1; i <= 20; ++i)
        {
            const auto v = curve.transform(static_cast<float>(i) / 20.0f);
            // The small allowance lets float rounding dip slightly below the last sample without
            // failing the check.
            EXPECT_GE(v, last - 1e-5f);
            last = v;
        }
    }
    EXPECT_GT(Curves::easeOutCubic.transform(0.3f), 0.6f) << "fast start";
    EXPECT_LT(Curves::easeInCubic.transform(0.3f), 0.1f) << "slow start";
}

class AnimationControllerTest : public tramelo::testing::MessageLoopTest
{
};

TEST_F(AnimationControllerTest, ReducedMotionJumpsToTheEnd)
{
    ScopedMediaSettings still(MediaSettings::withReducedMotion(true));
    AnimationController a;
    int done = 0;
    a.onDone = [&] { ++done; };
    a.animateTo(1.0f, 500);
    EXPECT_FALSE(a.isAnimating());
    EXPECT_FLOAT_EQ(a.value(), 1.0f);
    // No message loop has been pumped yet, so onDone must have run inside animateTo itself.
    EXPECT_EQ(done, 1);
    a.repeatReverse(980);
    EXPECT_FALSE(a.isAnimating());
}

TEST_F(AnimationControllerTest, MovesOverTimeAndStopsAtTheTarget)
{
    ScopedMediaSettings moving(MediaSettings::withReducedMotion(false));
    AnimationController a;
    std::vector<float> seen;
    a.onValue = [&](float v) { seen.push_back(v); };
    // Real time on a loaded machine may give few frames: long enough for at
    // least one between the ends, and only that is asked for.
    a.animateTo(1.0f, 400, Curves::easeOutCubic);
    EXPECT_TRUE(a.isAnimating());
    ASSERT_TRUE(pumpUntil([&] { return ! a.isAnimating(); }));
    EXPECT_FLOAT_EQ(a.value(), 1.0f);
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](float v) { return v > 0.0f && v < 1.0f; }));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// A repeat goes on from where the value stands and starts each cycle at 0
// again; a swing back runs the second half of each period backwards.
TEST_F(AnimationControllerTest, RepeatCyclesOnwardsFromTheValueItHasAndSwingingBackReturns)
{
    ScopedMediaSettings moving(MediaSettings::withReducedMotion(false));
    // The clock lambda reads this local by reference. It is declared before the guard, so the real
    // clock is back in place before the variable goes away.
    double now = 5000.0;
    const auto realClock = AnimationClock::setSource([&now] { return now; });
    const juce::ScopeGuard restoreClock { [&realClock] { AnimationClock::setSource(realClock); } };
    AnimationController cycle, swing;
    cycle.setValue(0.4f);
    cycle.repeat(1000);
    swing.repeatReverse(1000);
    EXPECT_TRUE(cycle.isAnimating());
    // The cycle begins at 0.4, so after 700 ms it stands at 0.4 + 0.7 = 1.1, which wraps to 0.1.
    // The swing takes 1000 ms each way: at 1250 ms it is 250 ms into its return, at 0.75, and at
    // 2100 ms it has set off again, at 0.1.
    const struct
    {
        double afterMs;
        float cycle, swing;
    } cases[] = { { 0.0, 0.4f, 0.0f }, { 500.0, 0.9f, 0.5f }, { 700.0, 0.1f, 0.7f }, { 1250.0, 0.65f, 0.75f }, { 2100.0, 0.5f, 0.1f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.afterMs);
        now = 5000.0 + c.afterMs;
        EXPECT_NEAR(cycle.value(), c.cycle, 1e-4f);
        EXPECT_NEAR(swing.value(), c.swing, 1e-4f);
    }
    ScopedMediaSettings still(MediaSettings::withReducedMotion(true));
    // The value stood at 0.5 after the last case, so reading 0 shows that the call resets it and
    // does not freeze it.
    cycle.repeat(1000);
    EXPECT_FALSE(cycle.isAnimating());
    EXPECT_EQ(cycle.value(), 0.0f) << "reduced motion stands it still at 0";
}

} // namespace

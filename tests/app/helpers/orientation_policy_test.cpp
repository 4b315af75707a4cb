/*
 * Covers the conversion of physical sizes into logical ones, the orientations a desktop window
 * accepts, and an observer that re-applies the policy when a view's bounds change. The observer
 * answers each change at once with a recovery frame, but re-applies only after 120 ms without
 * another change. The fake clock lets the tests stand one millisecond before that point.
 */
#include "app/helpers/orientation_policy.h"

#include "tests/support/fake_time.h"

#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{
using namespace std::chrono_literals;

TEST(OrientationPolicyTest, LogicalSizesNeedAViewPositiveSizesAndARatioAboveZero)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::optional<ViewMetrics> metrics;
        std::optional<LogicalSize> view;
        std::optional<LogicalSize> display;
    };
    // Each row gives the view's width, height and ratio, then the same for the display, and each
    // half is judged alone. With differing ratios, 1500 / 1.5 is 1000 and 3840 / 1.25 is 3072. A
    // zero side or a ratio not above zero empties only its own half; not-a-number fails that
    // comparison as well.
    const Case cases[] = {
        { "no view", std::nullopt, std::nullopt, std::nullopt },
        { "scaled", ViewMetrics { 2880, 1800, 2.0, 5120, 2880, 2.0 }, LogicalSize { 1440, 900 }, LogicalSize { 2560, 1440 } },
        { "view and display ratios differ", ViewMetrics { 1500, 1000, 1.5, 3840, 2160, 1.25 }, LogicalSize { 1000, 1000.0 / 1.5 },
          LogicalSize { 3072, 1728 } },
        { "minimised view", ViewMetrics { 0, 900, 1.0, 1920, 1080, 1.0 }, std::nullopt, LogicalSize { 1920, 1080 } },
        { "flat view", ViewMetrics { 900, 0, 1.0, 1920, 1080, 1.0 }, std::nullopt, LogicalSize { 1920, 1080 } },
        { "empty display", ViewMetrics { 800, 600, 1.0, 0, 1080, 1.0 }, LogicalSize { 800, 600 }, std::nullopt },
        { "zero ratios", ViewMetrics { 800, 600, 0.0, 1920, 1080, 0.0 }, std::nullopt, std::nullopt },
        { "negative ratios", ViewMetrics { 800, 600, -1.0, 1920, 1080, -2.0 }, std::nullopt, std::nullopt },
        { "unknown ratios", ViewMetrics { 800, 600, nan, 1920, 1080, nan }, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(viewLogicalSize(c.metrics), c.view) << c.name;
        EXPECT_EQ(displayLogicalSize(c.metrics), c.display) << c.name;
    }
}

TEST(OrientationPolicyTest, DesktopWindowsTakeEveryOrientation)
{
    auto& desktop = juce::Desktop::getInstance();
    // Starts from a narrower setting, so the final check cannot pass on a value that was there
    // before the call.
    desktop.setOrientationsEnabled(juce::Desktop::upright);
    const auto applied = applyPreferredOrientationsForCurrentWindow();
    EXPECT_TRUE(applied.isDone());
    EXPECT_EQ(desktop.getOrientationsEnabled(), juce::Desktop::allOrientations);
}

class OrientationPolicyObserverTest : public testing::FakeTimeTest
{
protected:
    juce::Component view;
    int reapplied = 0;
    int recoveryFrames = 0;
};

TEST_F(OrientationPolicyObserverTest, ABurstOfResizesReappliesOnceAfterTheLastAndAsksAFrameForEach)
{
    view.setBounds(0, 0, 1200, 800);
    OrientationPolicyObserver observer(view, [this] { ++recoveryFrames; }, [this] { ++reapplied; });

    view.setBounds(0, 0, 1300, 800);
    scheduler.advance(50ms);
    view.setBounds(0, 0, 1400, 800);
    scheduler.advance(100ms);
    // A move without a resize counts too and restarts the wait. The changes fall at 0, 50 and 150
    // ms, so the single re-application is due at 270 ms: nothing at 269, one at 270.
    view.setTopLeftPosition(30, 40);
    EXPECT_EQ(recoveryFrames, 3);

    scheduler.advance(119ms);
    EXPECT_EQ(reapplied, 0);
    scheduler.advance(1ms);
    EXPECT_EQ(reapplied, 1);
    scheduler.advance(1s);
    EXPECT_EQ(reapplied, 1);

    // A later change re-applies again.
    view.setBounds(0, 0, 1000, 700);
    scheduler.advance(120ms);
    EXPECT_EQ(reapplied, 2);
}

TEST_F(OrientationPolicyObserverTest, NothingFiresOnceTheObserverIsGone)
{
    {
        OrientationPolicyObserver observer(view, [this] { ++recoveryFrames; }, [this] { ++reapplied; });
        // Leaves a re-application pending when the observer goes out of scope. Its destructor must
        // cancel that timer and stop listening to the view, which lives on and is resized again
        // below.
        view.setBounds(0, 0, 640, 480);
    }
    view.setBounds(0, 0, 800, 600);
    scheduler.advance(1s);
    EXPECT_EQ(recoveryFrames, 1);
    EXPECT_EQ(reapplied, 0);
}

} // namespace
} // namespace tramelo

#include "runner/keep_on_visible_monitor.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using Rect = juce::Rectangle<int>;

const juce::Point<int> minimum { 1180, 720 };
// A 1920 × 1080 monitor with a 40-pixel panel at the bottom, and a second one to its right.
const MonitorArea left { Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1040) };
const MonitorArea right { Rect(1920, 0, 1280, 800), Rect(1920, 0, 1280, 800) };

TEST(KeepOnVisibleMonitorTest, LeavesAWindowThatIsVisibleEnough)
{
    EXPECT_EQ(keepOnVisibleMonitor(Rect(10, 10, 1440, 900), { left, right }, minimum), std::nullopt);
    // Two by two pixels in a work area are enough.
    EXPECT_EQ(keepOnVisibleMonitor(Rect(-1438, -898, 1440, 900), { left }, minimum), std::nullopt);
    EXPECT_EQ(keepOnVisibleMonitor(Rect(3000, 100, 1440, 900), { left, right }, minimum), std::nullopt);
}

TEST(KeepOnVisibleMonitorTest, CentresAStrandedWindowOnTheNearestWorkArea)
{
    struct Case
    {
        Rect window;
        std::vector<MonitorArea> monitors;
        std::optional<Rect> expected;
    };
    const Case cases[] = {
        // The right monitor was unplugged: the window fits, keeps its size.
        { Rect(2000, 50, 1440, 900), { left }, Rect(240, 70, 1440, 900) },
        // Only a 1-pixel sliver shows: not enough.
        { Rect(-1439, 0, 1440, 900), { left }, Rect(240, 70, 1440, 900) },
        // Nearest by distance, then cut to a smaller work area.
        { Rect(5000, 0, 1440, 900), { left, right }, Rect(1920, 0, 1280, 800) },
        // In the panel only: overlaps the monitor, not its work area.
        { Rect(100, 1041, 1440, 900), { left }, Rect(240, 70, 1440, 900) },
        // A window below the minimum grows to it where the work area allows.
        { Rect(-3000, 0, 800, 600), { left }, Rect(370, 160, 1180, 720) },
        // A work area smaller than the minimum caps the size.
        { Rect(-3000, 0, 1440, 900), { MonitorArea { Rect(0, 0, 1024, 600), Rect(0, 0, 1024, 600) } }, Rect(0, 0, 1024, 600) },
        // No usable work area: left alone.
        { Rect(-3000, 0, 1440, 900), { MonitorArea { Rect(0, 0, 1, 1), Rect(0, 0, 1, 1) } }, std::nullopt },
        { Rect(-3000, 0, 1440, 900), {}, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(keepOnVisibleMonitor(c.window, c.monitors, minimum), c.expected) << c.window.toString();
}

} // namespace
} // namespace tramelo

/*
 * Works out a window's new place from rectangles alone; moving the window is left to the caller. A
 * window that is still visible ends the work early. Otherwise the nearest monitor is chosen by its
 * whole bounds, while the size and the centring follow its work area. An empty result means the
 * window stays where it is.
 */
#include "runner/keep_on_visible_monitor.h"

#include <algorithm>
#include <limits>

namespace tramelo
{
namespace
{
// The monitor with the largest overlap, else the closest one.
const MonitorArea* nearestMonitor(juce::Rectangle<int> window, const std::vector<MonitorArea>& monitors)
{
    const MonitorArea* nearest = nullptr;
    int64_t bestOverlap = 0;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (const auto& monitor : monitors)
    {
        const auto overlap = window.getIntersection(monitor.bounds);
        // Widened before multiplying, so the area of a very large overlap does not overflow an
        // int. Monitors that do not meet the window give 0.
        const int64_t overlapArea = int64_t { overlap.getWidth() } * overlap.getHeight();
        if (overlapArea > bestOverlap)
        {
            bestOverlap = overlapArea;
            nearest = &monitor;
            continue;
        }
        // Once one monitor overlaps the window, distance no longer counts.
        if (bestOverlap > 0)
            continue;

        // The gap along one axis, 0 where the spans meet: a window from x 2000 to 2800 beside a
        // monitor from 0 to 1920 gives max(0, -2800, 80) = 80.
        const int64_t dx = std::max({ 0, monitor.bounds.getX() - window.getRight(), window.getX() - monitor.bounds.getRight() });
        const int64_t dy = std::max({ 0, monitor.bounds.getY() - window.getBottom(), window.getY() - monitor.bounds.getBottom() });
        if (dx * dx + dy * dy < bestDistance)
        {
            bestDistance = dx * dx + dy * dy;
            nearest = &monitor;
        }
    }
    return nearest;
}

// The available length wins over the minimum. With a minimum of 600, length 300 in 1000 gives 600,
// but 800 in 500 gives 500.
int fittedLength(int length, int available, int minimum)
{
    int result = std::min(length, available);
    if (result < minimum && available >= minimum)
        result = minimum;
    return std::min(result, available);
}
} // namespace

std::optional<juce::Rectangle<int>> keepOnVisibleMonitor(juce::Rectangle<int> window,
                                                         const std::vector<MonitorArea>& monitors,
                                                         juce::Point<int> minimumSize)
{
    for (const auto& monitor : monitors)
    {
        const auto visible = window.getIntersection(monitor.workArea);
        if (visible.getWidth() >= 2 && visible.getHeight() >= 2)
            return std::nullopt;
    }
    return centredOnNearestMonitor(window, monitors, minimumSize);
}

std::optional<juce::Rectangle<int>> centredOnNearestMonitor(juce::Rectangle<int> window,
                                                            const std::vector<MonitorArea>& monitors,
                                                            juce::Point<int> minimumSize)
{
    const MonitorArea* nearest = nearestMonitor(window, monitors);
    if (nearest == nullptr)
        return std::nullopt;
    const auto work = nearest->workArea;
    if (work.getWidth() <= 1 || work.getHeight() <= 1)
        return std::nullopt;

    const int width = fittedLength(window.getWidth(), work.getWidth(), minimumSize.x);
    const int height = fittedLength(window.getHeight(), work.getHeight(), minimumSize.y);
    // The fitted size never exceeds the work area, so the margins are not negative: 800 in 1920
    // starts 560 in.
    return juce::Rectangle<int>(work.getX() + (work.getWidth() - width) / 2, work.getY() + (work.getHeight() - height) / 2,
                                width, height);
}

} // namespace tramelo

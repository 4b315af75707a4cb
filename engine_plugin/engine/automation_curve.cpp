#include "engine_plugin/engine/automation_curve.h"

#include "embedding/common/checked_clamp.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{

double interpolateAutomationSegment(const AutomationPoint& lo, const AutomationPoint& hi, double timeMs) noexcept
{
    const double span = hi.x - lo.x;
    if (std::abs(span) < 1.0e-9)
        return hi.value;
    const double f = tramelo::finiteClamp((timeMs - lo.x) / span, 0.0, 1.0, 0.0);
    return lo.value + (static_cast<double>(hi.value) - lo.value) * f;
}

double evaluateAutomationCurve(std::span<const AutomationPoint> points, double timeMs, double fallback) noexcept
{
    if (points.empty())
        return fallback;
    // Strictly before: points sharing the first time are searched like any
    // other run of equal times, so the last of them holds there too.
    if (timeMs < points.front().x)
        return points.front().value;
    if (timeMs >= points.back().x)
        return points.back().value;
    std::size_t lo = 0;
    std::size_t hi = points.size() - 1;
    while (hi - lo > 1)
    {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (points[mid].x <= timeMs)
            lo = mid;
        else
            hi = mid;
    }
    return interpolateAutomationSegment(points[lo], points[hi], timeMs);
}

void sanitiseAutomationPoints(std::vector<AutomationPoint>& points, float maximum)
{
    for (auto& point : points)
    {
        point.x = std::isfinite(point.x) && point.x > 0.0 ? point.x : 0.0;
        point.value = std::isfinite(point.value) ? tramelo::finiteClamp(point.value, 0.0f, maximum, 0.0f) : 0.0f;
    }
    // Stable, so points sharing a time keep the order they were given in.
    std::stable_sort(points.begin(), points.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.x < b.x; });
}

} // namespace tramelo_engine

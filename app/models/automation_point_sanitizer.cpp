#include "app/models/automation_point_sanitizer.h"

#include "embedding/common/checked_clamp.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{

double sanitizeAutomationTimeMs(double value) noexcept
{
    return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

double sanitizeAutomationLengthMs(double value) noexcept
{
    return std::isfinite(value) && value > 50.0 ? value : 50.0;
}

AutomationPoints sanitizeAutomationPointsPreservingFutureTimes(const AutomationPoints& points)
{
    AutomationPoints out;
    out.reserve(points.size());
    for (const auto& point : points)
        out.push_back({ sanitizeAutomationTimeMs(point.x),
                        finiteClamp(std::isfinite(point.value) ? point.value : 0.0, 0.0, 1.0, 0.0) });
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    return out;
}

double defaultAutomationValue(std::string_view targetId) noexcept
{
    return targetId == "volume" ? 0.75 : 0.5;
}

AutomationPoints sanitizeAutomationPointsOrDefault(const AutomationPoints& points, std::string_view targetId)
{
    auto sanitized = sanitizeAutomationPointsPreservingFutureTimes(points);
    if (sanitized.empty())
        sanitized = { { 0.0, defaultAutomationValue(targetId) } };
    return sanitized;
}

} // namespace tramelo

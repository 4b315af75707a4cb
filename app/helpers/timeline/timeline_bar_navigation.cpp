/*
 * Finds the bar lines before and after a position by dividing it by the length of a bar. Both
 * directions first test whether the position already stands on the nearest line, because a plain
 * floor or ceil would then stop at that same line.
 */
#include "app/helpers/timeline/timeline_bar_navigation.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
double usablePosition(double positionMs) noexcept
{
    return std::isfinite(positionMs) ? std::max(positionMs, 0.0) : 0.0;
}
} // namespace

double timelineMsPerBar(double bpm, std::int64_t numerator, std::int64_t denominator) noexcept
{
    const auto barAt = [&](double tempo) {
        return 60000.0 / tempo * static_cast<double>(std::max<std::int64_t>(numerator, 1)) * 4.0
               / static_cast<double>(std::max<std::int64_t>(denominator, 1));
    };
    const double bar = std::isfinite(bpm) && bpm > 0.0 ? barAt(bpm) : barAt(120.0);
    // A tempo so slow that the bar overflows counts as 120 too.
    return std::isfinite(bar) && bar > 0.0 ? bar : barAt(120.0);
}

double timelinePreviousBarMs(double bpm, std::int64_t numerator, std::int64_t denominator, double positionMs) noexcept
{
    const double bar = timelineMsPerBar(bpm, numerator, denominator);
    const double p = usablePosition(positionMs);
    const double nearest = std::round(p / bar);
    const double result = std::abs(p - nearest * bar) > timelinePlayheadLineToleranceMs ? std::floor(p / bar) * bar : (nearest - 1.0) * bar;
    return std::max(result, 0.0);
}

double timelineNextBarMs(double bpm, std::int64_t numerator, std::int64_t denominator, double positionMs) noexcept
{
    const double bar = timelineMsPerBar(bpm, numerator, denominator);
    const double p = usablePosition(positionMs);
    const double nearest = std::round(p / bar);
    return std::abs(p - nearest * bar) > timelinePlayheadLineToleranceMs ? std::ceil(p / bar) * bar : (nearest + 1.0) * bar;
}

} // namespace tramelo

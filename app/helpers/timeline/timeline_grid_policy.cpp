/*
 * Works out how wide a bar is on screen and how many grid divisions fit in it. The two width
 * functions express a bar in quarter notes, so 6/8 counts as 3 quarters, and their 0 for unusable
 * input makes the adaptive grid fall back to 4 divisions.
 */
#include "app/helpers/timeline/timeline_grid_policy.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
bool finitePositive(double value) noexcept
{
    return std::isfinite(value) && value > 0.0;
}

// Quarter notes per bar; a denominator below 1 counts as 4.
double quartersPerBar(std::int64_t denominator, std::int64_t numerator) noexcept
{
    const auto d = denominator < 1 ? 4.0 : static_cast<double>(denominator);
    return static_cast<double>(std::max<std::int64_t>(numerator, 1)) * 4.0 / d;
}
} // namespace

std::int64_t TimelineGridPolicy::resolveDivisionsPerBar(std::int64_t divisions, TimelineGridMode mode, double pixelsPerBar) noexcept
{
    if (mode == TimelineGridMode::fixed)
        return divisions < 1 ? 4 : divisions;
    if (! finitePositive(pixelsPerBar))
        return 4;
    std::int64_t result = 4;
    for (std::int64_t candidate = 8; candidate <= 512; candidate *= 2)
    {
        // A bar of 400 px gives 50 px at 8 divisions but 25 px at 16, so 8 is kept. The starting 4
        // is not tested, so in a very narrow bar its divisions can be under the minimum width.
        if (pixelsPerBar / static_cast<double>(candidate) < minimumDivisionWidthPx)
            break;
        result = candidate;
    }
    return result;
}

double TimelineGridPolicy::arrangementPixelsPerBar(std::int64_t denominator, std::int64_t numerator, double tempoBpm, double pixelsPerMs) noexcept
{
    if (! finitePositive(tempoBpm) || ! finitePositive(pixelsPerMs))
        return 0.0;
    return 60000.0 / tempoBpm * quartersPerBar(denominator, numerator) * pixelsPerMs;
}

double TimelineGridPolicy::pianoRollPixelsPerBar(std::int64_t denominator, std::int64_t numerator, double pixelsPerBeat) noexcept
{
    if (! finitePositive(pixelsPerBeat))
        return 0.0;
    return quartersPerBar(denominator, numerator) * pixelsPerBeat;
}

} // namespace tramelo

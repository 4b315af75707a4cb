#pragma once

// Whole counts of times worked out in binary: steps of the grid, and the
// whole milliseconds that loop bounds and the timeline's end are kept in. A
// step such as a third of a bar is not exact, so k x step / step, a line on a
// whole millisecond, or a start and a length in seconds added up in
// milliseconds, can come out a hair off the whole number: within a few ulps
// of one it is that one, or it would floor, ceil or lose its fraction one
// step (or one millisecond) away.

#include <cmath>
#include <limits>

namespace tramelo
{

enum class WholeRounding
{
    down,
    up,
    towardZero,
};

// Not a number stays not a number.
inline double wholeCountNear(double count, WholeRounding rounding) noexcept
{
    const double nearest = std::round(count);
    const double slack = 1e-9 + std::abs(nearest) * 4.0 * std::numeric_limits<double>::epsilon();
    if (std::abs(count - nearest) <= slack)
        return nearest;
    switch (rounding)
    {
        case WholeRounding::down: return std::floor(count);
        case WholeRounding::up: return std::ceil(count);
        case WholeRounding::towardZero: break;
    }
    return std::trunc(count);
}

} // namespace tramelo

#pragma once

// Whole counts of what the grid is worked out in: steps of a bar, and the
// whole milliseconds a loop's bounds are kept in. A step such as a third of
// a bar is not exact in binary, so k x step / step, or a line that falls on a
// whole millisecond, can come out a hair off the whole number: within a few
// ulps of one it is that one, or a time put on a line would floor, ceil or
// lose its fraction one step (or one millisecond) away.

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

#pragma once

#include <cmath>
#include <stdexcept>
#include <type_traits>

namespace tramelo
{

// std::clamp is undefined when the bounds cross; callers computing bounds
// from outside data get an exception instead of silent garbage.
template <typename T>
constexpr T checkedClamp(T value, T low, T high)
{
    static_assert(std::is_arithmetic_v<T>);
    if (high < low)
        throw std::invalid_argument("checkedClamp: lower bound exceeds upper bound");
    if constexpr (std::is_floating_point_v<T>)
    {
        if (std::isnan(low) || std::isnan(high))
            throw std::invalid_argument("checkedClamp: NaN bound");
        if (std::isnan(value))
            return low;
    }
    return value < low ? low : (high < value ? high : value);
}

// Clamp for values headed to the audio thread: NaN falls back to a chosen
// value, infinities to the nearer bound. Bounds are trusted constants here.
template <typename T>
constexpr T finiteClamp(T value, T low, T high, T fallback) noexcept
{
    static_assert(std::is_floating_point_v<T>);
    if (std::isnan(value))
        return fallback;
    return value < low ? low : (high < value ? high : value);
}

} // namespace tramelo

#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tramelo
{

// A decimal number as people and documents write it, read the same in every
// locale: an optional sign, digits with an optional fraction ("12", "-4.5",
// ".5", "5.") and an optional exponent ("1e3", "2.5E-4"). Nothing else is
// taken: no spaces, no thousands separators, no hex, no "inf" or "nan".
// A value too large for a double is refused; one too small to tell from
// zero reads as zero.
std::optional<double> parseStrictDecimal(std::string_view text) noexcept;

// The integer part of a double (truncated toward zero) when it fits T;
// none for NaN, infinities and values out of T's range, where a plain cast
// would be undefined.
template <typename T>
constexpr std::optional<T> checkedIntegerFromDouble(double value) noexcept
{
    static_assert(std::is_integral_v<T> && ! std::is_same_v<T, bool>);
    if (! std::isfinite(value))
        return std::nullopt;
    const auto whole = std::trunc(value);
    // 2^digits is exact in a double and one past T's largest value.
    const auto upper = std::ldexp(1.0, std::numeric_limits<T>::digits);
    const auto lower = std::is_signed_v<T> ? -upper : 0.0;
    if (whole < lower || whole >= upper)
        return std::nullopt;
    return static_cast<T>(whole);
}

} // namespace tramelo

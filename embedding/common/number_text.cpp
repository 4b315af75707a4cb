#include "embedding/common/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace tramelo
{

namespace
{

struct ShortestDigits
{
    std::string digits;     // significant digits, no leading or trailing zeros
    int pointPosition = 0;  // value = 0.digits × 10^pointPosition
};

ShortestDigits shortestDigits(double magnitude)
{
    // Scientific to_chars gives the shortest round-trip digits: "d.ddde±xx".
    std::array<char, 64> buffer {};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                      magnitude, std::chars_format::scientific);
    const std::string text(buffer.data(), result.ptr);
    const auto exponentAt = text.find('e');

    ShortestDigits out;
    for (std::size_t i = 0; i < exponentAt; ++i)
        if (text[i] != '.')
            out.digits.push_back(text[i]);
    while (out.digits.size() > 1 && out.digits.back() == '0')
        out.digits.pop_back();
    out.pointPosition = std::stoi(text.substr(exponentAt + 1)) + 1;
    return out;
}

} // namespace

std::string realText(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Infinity" : "Infinity";

    std::string sign = std::signbit(value) ? "-" : "";
    if (value == 0.0)
        return sign + "0.0";

    const auto [digits, n] = shortestDigits(std::fabs(value));
    const int k = static_cast<int>(digits.size());

    if (k <= n && n <= 21)
        return sign + digits + std::string(static_cast<std::size_t>(n - k), '0') + ".0";
    if (0 < n && n <= 21)
        return sign + digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
    if (-6 < n && n <= 0)
        return sign + "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;

    const int exponent = n - 1;
    std::string mantissa = digits.substr(0, 1);
    if (k > 1)
        mantissa += "." + digits.substr(1);
    return sign + mantissa + "e" + (exponent < 0 ? "-" : "+") + std::to_string(std::abs(exponent));
}

std::string integerText(std::int64_t value)
{
    return std::to_string(value);
}

std::string fixedDecimalsText(double value, int fractionDigits)
{
    if (fractionDigits < 0 || fractionDigits > 20)
        throw std::out_of_range("fixedDecimalsText: fraction digits outside 0..20");
    if (std::isnan(value))
        return "NaN";
    if (std::fabs(value) >= 1e21 || std::isinf(value))
        return realText(value);

    // The exact decimal expansion of a double below 1e21 fits in 1100 digits
    // after the point, so rounding by hand sees the true tie cases.
    const double magnitude = std::fabs(value);
    std::vector<char> exact(1200);
    std::snprintf(exact.data(), exact.size(), "%.1100f", magnitude);
    std::string text(exact.data());
    const auto point = text.find('.');
    std::string integerPart = text.substr(0, point);
    std::string fraction = text.substr(point + 1);

    std::string kept = integerPart + fraction.substr(0, static_cast<std::size_t>(fractionDigits));
    const bool roundUp = fraction[static_cast<std::size_t>(fractionDigits)] >= '5';
    if (roundUp)
    {
        int i = static_cast<int>(kept.size()) - 1;
        for (; i >= 0; --i)
        {
            if (kept[static_cast<std::size_t>(i)] == '9')
            {
                kept[static_cast<std::size_t>(i)] = '0';
                continue;
            }
            ++kept[static_cast<std::size_t>(i)];
            break;
        }
        if (i < 0)
            kept.insert(kept.begin(), '1');
    }

    const auto integerLength = kept.size() - static_cast<std::size_t>(fractionDigits);
    std::string out = kept.substr(0, integerLength);
    if (fractionDigits > 0)
        out += "." + kept.substr(integerLength);
    return (std::signbit(value) ? "-" : "") + out;
}

} // namespace tramelo

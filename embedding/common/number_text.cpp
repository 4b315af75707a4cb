#include "embedding/common/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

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

// Appends the decimal digits of a value below 2^128.
void appendUnsignedDigits(std::string& out, unsigned __int128 value)
{
    constexpr std::uint64_t tenTo19 = 10'000'000'000'000'000'000ull;
    std::array<char, 48> buffer {};
    char* end = buffer.data();
    if (value > std::numeric_limits<std::uint64_t>::max())
    {
        end = std::to_chars(end, buffer.data() + buffer.size(), static_cast<std::uint64_t>(value / tenTo19)).ptr;
        const auto low = static_cast<std::uint64_t>(value % tenTo19);
        char* lowStart = end;
        end = std::to_chars(end, buffer.data() + buffer.size(), low).ptr;
        // The low half keeps its leading zeros.
        const auto written = static_cast<std::size_t>(end - lowStart);
        out.append(buffer.data(), lowStart);
        out.append(19 - written, '0');
        out.append(lowStart, end);
        return;
    }
    end = std::to_chars(end, buffer.data() + buffer.size(), static_cast<std::uint64_t>(value)).ptr;
    out.append(buffer.data(), end);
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

    // The magnitude is m x 2^e exactly, so m x 10^digits / 2^-e in integers
    // gives the kept digits and the true tie cases without writing out the
    // whole decimal expansion. Below 1e21 a negative e means a magnitude
    // under 2^53, so m x 10^20 still fits in 120 bits.
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int shift = 53 - exponent;
    unsigned __int128 kept = 0;
    if (shift <= 0)
        kept = static_cast<unsigned __int128>(mantissa) << -shift;
    else if (shift < 128)
    {
        unsigned __int128 scaled = mantissa;
        for (int i = 0; i < fractionDigits; ++i)
            scaled *= 10u;
        const unsigned __int128 one = 1;
        kept = scaled >> shift;
        if ((scaled & ((one << shift) - 1)) >= (one << (shift - 1)))
            ++kept;
    }
    // A shift of 128 or more leaves under 2^120 / 2^128 of a unit: rounds to 0.

    std::string out = std::signbit(value) ? "-" : "";
    appendUnsignedDigits(out, kept);
    if (shift <= 0)
    {
        // A whole number: the fraction is all zeros.
        if (fractionDigits > 0)
            out += "." + std::string(static_cast<std::size_t>(fractionDigits), '0');
        return out;
    }
    if (fractionDigits == 0)
        return out;
    const auto sign = out.front() == '-' ? std::size_t { 1 } : std::size_t { 0 };
    const auto digits = static_cast<std::size_t>(fractionDigits);
    if (out.size() - sign <= digits)
        out.insert(sign, digits + 1 - (out.size() - sign), '0');
    out.insert(out.size() - digits, 1, '.');
    return out;
}

} // namespace tramelo

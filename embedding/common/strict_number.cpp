#include "embedding/common/strict_number.h"

#include <charconv>
#include <string>

namespace tramelo
{
namespace
{
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
} // namespace

std::optional<double> parseStrictDecimal(std::string_view text) noexcept
{
    std::size_t i = 0;
    const auto n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const auto numberStart = i;

    // Where the first non-zero digit stands relative to the point tells a
    // result too small for a double from one too large.
    std::size_t intDigits = 0, fracDigits = 0;
    long firstSignificant = 0; // decimal exponent of the first non-zero digit
    bool seenSignificant = false;
    while (i < n && isDigit(text[i]))
    {
        if (! seenSignificant && text[i] != '0')
        {
            seenSignificant = true;
            firstSignificant = 0;
        }
        else if (seenSignificant)
            ++firstSignificant;
        ++intDigits;
        ++i;
    }
    if (i < n && text[i] == '.')
    {
        ++i;
        long position = -1;
        while (i < n && isDigit(text[i]))
        {
            if (! seenSignificant && text[i] != '0')
            {
                seenSignificant = true;
                firstSignificant = position;
            }
            --position;
            ++fracDigits;
            ++i;
        }
    }
    if (intDigits + fracDigits == 0)
        return std::nullopt;

    long exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            negativeExponent = text[i++] == '-';
        if (i >= n || ! isDigit(text[i]))
            return std::nullopt;
        while (i < n && isDigit(text[i]))
        {
            // Saturates: any exponent this large is out of range either way.
            if (exponent < 100000)
                exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != n)
        return std::nullopt;

    // from_chars takes no '+', and its own grammar is wider than ours
    // ("inf", "nan"), so it only ever sees text checked above.
    const auto* first = text.data() + numberStart;
    const auto* last = text.data() + n;
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range)
    {
        if (seenSignificant && firstSignificant + exponent >= 0)
            return std::nullopt;
        value = 0.0; // underflow
    }
    else if (error != std::errc() || end != last)
        return std::nullopt;
    if (! std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

} // namespace tramelo

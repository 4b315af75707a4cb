/*
 * Checks how numbers are turned into text: shortest reals, integers, and a fixed count of
 * decimals. The fixed form is tested twice, against a table of chosen edge cases and against a
 * slow reference that rounds the full decimal expansion of generated doubles.
 */
#include "embedding/common/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{

TEST(NumberTextTest, RealsPrintShortestWithFractionAndExponentForms)
{
    struct Case { double value; const char* text; };
    // Whole reals keep ".0" and negative zero keeps its sign. The exponent form starts at 1e21
    // and, for small values, below 0.000001.
    const Case cases[] = {
        { 2.0, "2.0" },          { 0.0, "0.0" },           { -0.0, "-0.0" },
        { 0.1, "0.1" },          { 1.5, "1.5" },           { -3.25, "-3.25" },
        { 120.0, "120.0" },      { 1.0 / 3.0, "0.3333333333333333" },
        { 0.1 + 0.2, "0.30000000000000004" },
        { 1e20, "100000000000000000000.0" }, { 1e21, "1e+21" }, { 1.5e22, "1.5e+22" },
        { 0.000001, "0.000001" }, { 1.5e-7, "1.5e-7" },   { 1e-7, "1e-7" },
        { 123456.789, "123456.789" }, { 2.727272727272727, "2.727272727272727" },
        { std::numeric_limits<double>::max(), "1.7976931348623157e+308" },
        { 5e-324, "5e-324" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(realText(c.value), c.text) << c.text;

    EXPECT_EQ(realText(std::nan("")), "NaN");
    EXPECT_EQ(realText(INFINITY), "Infinity");
    EXPECT_EQ(realText(-INFINITY), "-Infinity");
}

TEST(NumberTextTest, IntegersHaveNoFraction)
{
    EXPECT_EQ(integerText(0), "0");
    EXPECT_EQ(integerText(-42), "-42");
    // The smallest value has no positive counterpart in 64 bits, so negating it first would
    // overflow.
    EXPECT_EQ(integerText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(NumberTextTest, FixedDecimalsRoundHalvesAwayFromZeroOnTheExactValue)
{
    struct Case { double value; int digits; const char* text; };
    // Rounding looks at the stored binary value, not the literal. 0.125 is stored exactly and is a
    // true half, so it goes up to 0.13. The sign survives even when the digits round to zero, and
    // 1e21 switches to exponent form whatever the digit count.
    const Case cases[] = {
        { 2.5, 0, "3" },        { -2.5, 0, "-3" },      { 0.125, 2, "0.13" },
        { 1.005, 2, "1.00" },   // 1.005 is really 1.00499999...
        { 9.995, 2, "9.99" },   { 9.9951, 2, "10.00" }, { 123.456, 1, "123.5" },
        { 0.0, 3, "0.000" },    { -0.0, 2, "-0.00" },   { -0.001, 2, "-0.00" },
        { 1e21, 2, "1e+21" },   { 0.5, 0, "1" },
        { 999999999999999868928.0, 20, "999999999999999868928.00000000000000000000" },
        { 18446744073709551616.0, 1, "18446744073709551616.0" },
        { 4503599627370495.5, 0, "4503599627370496" },
        { 0.0049, 2, "0.00" },  { 0.005, 2, "0.01" },   { 5e-324, 20, "0.00000000000000000000" },
        { 0.1, 20, "0.10000000000000000555" },          { 1234567.8905, 3, "1234567.890" }, // really 1234567.89049999...
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixedDecimalsText(c.value, c.digits), c.text) << c.text;
}

// Rounds the written-out exact expansion by hand: slow, plainly right.
std::string fixedDecimalsFromExactExpansion(double value, int fractionDigits)
{
    // The smallest subnormal, 2^-1074, needs 1074 decimals, so 1100 print every tested value
    // without rounding. With at most 21 integer digits, the point and the terminator, that is 1123
    // characters, which fits.
    std::vector<char> exact(1200);
    std::snprintf(exact.data(), exact.size(), "%.1100f", std::fabs(value));
    const std::string text(exact.data());
    const auto point = text.find('.');
    std::string kept = text.substr(0, point) + text.substr(point + 1, static_cast<std::size_t>(fractionDigits));
    // The expansion is exact and halves go away from zero, so the first dropped digit settles the
    // rounding by itself.
    if (text[point + 1 + static_cast<std::size_t>(fractionDigits)] >= '5')
    {
        // Carries through trailing nines. 9.9951 with 2 digits keeps "999" and drops a 5: the
        // nines become "000", the index runs off the front, and the inserted 1 gives "1000",
        // printed as 10.00.
        int i = static_cast<int>(kept.size()) - 1;
        for (; i >= 0 && kept[static_cast<std::size_t>(i)] == '9'; --i)
            kept[static_cast<std::size_t>(i)] = '0';
        if (i < 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[static_cast<std::size_t>(i)];
    }
    // Measured after the carry, which may have added an integer digit.
    const auto integerLength = kept.size() - static_cast<std::size_t>(fractionDigits);
    std::string out = kept.substr(0, integerLength);
    if (fractionDigits > 0)
        out += "." + kept.substr(integerLength);
    return (std::signbit(value) ? "-" : "") + out;
}

TEST(NumberTextTest, FixedDecimalsMatchTheRoundedExactExpansionAcrossMagnitudes)
{
    // Bit patterns spread over every exponent below 1e21, subnormals and
    // exact halves (few mantissa bits) included.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    // The seed is fixed and unsigned arithmetic wraps, so each run tests the same values.
    const auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state;
    };
    std::vector<double> values;
    for (int i = 0; i < 400; ++i)
    {
        const auto bits = next();
        const std::uint64_t exponentField = (bits >> 11) % 1093; // 2^-1022 .. 2^70
        std::uint64_t mantissa = bits & ((1ull << 52) - 1);
        // The top six bits choose how many low mantissa bits to clear, 0 to 63; from 52 up the
        // mantissa is empty and the value is a power of two.
        if (i % 4 == 0)
            mantissa &= ~((1ull << (bits >> 58)) - 1); // a short mantissa: exact ties at some digit count
        const double v = std::bit_cast<double>((exponentField << 52) | mantissa);
        values.push_back(i % 2 == 0 ? v : -v);
    }
    for (const double v : values)
        if (std::fabs(v) < 1e21)
            for (int digits = 0; digits <= 20; ++digits)
                ASSERT_EQ(fixedDecimalsText(v, digits), fixedDecimalsFromExactExpansion(v, digits)) << std::hexfloat << v << " " << digits;
}

} // namespace
} // namespace tramelo

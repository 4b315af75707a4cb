/*
 * Checks the strict decimal parser and the checked conversion from double to integer. Both answer
 * with an empty optional instead of a nearby value when the input does not qualify.
 */
#include "embedding/common/strict_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace
{
using tramelo::checkedIntegerFromDouble;
using tramelo::parseStrictDecimal;

TEST(StrictDecimal, ReadsSignFractionAndExponent)
{
    // A sign, leading zeros and a missing digit group on one side of the point are fine. Underflow
    // is accepted as well: 1e-400 is too small for a double and reads as 0.
    const std::pair<const char*, double> accepted[] = {
        { "0", 0.0 },          { "12", 12.0 },         { "+3", 3.0 },        { "-4.5", -4.5 },    { ".5", 0.5 },
        { "5.", 5.0 },         { "-0.25", -0.25 },     { "007", 7.0 },       { "1e3", 1000.0 },   { "2.5E-2", 0.025 },
        { "-1.5e+2", -150.0 }, { "1.000", 1.0 },       { "1e-400", 0.0 },    { "0e999", 0.0 },
        { "1.7976931348623157e308", std::numeric_limits<double>::max() },
    };
    for (const auto& [text, expected] : accepted)
    {
        SCOPED_TRACE(text);
        const auto value = parseStrictDecimal(text);
        ASSERT_TRUE(value.has_value());
        EXPECT_DOUBLE_EQ(*value, expected);
    }
}

TEST(StrictDecimal, RefusesWhatIsNotAPlainFiniteDecimal)
{
    // The whole text must match, so spaces, separators and trailing letters are refused, as are
    // digits outside ASCII. Overflow is refused too: 1e400 has the right form but no finite value.
    const char* refused[] = {
        "",     "-",     "+",     ".",      "e5",        "1e",     "1e+",     "--1",      "+-1",    " 1",   "1 ",
        "1,5",  "1,000", "1.000.5", "0x10", "0X1A",      "1a",     "inf",     "Infinity", "-inf",   "NaN",  "nan",
        "1e400", "-1e400", "2e308", "١٢",  "1_000",     "e",      "1.2.3",   "+.e1",
    };
    for (const auto* text : refused)
    {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseStrictDecimal(text).has_value());
    }
}

TEST(CheckedIntegerFromDouble, TruncatesWhatFitsAndRefusesTheRest)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut toward zero. The lower limit, -2^63, is an exact double and fits, but 2^63
    // - 1 is not one and would round to 2^63, so the upper limit has to be tested as below 2^63.
    const std::pair<double, std::optional<std::int64_t>> cases[] = {
        { 3.0, 3 },
        { 3.9, 3 },
        { -3.9, -3 },
        { -0.5, 0 },
        { 1e15, 1000000000000000 },
        { -9223372036854775808.0, std::numeric_limits<std::int64_t>::min() },
        { 9223372036854775808.0, std::nullopt }, // 2^63: one past the largest
        { 1e300, std::nullopt },
        { -1e300, std::nullopt },
        { nan, std::nullopt },
        { inf, std::nullopt },
        { -inf, std::nullopt },
    };
    for (const auto& [value, expected] : cases)
    {
        SCOPED_TRACE(value);
        EXPECT_EQ(checkedIntegerFromDouble<std::int64_t>(value), expected);
    }
    // The range applies to the truncated value: 2147483647.5 lies above the largest int32 but
    // becomes 2147483647, which fits.
    EXPECT_EQ(checkedIntegerFromDouble<std::int32_t>(2147483647.5), std::optional<std::int32_t>(2147483647));
    EXPECT_FALSE(checkedIntegerFromDouble<std::int32_t>(2147483648.0).has_value());
    EXPECT_FALSE(checkedIntegerFromDouble<std::uint32_t>(-1.0).has_value());
    // For the same reason -0.9 becomes 0 and fits an unsigned type, while -1.0 does not.
    EXPECT_EQ(checkedIntegerFromDouble<std::uint32_t>(-0.9), std::optional<std::uint32_t>(0));
    EXPECT_EQ(checkedIntegerFromDouble<std::uint32_t>(4294967295.0), std::optional<std::uint32_t>(4294967295u));
    EXPECT_FALSE(checkedIntegerFromDouble<std::uint32_t>(4294967296.0).has_value());
}

} // namespace

#include "embedding/common/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{

TEST(NumberTextTest, RealsPrintShortestWithFractionAndExponentForms)
{
    struct Case { double value; const char* text; };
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
    EXPECT_EQ(integerText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(NumberTextTest, FixedDecimalsRoundHalvesAwayFromZeroOnTheExactValue)
{
    struct Case { double value; int digits; const char* text; };
    const Case cases[] = {
        { 2.5, 0, "3" },        { -2.5, 0, "-3" },      { 0.125, 2, "0.13" },
        { 1.005, 2, "1.00" },   // 1.005 is really 1.00499999...
        { 9.995, 2, "9.99" },   { 9.9951, 2, "10.00" }, { 123.456, 1, "123.5" },
        { 0.0, 3, "0.000" },    { -0.0, 2, "-0.00" },   { -0.001, 2, "-0.00" },
        { 1e21, 2, "1e+21" },   { 0.5, 0, "1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixedDecimalsText(c.value, c.digits), c.text) << c.text;
}

} // namespace
} // namespace tramelo

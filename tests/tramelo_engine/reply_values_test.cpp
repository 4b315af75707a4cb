#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{
using embedding::EncodableList;
using embedding::EncodableValue;

// Reals are quoted as the application prints them, so a reply value reads the
// same in an engine failure line as in a document.
TEST(ReplyValuesTest, RealsReadAsTheApplicationPrintsThem)
{
    struct Case { double value; const char* text; };
    const Case cases[] = {
        { 7.0, "7.0" },          { 0.5, "0.5" },           { -0.0, "-0.0" },
        { 1e6, "1000000.0" },    { 1e20, "100000000000000000000.0" },
        { 1e21, "1e+21" },       { 1.5e-7, "1.5e-7" },     { 0.000001, "0.000001" },
        { std::nan(""), "NaN" }, { -std::numeric_limits<double>::infinity(), "-Infinity" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(reply::textForm(EncodableValue(c.value)), c.text) << c.text;

    EXPECT_EQ(reply::textForm(EncodableValue(EncodableList { 1e6, 2 })), "[1000000.0, 2]");
}

} // namespace
} // namespace tramelo

/*
 * Pins down how EncodableValue tells types apart and how it compares. The first test checks that a
 * value keeps the type it was built from and that equal numbers of different types stay unequal.
 * The second uses values as map keys, which works only if the ordering is strict and covers NaN,
 * signed zeros and nested containers.
 */
#include "embedding/encodable_value.h"
#include "tests/support/channel_test_printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace tramelo::embedding;

TEST(EncodableValue, KindsStayApart)
{
    EXPECT_TRUE(EncodableValue(int32_t { 1 }).is<int32_t>());
    EXPECT_TRUE(EncodableValue(int64_t { 1 }).is<int64_t>());
    EXPECT_TRUE(EncodableValue(1.0).is<double>());
    EXPECT_TRUE(EncodableValue("text").is<std::string>()); // not the bool a pointer would convert to
    EXPECT_TRUE(EncodableValue().isNull());

    EXPECT_NE(EncodableValue(int32_t { 1 }), EncodableValue(int64_t { 1 }));
    EXPECT_NE(EncodableValue(int64_t { 1 }), EncodableValue(1.0));
    // The built-in == calls these two zeros equal, so the comparison has to look past it.
    EXPECT_NE(EncodableValue(0.0), EncodableValue(-0.0));
    EXPECT_EQ(getIf<int32_t>(EncodableValue(int64_t { 1 })), nullptr);
    EXPECT_EQ(*getIf<std::string>(EncodableValue("a")), "a");
}

TEST(EncodableValue, OrderIsTotalSoAnyValueCanBeAKey)
{
    // With the built-in <, NaN is neither below nor above 1.0, so a map would take the two for the
    // same key.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    EncodableMap map;
    for (const EncodableValue& key : { EncodableValue(nan), EncodableValue(1.0), EncodableValue(nan), EncodableValue(-0.0), EncodableValue(0.0),
                                       EncodableValue(EncodableList { nan }), EncodableValue(EncodableList { nan }),
                                       EncodableValue(std::vector<float> { 1.0f }), EncodableValue(std::vector<float> { -1.0f }) })
        map[key] = true;

    // Nine keys go in and two are repeats, which leaves seven; -0.0 and 0.0 count separately.
    EXPECT_EQ(map.size(), 7u); // the repeated NaN and list of NaN found their earlier entries
    EXPECT_TRUE(std::is_sorted(map.begin(), map.end(), [](const auto& a, const auto& b) { return a.first < b.first; }));
    EXPECT_LT(EncodableValue(-std::numeric_limits<double>::infinity()), EncodableValue(-1.0));
    // A list that is a prefix of another sorts before it.
    EXPECT_LT(EncodableValue(EncodableList { 1 }), EncodableValue(EncodableList { 1, 0 }));
    EXPECT_LT(EncodableValue(EncodableMap { { "a", 1 } }), EncodableValue(EncodableMap { { "a", 2 } }));
}
} // namespace

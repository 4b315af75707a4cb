/*
 * Checks how JSON values become text, both for a single value and for the first key of several
 * that holds something other than null.
 */
#include "app/helpers/project_json_text.h"

#include <gtest/gtest.h>

namespace tramelo
{

TEST(ProjectJsonTextTest, ValueTextTable)
{
    // A top-level string loses its quotes while strings inside an array keep them, and 3.0 keeps
    // its decimal so it stays distinct from an integer.
    const std::pair<Json, std::string> cases[] = {
        { nullptr, "" },
        { "plain", "plain" },
        { true, "true" },
        { -42, "-42" },
        { 18446744073709551615u, "18446744073709551615" },
        { 2.5, "2.5" },
        { 3.0, "3.0" },
        { 1e300, "1e+300" },
        { Json::array({ 1, "a" }), "[1,\"a\"]" },
        { Json { { "k", nullptr } }, "{\"k\":null}" },
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(jsonValueText(value), expected) << value.dump();

    const Json document { { "a", nullptr }, { "b", 7 }, { "c", "x" } };
    EXPECT_EQ(jsonTextAt(document, "a", "b"), "7"); // a null is absent
    EXPECT_EQ(jsonTextAt(document, "c", "b"), "x");
    EXPECT_EQ(jsonTextAt(document, "missing"), "");
    EXPECT_EQ(jsonTextAt(Json::array(), "c"), "");
}

} // namespace tramelo

#include "app/core/regex_pattern.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tramelo
{
namespace
{
TEST(RegexPatternTest, MatchesWithTheDesignsRules)
{
    const RegexPattern row("^Row (\\d+) FX(?:: (.*)|( Missing Plugin))$");

    const auto named = row.find("Row 3 FX: ");
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->group(1), "3");
    EXPECT_TRUE(named->hasGroup(2)); // took part, matched nothing
    EXPECT_EQ(named->group(2), "");
    EXPECT_FALSE(named->hasGroup(3)); // the other alternative: absent, not empty

    // "$" only at the very end; the dot stops at a line break.
    EXPECT_FALSE(row.find("Row 3 FX Missing Plugin\n").has_value());
    EXPECT_FALSE(row.find("Row 3 FX: a\nb").has_value());
    // Multi-byte characters are single characters.
    EXPECT_EQ(RegexPattern("^(.)…$").find("한…")->group(1), "한");
    // Unanchored patterns find the first match and report where it is.
    const auto inside = RegexPattern("(^|: )(Bad state)$").find("Upload: Bad state");
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(inside->start, 6u);
    EXPECT_EQ(inside->end, 17u);
}

TEST(RegexPatternTest, RefusesBadPatternsAndSubjectsWithoutCrashing)
{
    EXPECT_THROW(RegexPattern("(unclosed"), std::invalid_argument);
    EXPECT_FALSE(RegexPattern("^a").find("a\xff").has_value());

    // The reason for PCRE2: a long subject for a backtracking pattern stays
    // off the stack.
    const std::string longText(1 << 20, 'x');
    const auto match = RegexPattern("^(.*) Retry in (\\d+)s\\.$").find(longText + " Retry in 5s.");
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->group(2), "5");
}

} // namespace
} // namespace tramelo

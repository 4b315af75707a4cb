/*
 * Checks one rule set in three forms: the list of unmet rules, the localised hint for an unmet
 * rule, and the sentence that names the requirements. The first test fixes the order of the rules
 * and how spaces and non-ASCII letters count. The second checks wording in three languages, with
 * passwords that break one rule at most.
 */
#include "app/helpers/sign_in/password_policy.h"

#include "app/l10n/locale.h"

#include <gtest/gtest.h>

namespace
{
using tramelo::L10nContext;
using tramelo::Locale;
using tramelo::PasswordPolicy;
using Issues = std::vector<std::string>;

// Whole lists are compared, so wording and order both count; length is reported first although it
// is declared last here.
const std::string upper = "Password must include an uppercase letter.";
const std::string lower = "Password must include a lowercase letter.";
const std::string digit = "Password must include a number.";
const std::string symbol = "Password must include a symbol.";
const std::string length = "Password must be at least 8 characters.";

TEST(PasswordPolicyRules, IssuesInRuleOrder)
{
    // In the last case seven spaces and an A make 8 characters as typed but 1 once trimmed, so
    // length is reported, and the trimmed spaces do not count as a symbol.
    const struct
    {
        const char* password;
        Issues issues;
    } cases[] = {
        { "Abcdef1!", {} },
        { "  Abcdef1!  ", {} },          // surrounding spaces are not part of the test
        { "Abc def1", {} },              // an inner space is a symbol
        { "abcdefgh", { upper, digit, symbol } },
        { "", { length, upper, lower, digit, symbol } },
        { "Abcde1!", { length } },
        { "Ébcdef1!", { upper } },       // a non-ASCII capital is no upper-case letter, but a symbol
        { "ABCDEFG1", { lower, symbol } },
        { "       A", { length, lower, digit, symbol } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PasswordPolicy::validateIssues(c.password), c.issues) << '"' << c.password << '"';
}

TEST(PasswordPolicyRules, LocalisedHintNamesTheFirstUnmetRule)
{
    const L10nContext english { Locale::parse("en"), nullptr };
    EXPECT_EQ(PasswordPolicy::validateLocalized(english, "Abcdef1!"), std::nullopt);
    // Eight characters that lack only a digit; the next password has seven and lacks only length.
    EXPECT_EQ(PasswordPolicy::validateLocalized(english, "Abcdefg!"), "Use a number.");
    EXPECT_EQ(PasswordPolicy::validateLocalized(english, "Abcde1!"), "Use at least 8 characters.");
    EXPECT_EQ(PasswordPolicy::requirementsTextLocalized(english),
              "Use at least 8 characters, an uppercase letter, a lowercase letter, a number, a symbol.");

    const L10nContext korean { Locale::parse("ko"), nullptr };
    EXPECT_EQ(PasswordPolicy::validateLocalized(korean, "Abcde1!"), "8자 이상을(를) 포함하세요.");
    const L10nContext japanese { Locale::parse("ja"), nullptr };
    EXPECT_EQ(PasswordPolicy::validateLocalized(japanese, "Abcdefg!"), "数字を使用してください。");
}
} // namespace

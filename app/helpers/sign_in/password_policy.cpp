/*
 * Tests a password against one ordered table of rules and words the outcome, as fixed English
 * messages or as a localised sentence. Both validators and the requirements text walk that same
 * table, so a rule added there reaches all three. The validators trim the password first, so white
 * space around it counts towards no rule.
 */
#include "app/helpers/sign_in/password_policy.h"

#include "app/core/text_units.h"
#include "app/l10n/l10n.h"

#include <array>
#include <functional>

namespace tramelo
{
namespace
{
struct PasswordRule
{
    std::function<bool(std::string_view)> met;
    const char* issue;
    const char* requirement;
};

bool passwordHasAny(std::string_view password, bool (*test)(unsigned char))
{
    for (const char c : password)
        if (test(static_cast<unsigned char>(c)))
            return true;
    return false;
}

bool isPasswordAsciiUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool isPasswordAsciiLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool isPasswordAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Every byte of a non-ASCII character is above 127, so it counts as a symbol.
bool isPasswordSymbol(unsigned char c) { return ! isPasswordAsciiUpper(c) && ! isPasswordAsciiLower(c) && ! isPasswordAsciiDigit(c); }

// The array size is part of the type, so it must follow the number of rules: a size too large
// would leave an entry with an empty test, which throws when called.
const std::array<PasswordRule, 5>& passwordRules()
{
    // Length is counted in UTF-16 units, not bytes or visible characters, so four emoji outside
    // the basic plane already make 8.
    static const std::array<PasswordRule, 5> rules { {
        { [](std::string_view p) { return utf16Length(p) >= static_cast<std::size_t>(PasswordPolicy::minLength); },
          "Password must be at least 8 characters.", "at least {minLength} characters" },
        { [](std::string_view p) { return passwordHasAny(p, isPasswordAsciiUpper); }, "Password must include an uppercase letter.",
          "an uppercase letter" },
        { [](std::string_view p) { return passwordHasAny(p, isPasswordAsciiLower); }, "Password must include a lowercase letter.",
          "a lowercase letter" },
        { [](std::string_view p) { return passwordHasAny(p, isPasswordAsciiDigit); }, "Password must include a number.", "a number" },
        { [](std::string_view p) { return passwordHasAny(p, isPasswordSymbol); }, "Password must include a symbol.", "a symbol" },
    } };
    return rules;
}

std::string localizedPasswordRequirement(const L10nContext& context, const PasswordRule& rule)
{
    // The parameter is passed for every rule, though the length text alone has a place for it.
    return L10n::translateWithParams(context, rule.requirement, { { "minLength", std::to_string(PasswordPolicy::minLength) } });
}

std::string localizedPasswordFrame(const L10nContext& context, const std::string& requirements)
{
    return L10n::translateWithParams(context, "Use {requirements}.", { { "requirements", requirements } });
}
} // namespace

std::vector<std::string> PasswordPolicy::validateIssues(std::string_view password)
{
    const auto candidate = trimmedView(password);
    std::vector<std::string> issues;
    for (const auto& rule : passwordRules())
        if (! rule.met(candidate))
            issues.emplace_back(rule.issue);
    return issues;
}

std::optional<std::string> PasswordPolicy::validateLocalized(const L10nContext& context, std::string_view password)
{
    const auto candidate = trimmedView(password);
    // Table order decides which rule is named: "abc" breaks several but yields the length
    // sentence, while "abcdefgh" passes that one and yields the upper-case sentence.
    for (const auto& rule : passwordRules())
        if (! rule.met(candidate))
            return localizedPasswordFrame(context, localizedPasswordRequirement(context, rule));
    return std::nullopt;
}

std::string PasswordPolicy::requirementsTextLocalized(const L10nContext& context)
{
    std::string joined;
    // The separator is left out while the text is still empty, so the list has no leading comma.
    for (const auto& rule : passwordRules())
        joined += (joined.empty() ? "" : ", ") + localizedPasswordRequirement(context, rule);
    return localizedPasswordFrame(context, joined);
}

} // namespace tramelo

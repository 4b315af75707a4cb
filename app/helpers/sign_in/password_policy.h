#pragma once

#include "app/l10n/l10n_context.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// The rules every new password must meet (sign-up, reset, change, setting a
// first password), tested on the password without its surrounding white space:
// at least 8 characters, an ASCII upper-case and lower-case letter, an ASCII
// digit, and one character that is none of those.
class PasswordPolicy
{
public:
    static constexpr int minLength = 8;

    // English messages of every unmet rule, in rule order; empty when acceptable.
    static std::vector<std::string> validateIssues(std::string_view password);

    // "Use <first unmet rule>." localised; none when every rule is met.
    static std::optional<std::string> validateLocalized(const L10nContext& context, std::string_view password);

    // "Use <all rules>." localised.
    static std::string requirementsTextLocalized(const L10nContext& context);
};

} // namespace tramelo

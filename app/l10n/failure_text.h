#pragma once

#include "app/l10n/l10n_context.h"

#include <exception>
#include <optional>
#include <string>

namespace tramelo
{

// A failure's text as the tables hold it, in English, for a caller that
// translates as it shows it: a failure the system reported by error number
// reads as the reason a user can act on, else as a folder that could not be
// made or one generic text (the system's wording is English and names
// paths); a failure whose text is a table text reads as that text. None for
// any other failure.
std::optional<std::string> failureTableKey(const std::exception_ptr& failure);

// The same text in the context's language.
std::optional<std::string> tableFailureText(const L10nContext& context, const std::exception_ptr& failure);

// The same, else the failure's own text as it is.
std::string localizedFailureText(const L10nContext& context, const std::exception_ptr& failure);

} // namespace tramelo

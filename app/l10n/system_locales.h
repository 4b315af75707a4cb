#pragma once

#include "app/l10n/locale.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// Reads one environment variable; null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The user's preferred languages, most preferred first, as the C library ranks
// them: the LANGUAGE list (unless the locale is "C"), then LC_ALL, LC_MESSAGES
// and LANG. "C" and "POSIX" name no language and are skipped.
std::vector<Locale> systemPreferredLocales(const EnvironmentLookup& lookup);

// The same for this process's environment.
std::vector<Locale> systemPreferredLocales();

// The locale in force for messages: the first set of LC_ALL, LC_MESSAGES and
// LANG; none when that is unset or names no language ("C", "POSIX").
std::optional<Locale> systemMessagesLocale(const EnvironmentLookup& lookup);
std::optional<Locale> systemMessagesLocale();

} // namespace tramelo

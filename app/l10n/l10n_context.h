#pragma once

#include "app/l10n/locale.h"

#include <optional>

namespace tramelo
{

class LocaleProvider;

// What a view knows about its language: the locale of its localisation scope
// (the root application's resolved locale, once it has one) and the locale
// provider of the service tree. Either may be missing; L10n then falls back to
// the system's language.
struct L10nContext
{
    std::optional<Locale> scopeLocale;
    LocaleProvider* localeProvider = nullptr;
};

} // namespace tramelo

#include "app/l10n/locale_config.h"

#include <cctype>
#include <string>

namespace tramelo
{

const std::array<Locale, 3>& LocaleConfig::supportedLocales()
{
    static const std::array<Locale, 3> locales { Locale { "en", {} }, Locale { "ko", {} }, Locale { "ja", {} } };
    return locales;
}

Locale LocaleConfig::resolveLocale(const std::optional<Locale>& locale)
{
    // Deprecated language subtags ("iw", "in", "ji" ...) are not replaced here:
    // none of their replacements is a supported language, so the result is the
    // same English either way.
    if (! locale.has_value())
        return supportedLocales().front();
    return resolveLanguageCode(locale->languageCode);
}

Locale LocaleConfig::resolveLanguageCode(std::string_view code)
{
    std::string lowered(code);
    for (auto& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    for (const auto& supported : supportedLocales())
        if (supported.languageCode == lowered)
            return supported;
    return supportedLocales().front();
}

} // namespace tramelo

#include "app/l10n/locale_config.h"

#include "app/core/text_units.h"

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
    const auto lowered = lowerAscii(code);
    for (const auto& supported : supportedLocales())
        if (supported.languageCode == lowered)
            return supported;
    return supportedLocales().front();
}

Locale LocaleConfig::resolvePreferredLocales(const std::vector<Locale>& preferred)
{
    for (const auto& candidate : preferred)
    {
        const auto resolved = resolveLanguageCode(candidate.languageCode);
        // resolveLanguageCode falls back to English; only a real match wins here.
        if (resolved.languageCode == lowerAscii(candidate.languageCode))
            return resolved;
    }
    return resolveLocale(std::nullopt);
}

} // namespace tramelo

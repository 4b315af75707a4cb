#pragma once

#include "app/l10n/locale.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace tramelo
{

// Maps any locale onto one the application is translated into.
class LocaleConfig
{
public:
    // In the order the application offers them: English, Korean, Japanese.
    static const std::array<Locale, 3>& supportedLocales();

    // No locale gives English; otherwise the locale's language decides, so
    // regional variants resolve to their language.
    static Locale resolveLocale(const std::optional<Locale>& locale);

    // The supported locale whose code equals the lower-cased text; else English.
    // "KO" gives Korean; "ko_KR" and "zh" give English.
    static Locale resolveLanguageCode(std::string_view code);

    // The first of the user's preferred languages that is supported, so
    // French then Japanese gives Japanese; none gives English.
    static Locale resolvePreferredLocales(const std::vector<Locale>& preferred);
};

} // namespace tramelo

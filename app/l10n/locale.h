#pragma once

#include <string>
#include <string_view>

namespace tramelo
{

// A language tag reduced to what the application uses: the language code, and
// the country code where a caller needs it. Supported locales carry only the
// language code.
struct Locale
{
    std::string languageCode;
    std::string countryCode;

    // Reads "ko", "ko-KR", "ko_KR.UTF-8", "sr_RS@latin" or "zh-Hant-TW". The
    // language code is lower-cased, the country code upper-cased; a script
    // subtag is skipped.
    static Locale parse(std::string_view tag);

    // "ko-KR", or "ko" without a country code.
    std::string languageTag() const;

    bool operator==(const Locale&) const = default;
};

} // namespace tramelo

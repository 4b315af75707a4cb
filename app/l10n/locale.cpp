#include "app/l10n/locale.h"

#include "app/core/text_units.h"

#include <cctype>

namespace tramelo
{
namespace
{
bool isAlpha(std::string_view text)
{
    for (const char c : text)
        if (std::isalpha(static_cast<unsigned char>(c)) == 0)
            return false;
    return ! text.empty();
}

bool isDigits(std::string_view text)
{
    for (const char c : text)
        if (std::isdigit(static_cast<unsigned char>(c)) == 0)
            return false;
    return ! text.empty();
}
} // namespace

Locale Locale::parse(std::string_view tag)
{
    // POSIX locale names carry an encoding and a modifier after the region.
    tag = tag.substr(0, tag.find_first_of(".@"));

    Locale locale;
    size_t index = 0;
    size_t start = 0;
    while (start <= tag.size())
    {
        const auto end = std::min(tag.find_first_of("-_", start), tag.size());
        const auto subtag = tag.substr(start, end - start);

        if (index == 0)
            locale.languageCode = lowerAscii(subtag);
        else if ((subtag.size() == 2 && isAlpha(subtag)) || (subtag.size() == 3 && isDigits(subtag)))
        {
            locale.countryCode = upperAscii(subtag);
            break;
        }
        else if (subtag.size() != 4) // anything but a script subtag ends the useful part
            break;

        ++index;
        start = end + 1;
    }
    return locale;
}

std::string Locale::languageTag() const
{
    return countryCode.empty() ? languageCode : languageCode + "-" + countryCode;
}

} // namespace tramelo

#include "app/l10n/system_locales.h"

#include <cstdlib>
#include <string_view>

namespace tramelo
{
namespace
{
bool namesNoLanguage(std::string_view name)
{
    return name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.");
}

void addLocale(std::vector<Locale>& locales, std::string_view name)
{
    if (namesNoLanguage(name))
        return;
    auto locale = Locale::parse(name);
    if (! locale.languageCode.empty())
        locales.push_back(std::move(locale));
}
} // namespace

std::vector<Locale> systemPreferredLocales(const EnvironmentLookup& lookup)
{
    auto value = [&lookup](const char* name) -> std::string_view
    {
        const char* text = lookup(name);
        return text != nullptr ? std::string_view(text) : std::string_view();
    };

    // The first non-empty of these is the locale in force for messages.
    std::string_view messagesLocale;
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        messagesLocale = value(name);
        if (! messagesLocale.empty())
            break;
    }

    std::vector<Locale> locales;

    // The C library ignores LANGUAGE while the messages locale is "C".
    if (! namesNoLanguage(messagesLocale))
    {
        std::string_view list = value("LANGUAGE");
        while (! list.empty())
        {
            const auto colon = list.find(':');
            addLocale(locales, list.substr(0, colon));
            list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        }
    }

    addLocale(locales, messagesLocale);
    return locales;
}

std::vector<Locale> systemPreferredLocales()
{
    return systemPreferredLocales([](const char* name) { return std::getenv(name); });
}

} // namespace tramelo

#include "app/l10n/system_locales.h"

#include <cstdlib>
#include <string_view>

namespace tramelo
{
namespace
{
// A locale may also be named by the folder it is loaded from: that is the
// user's disk, not a language, and must not reach a request.
bool namesNoLanguage(std::string_view name)
{
    return name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.") || name.find('/') != std::string_view::npos;
}

std::optional<Locale> localeNamed(std::string_view name)
{
    if (namesNoLanguage(name))
        return std::nullopt;
    auto locale = Locale::parse(name);
    if (locale.languageCode.empty())
        return std::nullopt;
    return locale;
}

void addLocale(std::vector<Locale>& locales, std::string_view name)
{
    if (auto locale = localeNamed(name))
        locales.push_back(std::move(*locale));
}

// The first non-empty of these is the locale in force for messages.
std::string_view messagesLocaleName(const EnvironmentLookup& lookup)
{
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const char* text = lookup(name); text != nullptr && *text != '\0')
            return text;
    return {};
}

const char* processEnvironment(const char* name)
{
    return std::getenv(name);
}
} // namespace

std::vector<Locale> systemPreferredLocales(const EnvironmentLookup& lookup)
{
    auto value = [&lookup](const char* name) -> std::string_view
    {
        const char* text = lookup(name);
        return text != nullptr ? std::string_view(text) : std::string_view();
    };

    const auto messagesLocale = messagesLocaleName(lookup);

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
    return systemPreferredLocales(processEnvironment);
}

std::optional<Locale> systemMessagesLocale(const EnvironmentLookup& lookup)
{
    return localeNamed(messagesLocaleName(lookup));
}

std::optional<Locale> systemMessagesLocale()
{
    return systemMessagesLocale(processEnvironment);
}

} // namespace tramelo

#include "app/providers/locale_provider.h"

#include "app/l10n/locale_config.h"
#include "embedding/debug_output.h"

#include <exception>
#include <string>

namespace tramelo
{
namespace
{
constexpr const char* persistFailurePrefix = "LocaleProvider: unable to persist locale: ";
} // namespace

LocaleProvider::LocaleProvider(PreferencesOpener opener, SystemLocalesSource source)
    : openPreferences(std::move(opener)), systemLocales(std::move(source))
{
}

PreferencesStore* LocaleProvider::tryOpenPreferences(const char* failurePrefix)
{
    try
    {
        return &openPreferences();
    }
    catch (const std::exception& error)
    {
        writeDebugOutput(std::string(failurePrefix) + error.what() + "\n");
    }
    return nullptr;
}

Locale LocaleProvider::localeFromSystem() const
{
    return LocaleConfig::resolvePreferredLocales(systemLocales());
}

void LocaleProvider::loadLocale()
{
    if (loadInFlight)
        return;
    loadInFlight = true;
    struct EndOfLoad
    {
        bool& flag;
        ~EndOfLoad() { flag = false; }
    } endOfLoad { loadInFlight };

    PreferencesStore* preferences = tryOpenPreferences("LocaleProvider: shared preferences unavailable: ");
    const auto stored = preferences != nullptr ? preferences->getString(preferenceKey) : std::nullopt;

    auto storeIfDifferent = [&](const Locale& current)
    {
        if (preferences != nullptr && stored != current.languageCode)
            store(*preferences, current);
    };

    if (locale.has_value())
    {
        storeIfDifferent(*locale);
        return;
    }

    locale = stored.has_value() ? LocaleConfig::resolveLanguageCode(*stored) : localeFromSystem();
    storeIfDifferent(*locale);
    notifyListeners();
}

void LocaleProvider::setLocale(const Locale& newLocale)
{
    const auto resolved = LocaleConfig::resolveLocale(newLocale);
    if (locale == resolved)
        return;

    locale = resolved;
    notifyListeners();

    if (PreferencesStore* preferences = tryOpenPreferences(persistFailurePrefix))
        store(*preferences, resolved);
}

void LocaleProvider::store(PreferencesStore& preferences, const Locale& current)
{
    // A failed write keeps the language for this run only.
    try
    {
        preferences.setString(preferenceKey, current.languageCode);
    }
    catch (const std::exception& error)
    {
        writeDebugOutput(std::string(persistFailurePrefix) + error.what() + "\n");
    }
}

} // namespace tramelo

#include "app/providers/locale_provider.h"

#include "app/l10n/locale_config.h"
#include "embedding/debug_output.h"

#include <algorithm>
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
    for (const auto& candidate : systemLocales())
    {
        const auto resolved = LocaleConfig::resolveLanguageCode(candidate.languageCode);
        // resolveLanguageCode falls back to English; only a real match wins here.
        if (resolved.languageCode == candidate.languageCode)
            return resolved;
    }
    return LocaleConfig::resolveLocale(std::nullopt);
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

void LocaleProvider::addListener(Listener* listener)
{
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void LocaleProvider::removeListener(Listener* listener)
{
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

void LocaleProvider::notifyListeners()
{
    // A listener may add or remove listeners while it is told; one removed
    // before its turn is skipped.
    const auto snapshot = listeners;
    for (Listener* listener : snapshot)
        if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
            listener->localeChanged();
}

} // namespace tramelo

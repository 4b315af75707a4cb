#pragma once

#include "app/core/preferences_store.h"
#include "app/l10n/locale.h"
#include "app/ui/change_notifier.h"

#include <functional>
#include <optional>
#include <vector>

namespace tramelo
{

// Holds the language the user chose: loaded at start from the stored
// preference, else from the system's preferred languages, and stored on every
// change under "language_code". Notifies on every change of the locale. One
// per application; message thread only.
class LocaleProvider : public ui::ChangeNotifier
{
public:
    // Gives the application's preferences; throws when they are unavailable.
    using PreferencesOpener = std::function<PreferencesStore&()>;
    using SystemLocalesSource = std::function<std::vector<Locale>()>;

    static constexpr const char* preferenceKey = "language_code";

    LocaleProvider(PreferencesOpener openPreferences, SystemLocalesSource systemLocales);

    // Null until loaded or set.
    const std::optional<Locale>& getLocale() const noexcept { return locale; }

    // Decides the locale when none is set yet (stored, else system, else
    // English), notifies and stores it; with a locale already set, only brings
    // the stored value in line. A call made while a load runs (from a
    // listener) joins that load.
    void loadLocale();

    // Switches to the resolved locale: listeners hear of it at once, then it is
    // stored. A failed write is printed and the new locale stays in force.
    void setLocale(const Locale& newLocale);

private:
    PreferencesStore* tryOpenPreferences(const char* failurePrefix);
    Locale localeFromSystem() const;
    void store(PreferencesStore& preferences, const Locale& current);

    PreferencesOpener openPreferences;
    SystemLocalesSource systemLocales;
    std::optional<Locale> locale;
    bool loadInFlight = false;
};

} // namespace tramelo

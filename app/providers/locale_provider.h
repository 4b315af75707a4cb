#pragma once

#include "app/core/preferences_store.h"
#include "app/core/quit_flush.h"
#include "app/l10n/locale.h"
#include "app/core/serial_task_queue.h"
#include "app/ui/change_notifier.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// Holds the language the user chose: loaded at start from the stored
// preference, else from the system's preferred languages, and stored on every
// change under "language_code". Notifies on every change of the locale. One
// per application; message thread only. The preferences are opened, read and
// written on workers, one job at a time and in the order they were asked for.
class LocaleProvider : public ui::ChangeNotifier
{
public:
    // Gives the application's preferences; throws when they are unavailable.
    // Called on workers, never two at once; the store it gives must outlive
    // the provider's jobs (the provider keeps the opener alive for them).
    using PreferencesOpener = std::function<PreferencesStore&()>;
    using SystemLocalesSource = std::function<std::vector<Locale>()>;

    static constexpr const char* preferenceKey = "language_code";

    LocaleProvider(PreferencesOpener openPreferences, SystemLocalesSource systemLocales);
    ~LocaleProvider() override;

    // Null until loaded or set.
    const std::optional<Locale>& getLocale() const noexcept { return locale; }

    // Decides the locale when none is set yet (stored, else system, else
    // English), stores and notifies it; with a locale already set, only brings
    // the stored value in line. Completes when the locale is known; a call
    // made while a load runs (from a listener, say) shares that load.
    async::Task<> loadLocale();

    // Switches to the resolved locale: listeners hear of it at once, then it is
    // stored; completes once the write ended. A failed write is printed and
    // the new locale stays in force.
    async::Task<> setLocale(const Locale& newLocale);

private:
    // What the load's read found: the opened store (null when the preferences
    // are unavailable, with the reason) and the stored language.
    struct StoredLanguage
    {
        PreferencesStore* store = nullptr;
        std::string failure;
        std::optional<std::string> code;
    };

    async::Task<> runLoad(async::CancellationToken alive);
    async::Task<> readAndDecide(async::CancellationToken alive);
    async::Task<StoredLanguage> readStored();
    // Writes the code into the store, or into a freshly opened one when none
    // is given; a failure is printed. Touches nothing of the provider after
    // its wait, so it may end after the provider went.
    async::Task<> store(PreferencesStore* preferences, std::string code);
    Locale localeFromSystem() const;

    std::shared_ptr<const PreferencesOpener> openPreferences;
    SystemLocalesSource systemLocales;
    std::optional<Locale> locale;
    std::optional<async::Task<>> loadInFlight;
    SerialTaskQueue preferenceJobs;
    // A language chosen just before the quit, queued behind a slow write,
    // would never be written once the loop ends.
    QuitFlush::Registration quitFlushRegistration = QuitFlush::shared().add([this] { return preferenceJobs.settled(); });
    async::CancellationSource lifetime;
};

} // namespace tramelo

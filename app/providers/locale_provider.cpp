/*
 * Keeps the chosen language in memory and in step with the preference store. loadLocale shares one
 * running runLoad, in which readAndDecide fetches the stored code, falls back on the system's
 * languages and writes a differing result back; setLocale sets the member, queues a write and then
 * notifies. Preference access goes through preferenceJobs to a worker, whose jobs capture copies
 * and the shared opener instead of the provider and return failures as text.
 */
#include "app/providers/locale_provider.h"

#include "app/l10n/locale_config.h"
#include "embedding/async/async_error.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/debug_output.h"

#include <exception>
#include <string>

namespace tramelo
{
namespace
{
constexpr const char* persistFailurePrefix = "LocaleProvider: unable to persist locale: ";

// Rethrows to reach the message; the pointer must not be null, which holds for callers passing
// current_exception() from a catch block.
std::string failureText(const std::exception_ptr& failure)
{
    try
    {
        std::rethrow_exception(failure);
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    catch (...)
    {
        return "unknown error";
    }
}
} // namespace

LocaleProvider::LocaleProvider(PreferencesOpener opener, SystemLocalesSource source)
    : openPreferences(std::make_shared<const PreferencesOpener>(std::move(opener))), systemLocales(std::move(source))
{
}

LocaleProvider::~LocaleProvider()
{
    // Jobs already asked for still write; nothing resumes into this object.
    lifetime.cancel();
}

Locale LocaleProvider::localeFromSystem() const
{
    return LocaleConfig::resolvePreferredLocales(systemLocales());
}

async::Task<> LocaleProvider::loadLocale()
{
    if (loadInFlight.has_value())
        return *loadInFlight;
    auto load = runLoad(lifetime.token());
    // A load that ended without suspending has already run its reset, so storing it here would
    // hand that finished task to later calls.
    if (! load.isDone())
        loadInFlight = load;
    return load;
}

async::Task<> LocaleProvider::runLoad(async::CancellationToken alive)
{
    try
    {
        auto deciding = readAndDecide(alive);
        co_await deciding;
    }
    catch (const async::Cancelled&)
    {
        // Leaves loadInFlight alone, since the destructor cancels the token and the member may be
        // gone.
        throw;
    }
    catch (...)
    {
        loadInFlight.reset();
        throw;
    }
    loadInFlight.reset();
}

async::Task<> LocaleProvider::readAndDecide(async::CancellationToken alive)
{
    // Taken before the wait to tell a locale set earlier, whose code must reach the store, from
    // one chosen during the read, whose write setLocale has queued itself.
    const bool hadLocale = locale.has_value();
    auto reading = readStored();
    const auto stored = co_await reading;
    if (stored.store == nullptr)
        writeDebugOutput("LocaleProvider: shared preferences unavailable: " + stored.failure + "\n");

    if (hadLocale)
    {
        // Only the stored value is brought in line; nobody is told.
        if (stored.store != nullptr && stored.code != locale->languageCode)
        {
            auto aligning = store(stored.store, locale->languageCode);
            co_await aligning;
        }
        co_return;
    }
    // A language chosen while the preferences were read stays.
    if (locale.has_value())
        co_return;

    // Also written back when nothing was stored, because an empty optional differs from any code.
    // getLocale gives the new value while the write is pending; listeners hear of it afterwards.
    locale = stored.code.has_value() ? LocaleConfig::resolveLanguageCode(*stored.code) : localeFromSystem();
    if (stored.store != nullptr && stored.code != locale->languageCode)
    {
        auto storing = store(stored.store, locale->languageCode);
        co_await storing;
    }
    notifyListeners();
}

async::Task<LocaleProvider::StoredLanguage> LocaleProvider::readStored()
{
    return preferenceJobs.enqueue<StoredLanguage>([open = openPreferences] {
        return async::runOnWorker("locale preference read", [open] {
            StoredLanguage found;
            try
            {
                auto& preferences = (*open)();
                // Read before the store pointer is set: if getString throws, store stays null, so
                // the load reports the failure and writes nothing back.
                found.code = preferences.getString(preferenceKey);
                found.store = &preferences;
            }
            catch (...)
            {
                found.failure = failureText(std::current_exception());
            }
            return found;
        });
    });
}

async::Task<> LocaleProvider::store(PreferencesStore* preferences, std::string code)
{
    // Queued before anybody hears of the change, so the writes land in the
    // order of the changes whatever a listener sets in turn.
    auto writing = preferenceJobs.enqueue<std::optional<std::string>>([open = openPreferences, preferences, code = std::move(code)] {
        return async::runOnWorker("locale preference write", [open, preferences, code]() -> std::optional<std::string> {
            // A failed write keeps the language for this run only.
            try
            {
                auto& target = preferences != nullptr ? *preferences : (*open)();
                target.setString(preferenceKey, code);
                return std::nullopt;
            }
            catch (...)
            {
                return failureText(std::current_exception());
            }
        });
    });
    if (const auto failure = co_await writing; failure.has_value())
        writeDebugOutput(std::string(persistFailurePrefix) + *failure + "\n");
}

async::Task<> LocaleProvider::setLocale(const Locale& newLocale)
{
    const auto resolved = LocaleConfig::resolveLocale(newLocale);
    // Compared after resolving, so a different request that resolves to the current locale causes
    // neither a write nor a notification.
    if (locale == resolved)
        return async::Task<>::completed();

    locale = resolved;
    auto writing = store(nullptr, resolved.languageCode);
    notifyListeners();
    return writing;
}

} // namespace tramelo

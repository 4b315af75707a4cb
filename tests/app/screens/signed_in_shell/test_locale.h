#pragma once

#include "app/core/preferences_store.h"
#include "app/providers/locale_provider.h"
#include "app/ui/tr.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace tramelo::testing
{

// A locale provider as the application holds one: starting in English,
// storing in the given folder, and followed by tr() while this lives; kit
// texts are English again afterwards.
class TestLocale
{
public:
    // The store is shared with the provider's jobs, which write on workers
    // and may end after this helper.
    explicit TestLocale(std::filesystem::path folderToUse)
        : provider(std::make_shared<LocaleProvider>(
              [file = std::move(folderToUse) / "preferences.json", store = std::make_shared<std::optional<PreferencesStore>>()]()
                  -> PreferencesStore& {
                  if (! store->has_value())
                      store->emplace(PreferencesStore::open(file));
                  return **store;
              },
              [] { return std::vector<Locale> { Locale { "en", {} } }; }))
    {
        provider->setLocale(Locale { "en", {} });
        ui::Translation::setContext({ std::nullopt, provider.get() });
    }

    ~TestLocale() { ui::Translation::setLanguage("en"); }
    TestLocale(const TestLocale&) = delete;
    TestLocale& operator=(const TestLocale&) = delete;

    void set(const char* code) { provider->setLocale(Locale { code, {} }); }

    const std::shared_ptr<LocaleProvider> provider;
};

} // namespace tramelo::testing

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
    explicit TestLocale(std::filesystem::path folderToUse)
        : folder(std::move(folderToUse)),
          provider(std::make_shared<LocaleProvider>(
              [this]() -> PreferencesStore& {
                  if (! store.has_value())
                      store.emplace(PreferencesStore::open(folder / "preferences.json"));
                  return *store;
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

private:
    std::filesystem::path folder;
    std::optional<PreferencesStore> store;

public:
    const std::shared_ptr<LocaleProvider> provider;
};

} // namespace tramelo::testing

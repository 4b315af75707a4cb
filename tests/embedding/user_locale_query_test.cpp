#include "tests/app/core/scoped_environment.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <dlfcn.h>
#include <functional>
#include <string>

namespace tramelo::testing
{
// Every setlocale call of the process that sets a locale.
std::atomic<int> processLocaleSets { 0 };
} // namespace tramelo::testing

// Counts, then forwards to the C library's.
extern "C" char* setlocale(int category, const char* locale) noexcept
{
    using Real = char* (*)(int, const char*);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "setlocale"));
    if (locale != nullptr)
        ++tramelo::testing::processLocaleSets;
    return real(category, locale);
}

namespace tramelo
{
namespace
{

// Asking the system for the user's language or region must leave the process's
// C locale as it was: left on the user's locale, printf writes and strtod reads
// numbers with the user's decimal comma, and a media tool's filter or a value
// read back breaks from then on. Nor may it set the process locale while it
// asks: every other thread would have the user's for that moment.
TEST(UserLocaleQuery, LeavesTheProcessLocaleAsItWas)
{
    testing::ScopedEnvironment environment;
    environment.set("LC_ALL", "C.UTF-8");
    const std::pair<const char*, std::function<juce::String()>> queries[] = {
        { "language", [] { return juce::SystemStats::getUserLanguage(); } },
        { "region", [] { return juce::SystemStats::getUserRegion(); } },
        { "display language", [] { return juce::SystemStats::getDisplayLanguage(); } },
    };
    for (const auto& [what, query] : queries)
    {
        ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
        const auto setsBefore = testing::processLocaleSets.load();
        query();
        EXPECT_EQ(testing::processLocaleSets.load(), setsBefore) << "locales set while asking for the user's " << what;
        EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C") << "after asking for the user's " << what;
    }
    std::setlocale(LC_ALL, "C");
}

} // namespace
} // namespace tramelo

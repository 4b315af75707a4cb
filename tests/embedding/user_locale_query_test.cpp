#include "tests/app/core/scoped_environment.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>

namespace tramelo
{
namespace
{

// Asking the system for the user's language or region must leave the process's
// C locale as it was: left on the user's locale, printf writes and strtod reads
// numbers with the user's decimal comma, and a media tool's filter or a value
// read back breaks from then on.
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
        query();
        EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C") << "after asking for the user's " << what;
    }
    std::setlocale(LC_ALL, "C");
}

} // namespace
} // namespace tramelo

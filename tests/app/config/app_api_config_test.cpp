/*
 * Checks, pair by pair, that the base URL comes from the primary setting, then the fallback, and
 * ends up empty when both are blank.
 */
#include "app/config/app_api_config.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
TEST(AppApiConfigTest, PrimaryTrimmedElseFallbackTrimmedElseEmpty)
{
    struct Case
    {
        const char* primary;
        const char* fallback;
        const char* expected;
    };
    const Case cases[] = {
        { " https://api.example.test/prod \n", "https://other.test", "https://api.example.test/prod" },
        { "", " https://fallback.test/prod ", "https://fallback.test/prod" },
        { "   ", "https://fallback.test/prod", "https://fallback.test/prod" },
        { "  ", " ", "" }, // blank settings: no backend, never a blank URL
        { "\t\n", "", "" },
        { "", "", "" },
    };
    // The quotes in the failure message make a blank or empty setting visible.
    for (const auto& c : cases)
        EXPECT_EQ(AppApiConfig::resolveBaseUrl(c.primary, c.fallback), c.expected) << '"' << c.primary << "\", \"" << c.fallback << '"';
}

} // namespace
} // namespace tramelo

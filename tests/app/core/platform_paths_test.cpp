#include "app/core/platform_paths.h"

#include "tests/app/core/scoped_environment.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
TEST(PlatformPaths, XdgFoldersTakeAbsoluteValuesElseFallUnderHome)
{
    const struct
    {
        std::optional<std::string> data;
        std::optional<std::string> config;
        std::filesystem::path expectedData;
        std::filesystem::path expectedConfig;
    } cases[] = {
        { "/x/data", "/x/config", "/x/data", "/x/config" },
        { std::nullopt, std::nullopt, "/home/someone/.local/share", "/home/someone/.config" },
        { "", "", "/home/someone/.local/share", "/home/someone/.config" },
        { "relative/data", "./config", "/home/someone/.local/share", "/home/someone/.config" }, // the XDG rules ignore these
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.data.value_or("<unset>"));
        testing::ScopedEnvironment environment;
        environment.set("HOME", "/home/someone");
        environment.set("XDG_DATA_HOME", c.data);
        environment.set("XDG_CONFIG_HOME", c.config);

        EXPECT_EQ(platform_paths::knownHomeDirectory(), std::filesystem::path("/home/someone"));
        EXPECT_EQ(platform_paths::dataHome(), c.expectedData);
        EXPECT_EQ(platform_paths::configHome(), c.expectedConfig);
        EXPECT_EQ(platform_paths::applicationSupportDirectory(), c.expectedData / "tramelo");
        EXPECT_EQ(platform_paths::applicationConfigDirectory(), c.expectedConfig / "tramelo");
    }
}

} // namespace
} // namespace tramelo

#include "app/core/platform_paths.h"

#include "app/screens/projects/projects_screen_state.h"
#include "embedding/async/error_hook.h"
#include "embedding/file_system_error.h"
#include "embedding/private_folder.h"
#include "tests/app/core/scoped_environment.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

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

// The home is $HOME when that is absolute, else the password database's
// entry; with neither, asking for a folder under it fails instead of
// falling back to a shared folder someone else may have made first.
TEST(PlatformPaths, TheHomeIsHomeElseThePasswordDatabasesElseAFailure)
{
    const struct
    {
        const char* name;
        std::optional<std::string> home;
        std::optional<std::filesystem::path> passwordHome;
        std::optional<std::filesystem::path> expected;
    } cases[] = {
        { "HOME set", "/home/someone", "/home/recorded", "/home/someone" },
        { "HOME set, no entry", "/home/someone", std::nullopt, "/home/someone" },
        { "HOME unset", std::nullopt, "/home/recorded", "/home/recorded" },
        { "HOME empty", "", "/home/recorded", "/home/recorded" },
        { "HOME relative", "someone", "/home/recorded", "/home/recorded" },
        { "neither", std::nullopt, std::nullopt, std::nullopt },
        { "HOME empty, no entry", "", std::nullopt, std::nullopt },
    };
    struct Restore
    {
        ~Restore() { private_folder::replacePasswordDatabaseHomeForTesting({}); }
    } restore;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testing::ScopedEnvironment environment;
        environment.set("HOME", c.home);
        environment.set("XDG_DATA_HOME", std::nullopt);
        environment.set("XDG_CONFIG_HOME", std::nullopt);
        private_folder::replacePasswordDatabaseHomeForTesting([&c] { return c.passwordHome; });

        EXPECT_EQ(platform_paths::knownHomeDirectory(), c.expected);
        if (c.expected.has_value())
        {
            EXPECT_EQ(platform_paths::homeDirectory(), *c.expected);
            EXPECT_EQ(platform_paths::applicationConfigDirectory(), *c.expected / ".config" / "tramelo");
        }
        else
        {
            EXPECT_THROW(platform_paths::homeDirectory(), FileSystemError);
            EXPECT_THROW(platform_paths::applicationConfigDirectory(), FileSystemError) << "no settings under a shared folder";
            EXPECT_THROW(platform_paths::applicationSupportDirectory(), FileSystemError);
            std::exception_ptr documents;
            try
            {
                platform_paths::documentsDirectory();
            }
            catch (...)
            {
                documents = std::current_exception();
            }
            ASSERT_NE(documents, nullptr);
            EXPECT_EQ(async::describeError(documents), "Your home folder is unknown, so Tramelo has nowhere private to keep its files.")
                << "the text is the key of its translations";
            // The projects listing tells the user of the device's storage, not of a passing fault.
            EXPECT_EQ(ProjectsScreenState::friendlyLoadError(documents),
                      "Projects are temporarily unavailable on this device. Please try again in a moment.");
            environment.set("XDG_CONFIG_HOME", std::optional<std::string>("/x/config"));
            EXPECT_EQ(platform_paths::applicationConfigDirectory(), std::filesystem::path("/x/config/tramelo"))
                << "an absolute XDG folder needs no home";
        }
    }

    // The real database, as the system's own lookup answers for this user.
    private_folder::replacePasswordDatabaseHomeForTesting({});
    testing::ScopedEnvironment environment;
    environment.set("HOME", std::nullopt);
    const auto* entry = ::getpwuid(::getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/')
        EXPECT_EQ(platform_paths::knownHomeDirectory(), std::nullopt);
    else
        EXPECT_EQ(platform_paths::knownHomeDirectory(), std::filesystem::path(entry->pw_dir));
}

// The tools the program starts take a relative folder variable relative to
// the folder the program was started in and write there (the desktop settings
// reader made "rel/run/dconf" beside the user's files); the program itself
// ignores such values, so they are gone before any tool starts.
TEST(PlatformPaths, RelativeFolderVariablesAreDroppedAndOthersKept)
{
    const struct
    {
        std::optional<std::string> value;
        std::optional<std::string> left;
    } cases[] = {
        { "/x/folder", "/x/folder" },
        { "/x/my folder \xC3\xBC \xED\x94\x84", "/x/my folder \xC3\xBC \xED\x94\x84" },
        { "rel/folder", std::nullopt },
        { "./folder", std::nullopt },
        { "~/folder", std::nullopt },
        { "", "" },
        { std::nullopt, std::nullopt },
    };
    for (const char* name : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR" })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(name) + "=" + c.value.value_or("(unset)"));
            testing::ScopedEnvironment environment;
            environment.set(name, c.value);
            platform_paths::dropRelativeFolderVariables();
            const char* left = std::getenv(name);
            // An empty home goes too: the toolkit would read it as the root.
            const auto expected = std::string(name) == "HOME" && c.value == std::string() ? std::nullopt : c.left;
            EXPECT_EQ(left != nullptr ? std::optional<std::string>(left) : std::nullopt, expected);
        }
}

} // namespace
} // namespace tramelo

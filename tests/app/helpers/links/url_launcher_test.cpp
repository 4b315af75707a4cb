#include "app/helpers/links/url_launcher.h"

#include "tests/app/core/scoped_environment.h"
#include "tests/support/awaiting_test.h"
#include "tests/support/stub_script.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

namespace
{
using tramelo::ProgramUrlLauncher;
using tramelo::UrlLauncher;

TEST(UrlLauncherRules, OnlySecurePagesAndLoopbackHttpOpen)
{
    const struct
    {
        const char* url;
        bool launchable;
    } cases[] = {
        { "https://tramelo.example/legal/terms", true },
        { "HTTPS://tramelo.example/", true },
        { "http://127.0.0.1:43819/callback?code=x&state=y", true },
        { "http://[::1]:8080/", true },
        { "http://tramelo.example/", false },         // plain http to another machine
        { "http://localhost:8080/", false },          // a name can resolve anywhere
        // A browser takes the backslash for a slash and the user information
        // away: these go off the machine, whatever libcurl reads in them.
        { "http://other.example\\@127.0.0.1/callback", false },
        { "http://other.example\\@127.0.0.1:43819/oauth/kakao?code=x", false },
        { "http://127.0.0.1@other.example/", false },
        { "http://127.0.0.1:4010/oauth/authorize?client_id=local-stand-in&redirect_uri=http%3A%2F%2F127.0.0.1%3A43819%2Foauth%2Fkakao", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ftp://tramelo.example/", false },
        { "https://tramelo.example/a b", false },     // never split into two arguments
        { "https://tramelo.example/\n--version", false },
        { "https://", false },
        { "-https://tramelo.example/", false },       // never an option of the opener
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlLauncher::isLaunchable(c.url), c.launchable) << c.url;
}

class UrlLauncherTest : public tramelo::testing::AwaitingTest
{
};

TEST_F(UrlLauncherTest, OpensThePageWithXdgOpenOffTheMessageThread)
{
    std::mutex mutex;
    std::vector<std::vector<std::string>> calls;
    std::thread::id runnerThread;
    ProgramUrlLauncher launcher([&](const std::vector<std::string>& arguments) {
        const std::lock_guard lock(mutex);
        calls.push_back(arguments);
        runnerThread = std::this_thread::get_id();
        return true;
    });

    EXPECT_TRUE(await(launcher.launch("https://tramelo.example/legal/privacy?lang=ko")));
    const std::lock_guard lock(mutex);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string> { "xdg-open", "https://tramelo.example/legal/privacy?lang=ko" }));
    EXPECT_NE(runnerThread, std::this_thread::get_id());
}

TEST_F(UrlLauncherTest, AnHttpsLinkLeavesAsOneArgumentWhateverItHolds)
{
    std::mutex mutex;
    std::vector<std::vector<std::string>> calls;
    ProgramUrlLauncher launcher([&](const std::vector<std::string>& arguments) {
        const std::lock_guard lock(mutex);
        calls.push_back(arguments);
        return true;
    });
    const std::string urls[] = {
        R"url(https://tramelo.example/?q="$(touch%20/tmp/x)")url",
        "https://tramelo.example/$(id)`uname`;rm%20-rf%20~|cat&x=1",
    };
    for (const auto& url : urls)
        EXPECT_TRUE(await(launcher.launch(url))) << url;
    const std::lock_guard lock(mutex);
    ASSERT_EQ(calls.size(), 2u);
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i], (std::vector<std::string> { "xdg-open", urls[i] }));
}

TEST_F(UrlLauncherTest, RefusedUrlsStartNothingAndFailuresAnswerFalse)
{
    std::atomic<int> runs { 0 };
    ProgramUrlLauncher refusing([&](const std::vector<std::string>&) {
        ++runs;
        return false;
    });
    EXPECT_FALSE(await(refusing.launch("http://tramelo.example/")));
    EXPECT_EQ(runs.load(), 0);
    EXPECT_FALSE(await(refusing.launch("https://tramelo.example/")));
    EXPECT_EQ(runs.load(), 1);

    ProgramUrlLauncher throwing([](const std::vector<std::string>&) -> bool { throw std::runtime_error("no desktop"); });
    EXPECT_FALSE(await(throwing.launch("https://tramelo.example/")));
    EXPECT_TRUE(asyncErrors.empty());
}

// Outside the desktops it knows, xdg-open runs a browser that was not yet
// running in its own foreground until it is closed: the page was opened.
TEST_F(UrlLauncherTest, TheSystemLauncherTakesABrowserKeptInTheOpenersForegroundAsOpened)
{
    tramelo::testing::TemporaryFolder temporary;
    tramelo::testing::ScopedEnvironment environment;
    const auto asked = temporary / "asked";
    environment.set("PATH", (temporary / "bin").string());
    const struct
    {
        const char* opener;
        bool opened;
    } cases[] = {
        { "exec /usr/bin/tail -f /dev/null", true },
        { "echo no method available >&2; exit 3", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.opener);
        std::filesystem::remove(asked);
        tramelo::testing::writeStubScript(temporary / "bin", "xdg-open", "echo \"$1\" > '" + asked.string() + "'\n" + c.opener);
        EXPECT_EQ(await(UrlLauncher::system()->launch("https://tramelo.example/store")), c.opened);
        std::string url;
        EXPECT_TRUE(std::getline(std::ifstream(asked), url));
        EXPECT_EQ(url, "https://tramelo.example/store");
    }
}

} // namespace

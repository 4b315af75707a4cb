// The backend program as scripts/run starts it, driven by a client over its
// socket: what the in-process tests cannot see is how the program itself is
// set up by its command line.

#include "tests/support/build_paths.h"
#include "tests/support/temporary_folder.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using nlohmann::json;

class LocalBackendProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        int output[2];
        ASSERT_EQ(::pipe(output), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        // The arguments scripts/run gives it: a data folder and any free port, nothing else.
        const auto data = (folder.path() / "data").string();
        std::vector<std::string> arguments { tramelo::testing::localBackendPath(), "--data-dir", data, "--port", "0" };
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        ASSERT_EQ(spawned, 0);
        // The first line names the address once connections are accepted.
        std::string line;
        char c = 0;
        while (::read(output[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(output[0]);
        const auto colon = line.rfind(':');
        ASSERT_NE(colon, std::string::npos) << "no address in \"" << line << "\"";
        port = std::stoi(line.substr(colon + 1));
    }

    void TearDown() override
    {
        if (child > 0)
        {
            ::kill(child, SIGTERM);
            ::waitpid(child, nullptr, 0);
        }
    }

    // The program hashes passwords at their real cost: a loaded machine may take a while.
    httplib::Client client() const
    {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(120, 0);
        return client;
    }

    httplib::Result post(const std::string& path, const json& body)
    {
        return client().Post(path.c_str(), body.dump(), "application/json");
    }

    std::string lastCode(const std::string& email)
    {
        std::ifstream outbox(folder.path() / "data" / "outbox.jsonl");
        std::string line;
        std::string code;
        while (std::getline(outbox, line))
            if (const auto entry = json::parse(line, nullptr, false); entry.is_object() && entry.value("to", "") == email)
                code = entry.value("code", "");
        return code;
    }

    tramelo::testing::TemporaryFolder folder;
    pid_t child = -1;
    int port = 0;
};

TEST_F(LocalBackendProgramTest, ServesNoSocialStandInAndThrottlesFailedCodeChecks)
{
    // The social stand-in makes verified accounts for any address: not without its test switch.
    for (const auto* path : { "/oauth/authorize?response_type=code", "/o/oauth2/v2/auth?response_type=code" })
    {
        const auto page = client().Get(path);
        ASSERT_TRUE(page) << path;
        EXPECT_EQ(page->status, 404) << path;
    }
    const auto social = post("/v1/auth/social/sign-in", { { "provider", "kakao" }, { "desktop_authorization_code", "x" } });
    ASSERT_TRUE(social);
    EXPECT_EQ(social->status, 404);

    // Wrong codes for an address are answered, then held back with a time to
    // wait: from the third failure on each locks the address for a while (on
    // this program's own clock, so a slow turn may outlast the first lock),
    // and the fifth uses up the code's tries for its lifetime.
    ASSERT_EQ(post("/v1/auth/sign-up", { { "email", "a@example.com" }, { "password", "Sup3r-secret!" } })->status, 200);
    const auto wrong = lastCode("a@example.com") == "111111" ? "222222" : "111111";
    std::vector<int> statuses;
    std::string retryAfter;
    std::string body;
    while (statuses.size() < 6 && (statuses.empty() || statuses.back() != 429))
    {
        const auto answer = post("/v1/auth/confirm-sign-up", { { "email", "a@example.com" }, { "code", wrong } });
        ASSERT_TRUE(answer);
        statuses.push_back(answer->status);
        retryAfter = answer->get_header_value("Retry-After");
        body = answer->body;
    }
    ASSERT_GE(statuses.size(), 4u);
    EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + 3), (std::vector<int> { 400, 400, 400 }));
    EXPECT_EQ(statuses.back(), 429) << "six wrong codes in a row were all answered";
    ASSERT_FALSE(retryAfter.empty()) << "no time to wait";
    EXPECT_GE(std::stoi(retryAfter), 1);
    EXPECT_EQ(json::parse(body, nullptr, false).value("code", ""), "TooManyRequestsException");
}
} // namespace

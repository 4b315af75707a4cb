/*
 * Takes one account through sign-up, confirmation, refresh and sign-out against a backend running
 * in the test process instead of canned replies. The fixture binds the backend to a free port,
 * lets it listen on its own thread and waits until it runs before a test may send. The
 * confirmation code is read from the outbox file in the backend's data folder. The steps depend on
 * each other: each uses the code or tokens that the one before it produced.
 */
#include "app/helpers/sign_in/cognito_auth_client.h"

#include "local_backend/local_backend_server.h"
#include "tests/support/awaiting_test.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace
{
using tramelo::CognitoApiException;
using tramelo::CognitoAuthClient;

// The client against the real local backend, in-process on a free loopback port.
class CognitoLocalBackendTest : public tramelo::testing::AwaitingTest
{
protected:
    void SetUp() override
    {
        AwaitingTest::SetUp();
        tramelo::local_backend::AccountStoreSettings settings;
        settings.cheapPasswordHashing = true;
        backend = std::make_unique<tramelo::local_backend::LocalBackendServer>(folder / "data", settings,
                                                                               tramelo::local_backend::SocialStandInMode::off, backendLog);
        // Port 0 lets the system choose. Binding happens before the thread starts because the base
        // URL needs the chosen number.
        const int port = backend->bind(0);
        ASSERT_GT(port, 0);
        baseUrl = "http://127.0.0.1:" + std::to_string(port);
        thread = std::thread([this] { backend->listen(); });
        // Waits until the listening thread is up, so neither the first request nor an early stop()
        // can overtake it.
        while (! backend->isRunning())
            std::this_thread::yield();
    }

    // stop() has to come first: it ends listen(), without which join() would not return. The
    // thread must be joined before its destructor runs, or the program terminates.
    void TearDown() override
    {
        backend->stop();
        thread.join();
        AwaitingTest::TearDown();
    }

    // The outbox holds one JSON object per line, and the newest is last. A missing or empty file
    // gives an empty string.
    std::string lastCode()
    {
        std::ifstream outbox(folder / "data" / "outbox.jsonl");
        std::string line;
        std::string last;
        while (std::getline(outbox, line))
            last = tramelo::Json::parse(line)["code"].get<std::string>();
        return last;
    }

    // Members are destroyed in reverse order, so the folder and the log outlive the backend that
    // was given both.
    tramelo::testing::TemporaryFolder folder;
    std::ostringstream backendLog;
    std::unique_ptr<tramelo::local_backend::LocalBackendServer> backend;
    std::thread thread;
    std::string baseUrl;
    tramelo::CurlHttpClient http;
    CognitoAuthClient client { http, [this] { return baseUrl; } };
};

TEST_F(CognitoLocalBackendTest, SignUpConfirmSignInRefreshAndSignOut)
{
    const std::string password = "Sup3r-secret!";
    const auto signUp = await(client.signUpEmail("2000-01-01", "river@example.com", "Stone", "River", "ko", "River Stone", password));
    EXPECT_EQ(signUp.username, "river@example.com");

    try
    {
        await(client.signInWithEmail("river@example.com", password));
        ADD_FAILURE() << "an unconfirmed account signed in";
    }
    catch (const CognitoApiException& e)
    {
        EXPECT_EQ(e.code, "EMAIL_CONFIRMATION_REQUIRED");
    }

    // Confirming already returns a full session, so no separate sign-in follows.
    const auto session = await(client.confirmSignUp(lastCode(), password, "river@example.com"));
    EXPECT_FALSE(session.tokens.accessToken.empty());
    EXPECT_EQ(session.tokens.refreshToken.rfind("rt_", 0), 0u);
    EXPECT_FALSE(session.tokens.isExpiringSoon());
    EXPECT_TRUE(session.user.emailVerified);
    EXPECT_EQ(session.user.name, "River Stone");

    const auto me = await(client.getCurrentUser(session.tokens.accessToken));
    EXPECT_EQ(me.userId, session.user.userId);
    EXPECT_EQ(me.email, "river@example.com");

    // Refreshing must hand out a different refresh token. The steps below go on with the new
    // session, and signing out must make its access token useless.
    const auto refreshed = await(client.refreshSession(session.tokens.idToken, session.tokens.refreshToken));
    EXPECT_NE(refreshed.tokens.refreshToken, session.tokens.refreshToken);
    await(client.signOut(refreshed.tokens.accessToken));
    try
    {
        await(client.getCurrentUser(refreshed.tokens.accessToken));
        ADD_FAILURE() << "a signed-out token still works";
    }
    catch (const CognitoApiException& e)
    {
        EXPECT_EQ(e.code, "SESSION_INVALID");
    }
    // The backend writes to this in-memory log, so it can be searched for the password and the
    // first access token; neither may appear.
    EXPECT_EQ(backendLog.str().find(password), std::string::npos);
    EXPECT_EQ(backendLog.str().find(session.tokens.accessToken), std::string::npos);
}
} // namespace

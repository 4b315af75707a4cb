// Social sign-in end to end: the local backend stands in for the provider,
// and a launcher plays the user's browser.

#include "app/helpers/sign_in/auth_service.h"
#include "app/l10n/l10n.h"
#include "embedding/async/run_on_worker.h"
#include "tests/app/helpers/sign_in/account_test_fixture.h"
#include "tests/support/browser_stand_in.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tramelo
{
namespace
{
// Opens the authorisation page as the user named by the hint, and follows
// its redirect to the loopback listener.
class BrowserAsUser final : public UrlLauncher
{
public:
    explicit BrowserAsUser(std::string userEmail) : email(std::move(userEmail)) {}

    // The consent round trip runs on a worker, so the caller gets its task back without waiting
    // for the pages. The lambda holds copies of the address and the e-mail and so does not depend
    // on this object while it runs. The result is true only if the redirect was followed to a page
    // that answered 200.
    async::Task<bool> launch(std::string url) override
    {
        return async::runOnWorker("browser", [url, hint = email] {
            const auto landed = testing::BrowserStandIn::consentAs(url, hint);
            return landed.has_value() && landed->status == 200;
        });
    }

private:
    std::string email;
};

// Wires a real AuthService and social sign-in client to a local backend, with BrowserAsUser giving
// consent. A test calls start first, then drives the service it returns.
class SocialSignInLocalBackendTest : public testing::AccountTest
{
protected:
    // The order matters: the backend must exist before its address can be read, and the port must
    // be chosen before the settings are handed to the client. The backend's address serves both as
    // authorisation site and as API address, so provider and server are the same process. The
    // service is returned only after the wait for its initialisation, so tests begin from a
    // settled state.
    std::shared_ptr<AuthService> start(const std::string& browserEmail)
    {
        backend = std::make_unique<testing::LocalBackend>(folder / "backend", local_backend::AccountStoreSettings {});
        DesktopSocialSignInSettings settings;
        settings.launcher = std::make_shared<BrowserAsUser>(browserEmail);
        const auto site = backend->url();
        settings.authorizationSite = [site](std::string_view) { return site; };
        pickFreePort();
        settings.kakaoPort = kakaoPort;
        auto client = std::make_shared<NativeSocialSignInClient>(settings);
        client->googleClientId = [] { return std::string("test-client.apps.example.test"); };
        client->kakaoClientId = [] { return std::string("0123456789abcdef0123456789abcdef"); };
        auto dependencies = authDependencies([site] { return site; });
        dependencies.socialSignIn = client;
        auto service = AuthService::create(std::move(dependencies));
        EXPECT_TRUE(runUntil([&] { return ! service->isInitializing(); }));
        return service;
    }

    // Turns the outcome into text that a test can compare. A call that does not throw gives
    // "succeeded", which matches none of the expected messages, so an unexpected success shows up
    // as a plain mismatch.
    std::string reauthFailure(AuthService& auth)
    {
        try
        {
            await(auth.beginDeleteAccountSocialReauth());
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return "succeeded";
    }

    // A port free now: bound once by the system's choice, then released.
    void pickFreePort()
    {
        // The port field stays zero from the initialiser, which asks the system to choose one on
        // the loopback address. getsockname then reads the choice back in network byte order,
        // hence ntohs. The number has to be known beforehand because the settings carry it and a
        // test compares the redirect address with it.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        kakaoPort = ntohs(address.sin_port);
        ::close(fd);
    }

    // Kept in the fixture so that tests can read the confirmation codes it issued, and so that it
    // outlives the service pointer held in a test body.
    std::unique_ptr<testing::LocalBackend> backend;
    int kakaoPort = 0;
};

// The browser's e-mail is fixed by start, so both providers present the same address to the same
// backend. Google comes first and owns the account; the later Kakao attempt must report that owner
// and leave nobody signed in.
TEST_F(SocialSignInLocalBackendTest, GoogleAndKakaoSignIn)
{
    auto auth = start("sky.line@example.com");
    await(auth->signInWithGoogle());
    ASSERT_TRUE(auth->signedInUser().has_value());
    EXPECT_EQ(auth->signedInUser()->email, "sky.line@example.com");
    EXPECT_EQ(auth->signedInUser()->provider, AuthProviderType::google);
    EXPECT_FALSE(DesktopSocialSignIn::isRunning());

    await(auth->signOut());
    // The same identity through Kakao belongs to the Google account: a conflict.
    try
    {
        await(auth->signInWithKakao());
        FAIL() << "no conflict";
    }
    catch (const AuthSocialAccountConflictException& conflict)
    {
        EXPECT_EQ(conflict.email, "sky.line@example.com");
        EXPECT_EQ(conflict.existingProvider, AuthProviderType::google);
        EXPECT_EQ(conflict.existingProviderLabel, "Google");
        EXPECT_FALSE(conflict.verificationRequired);
        EXPECT_FALSE(conflict.passwordResetAvailable);
        // Requires only that the Korean text differs from the message itself, so the translation
        // can be reworded without touching this test.
        const auto korean = L10n::translate(L10nContext { Locale::parse("ko"), nullptr }, conflict.message());
        EXPECT_NE(korean, conflict.message()) << "a text the tables translate";
    }
    EXPECT_FALSE(auth->signedInUser().has_value());
}

TEST_F(SocialSignInLocalBackendTest, ASocialAccountIsDeletedWithAFreshSignInOfItsProvider)
{
    auto auth = start("sky.line@example.com");
    await(auth->signInWithKakao());
    // Typing DELETE is not enough for a social account: without a payload the call is refused. The
    // payload returned by the re-authentication below is what lets the same call succeed.
    EXPECT_EQ(failureOf(auth->deleteAccount("DELETE", "")), "Re-authenticate with your social provider to delete this account.");
    const auto reauth = await(auth->beginDeleteAccountSocialReauth());
    await(auth->deleteAccount("DELETE", "", reauth.payload));
    EXPECT_FALSE(auth->signedInUser().has_value());
    // The account is gone: the same identity makes a new one.
    await(auth->signInWithKakao());
    EXPECT_EQ(auth->signedInUser()->provider, AuthProviderType::kakao);
}

// Walks through three states of one service: nobody signed in, a Kakao account, and an e-mail
// account. Only the Kakao account can re-authenticate this way; the other two are refused with
// different messages.
TEST_F(SocialSignInLocalBackendTest, DeletionReauthenticatesWithTheAccountsProviderAndLeavesTheSessionAlone)
{
    auto auth = start("sky.line@example.com");
    EXPECT_EQ(reauthFailure(*auth), "No active account.");

    await(auth->signInWithKakao());
    const auto session = auth->signedInUser();
    ASSERT_TRUE(session.has_value());
    // Collects the busy flag at each notification during the re-authentication. No entry may be
    // true, though the list may well be empty, and the session copied above must still compare
    // equal afterwards.
    std::vector<bool> busy;
    const auto listening = auth->listen([&] { busy.push_back(auth->isBusy()); });
    const auto reauth = await(auth->beginDeleteAccountSocialReauth());
    EXPECT_EQ(reauth.provider, AuthProviderType::kakao);
    EXPECT_EQ(reauth.payload["provider"], "kakao");
    // The empty default makes a missing code fail in the same way as an empty one.
    EXPECT_FALSE(reauth.payload.value("desktop_authorization_code", std::string()).empty());
    EXPECT_EQ(reauth.payload["desktop_redirect_uri"], "http://127.0.0.1:" + std::to_string(kakaoPort) + "/oauth/kakao");
    EXPECT_EQ(std::count(busy.begin(), busy.end(), true), 0) << "no busy flag";
    EXPECT_EQ(auth->signedInUser(), session);

    await(auth->signOut());
    // This exception is the normal outcome of registering: the account waits for a code, which is
    // then taken from the backend. Confirming it also signs the user in, which is why the last
    // refusal asks for a password instead of reporting no active account.
    EXPECT_THROW(await(auth->registerWithEmail("", "river@example.com", "", "", "en", "", "Sup3r-secret!")),
                 AuthEmailConfirmationRequiredException);
    await(auth->confirmEmailSignUp(backend->lastCode("river@example.com"), "river@example.com", "Sup3r-secret!"));
    EXPECT_EQ(reauthFailure(*auth), "Enter your current password to delete this account.");
}

// The address is registered but its code is never confirmed, so the conflict asks for
// verification. Password reset is offered because the existing account is an e-mail one; in the
// Google conflict above both flags are false.
TEST_F(SocialSignInLocalBackendTest, AnEmailAccountsAddressIsAConflict)
{
    auto auth = start("river@example.com");
    EXPECT_THROW(await(auth->registerWithEmail("", "river@example.com", "", "", "en", "", "Sup3r-secret!")),
                 AuthEmailConfirmationRequiredException);
    try
    {
        await(auth->signInWithGoogle());
        FAIL() << "no conflict";
    }
    catch (const AuthSocialAccountConflictException& conflict)
    {
        EXPECT_EQ(conflict.existingProvider, AuthProviderType::email);
        EXPECT_TRUE(conflict.verificationRequired);
        EXPECT_TRUE(conflict.passwordResetAvailable);
    }
}

} // namespace
} // namespace tramelo

#include "app/helpers/sign_in/auth_service.h"

#include "app/models/auth_session_document.h"
#include "tests/app/helpers/sign_in/account_test_fixture.h"

namespace tramelo
{
namespace
{
using namespace std::chrono_literals;

const std::string riverPassword = "Sup3r-secret!";

// Curl to the real server, counting the requests by path.
class CountingHttp final : public HttpClient
{
public:
    async::Task<HttpResponse> send(HttpRequest request, async::CancellationToken cancellation) override
    {
        const auto path = request.url.substr(request.url.find("/v1/"));
        ++counts[path];
        if (path == "/v1/auth/refresh" && request.body.has_value())
            lastRefreshBody = *request.body;
        if (path == "/v1/auth/refresh" && loseNextRefreshReply)
        {
            loseNextRefreshReply = false;
            return lostReply(curl.send(std::move(request), cancellation));
        }
        return curl.send(std::move(request), cancellation);
    }

    std::map<std::string, int> counts;
    // The next renewal reaches the server and is carried out, but its reply
    // is cut off on the way back.
    bool loseNextRefreshReply = false;
    std::string lastRefreshBody;

private:
    static async::Task<HttpResponse> lostReply(async::Task<HttpResponse> sent)
    {
        co_await sent;
        throw HttpError(HttpError::Kind::network, "connection reset");
    }

    CurlHttpClient curl;
};

class AuthServiceLocalBackendTest : public testing::AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        http = counting;
    }

    void startBackend(std::int64_t accessTokenSeconds = 3600)
    {
        local_backend::AccountStoreSettings settings;
        settings.accessTokenSeconds = accessTokenSeconds;
        backend = std::make_unique<testing::LocalBackend>(folder / "backend", settings);
        baseUrl = backend->url();
    }

    std::shared_ptr<AuthService> start()
    {
        auto service = AuthService::create(authDependencies([this] { return baseUrl; }));
        EXPECT_TRUE(runUntil([&] { return ! service->isInitializing(); }));
        return service;
    }

    // A confirmed, signed-in e-mail account.
    std::shared_ptr<AuthService> signedUpAndConfirmed(const std::string& email = "river@example.com")
    {
        auto service = start();
        EXPECT_THROW(await(service->registerWithEmail("2000-01-01", email, "Stone", "River", "en", "River Stone", riverPassword)),
                     AuthEmailConfirmationRequiredException);
        await(service->confirmEmailSignUp(backend->lastCode(email), email, riverPassword));
        EXPECT_TRUE(service->isSignedIn());
        return service;
    }

    std::shared_ptr<CountingHttp> counting = std::make_shared<CountingHttp>();
    std::unique_ptr<testing::LocalBackend> backend;
    std::string baseUrl;
};

TEST_F(AuthServiceLocalBackendTest, RegistrationLeavesAPendingSessionThatAConfirmationAfterARestartFinishes)
{
    startBackend();
    {
        auto service = start();
        try
        {
            await(service->registerWithEmail(" 2000-01-01 ", " River@Example.com ", "Stone", "River", "ko", " River Stone ", riverPassword));
            ADD_FAILURE() << "a registration must end in the confirmation request";
        }
        catch (const AuthEmailConfirmationRequiredException& e)
        {
            EXPECT_STREQ(e.what(), "Account created. Verify your email before you can use Tramelo.");
        }
        ASSERT_TRUE(service->currentUser().has_value());
        EXPECT_EQ(service->currentUser()->userId, "pending-email:river@example.com");
        EXPECT_EQ(service->signedInUser(), std::nullopt);
        EXPECT_TRUE(telemetry->saw(R"(track user_signed_up {"signup_method":"email"})"));

        // Signing in before the code asks for the code again.
        EXPECT_THROW(await(service->signInWithEmail("river@example.com", riverPassword)), AuthEmailConfirmationRequiredException);
    }
    const auto stored = Json::parse(*secure->value(AuthSessionDocument::storageKey));
    EXPECT_FALSE(stored.contains("tokens"));
    EXPECT_EQ(stored["pendingEmailUsername"], "river@example.com");

    auto restarted = start();
    ASSERT_TRUE(restarted->currentUser().has_value());
    EXPECT_EQ(failureText([&] { return restarted->confirmEmailSignUp("000000", "river@example.com", riverPassword); }),
              "Invalid or expired verification code.");
    await(restarted->confirmEmailSignUp(backend->lastCode("river@example.com"), " RIVER@example.com ", riverPassword));
    ASSERT_TRUE(restarted->isSignedIn());
    EXPECT_EQ(restarted->signedInUser()->displayName, "River Stone");
    EXPECT_FALSE(Json::parse(*secure->value(AuthSessionDocument::storageKey)).contains("pendingEmailUsername"));
}

TEST_F(AuthServiceLocalBackendTest, TokensAreRenewedOnlyWithinTwoMinutesOfTheirExpiry)
{
    const std::pair<std::int64_t, int> cases[] = { { 100, 1 }, { 600, 0 } };
    for (const auto& [lifetime, refreshes] : cases)
    {
        startBackend(lifetime);
        auto service = signedUpAndConfirmed("life" + std::to_string(lifetime) + "@example.com");
        counting->counts.clear();
        ASSERT_TRUE(await(service->getIdTokenOrNull()).has_value());
        EXPECT_EQ(counting->counts["/v1/auth/refresh"], refreshes) << lifetime << " s left";
        backend.reset();
    }
}

TEST_F(AuthServiceLocalBackendTest, TwoConcurrentTokenRequestsShareOneRefresh)
{
    startBackend(100);
    auto service = signedUpAndConfirmed();
    const auto generation = service->sessionGeneration();
    counting->counts.clear();
    const auto first = service->getIdTokenOrNull();
    const auto second = service->getRequestTokenCandidates();
    EXPECT_TRUE(await(first).has_value());
    EXPECT_EQ(await(second).size(), 2u);
    EXPECT_EQ(counting->counts["/v1/auth/refresh"], 1);
    // A rotation within the same backend session keeps the generation.
    EXPECT_EQ(service->sessionGeneration(), generation);
}

// The server renewed the session, retiring the tokens held here, but the
// reply was cut off: the next request still gets through, signed in as before.
TEST_F(AuthServiceLocalBackendTest, ARenewalWhoseReplyWasCutOffLeavesTheSessionUsable)
{
    startBackend(100);
    auto service = signedUpAndConfirmed();
    const auto generation = service->sessionGeneration();
    AuthService::BearerRequest me = [this](std::string token) {
        HttpRequest request;
        request.url = baseUrl + "/v1/users/me";
        request.headers = { { "Authorization", "Bearer " + token } };
        return counting->send(std::move(request), {});
    };
    counting->loseNextRefreshReply = true;
    EXPECT_EQ(await(service->authorizedRequest(me)).status, 200);
    EXPECT_GE(counting->counts["/v1/auth/refresh"], 2);
    EXPECT_TRUE(service->isSignedIn());
    EXPECT_EQ(service->sessionGeneration(), generation);
    EXPECT_EQ(await(service->authorizedRequest(me)).status, 200);
}

// A sign-out whose renewal first lost its reply still ends the session on
// the server: the refresh token it held renews nothing afterwards.
TEST_F(AuthServiceLocalBackendTest, ASignOutAfterALostRenewalReplyEndsTheSession)
{
    startBackend(100);
    auto service = signedUpAndConfirmed();
    counting->loseNextRefreshReply = true;
    await(service->signOut());
    EXPECT_FALSE(service->isSignedIn());
    ASSERT_FALSE(counting->lastRefreshBody.empty()) << "the sign-out renewed first";
    const auto held = Json::parse(counting->lastRefreshBody)["refresh_token"].get<std::string>();

    HttpRequest renewal;
    renewal.method = "POST";
    renewal.url = baseUrl + "/v1/auth/refresh";
    renewal.headers = { { "Content-Type", "application/json" } };
    renewal.body = Json { { "refresh_token", held } }.dump();
    EXPECT_EQ(await(counting->send(std::move(renewal), {})).status, 401);
}

TEST_F(AuthServiceLocalBackendTest, ANativeSessionStaysSignedInWhenTheServerIsDownAtStart)
{
    startBackend(100);
    signedUpAndConfirmed();
    backend->stop();

    auto restarted = start();
    EXPECT_TRUE(restarted->isSignedIn());
    EXPECT_GE(counting->counts["/v1/auth/refresh"], 1);
    // With the server down, the old token is still handed out while it lasts.
    EXPECT_TRUE(await(restarted->getIdTokenOrNull()).has_value());
}

// Two running copies of the application share the stored session. A renewal
// retires the refresh token it presents once its own tokens are used, so a
// copy that renews in turn with the token it holds is refused (or renewed
// anew while the other's renewal is unused): it takes up the one the other
// copy stored, renews with that and stays signed in, and the same goes the
// other way.
TEST_F(AuthServiceLocalBackendTest, ASessionRenewedByAnotherRunningCopyIsTakenUpFromTheStore)
{
    startBackend(100);
    auto first = signedUpAndConfirmed();
    counting->counts.clear();
    auto second = start();
    ASSERT_TRUE(second->isSignedIn());
    ASSERT_EQ(counting->counts["/v1/auth/refresh"], 1) << "the second copy renews its soon-expiring tokens at start";

    const struct
    {
        const char* name;
        std::shared_ptr<AuthService> copy;
    } turns[] = { { "the first copy, after the second renewed", first },
                  { "the second copy, after the first renewed", second },
                  { "the first copy again", first } };
    for (const auto& turn : turns)
    {
        SCOPED_TRACE(turn.name);
        const auto generation = turn.copy->sessionGeneration();
        const auto token = await(turn.copy->refreshIdTokenOrNull());
        ASSERT_TRUE(token.has_value());
        EXPECT_TRUE(turn.copy->isSignedIn());
        EXPECT_EQ(turn.copy->sessionGeneration(), generation) << "still the same backend session";
        const auto stored = AuthSessionDocument::fromText(*secure->value(AuthSessionDocument::storageKey), clockNow());
        ASSERT_TRUE(stored.has_value() && stored->tokens.has_value());
        EXPECT_EQ(stored->tokens->idToken, *token) << "the renewed tokens are the stored ones";
    }
}

// Once one copy renewed, the two copies settle on one set of tokens: turns of
// requests between them do not renew the session over and over.
TEST_F(AuthServiceLocalBackendTest, TwoRunningCopysTurnsOfRequestsDoNotRenewTheSessionEachTime)
{
    startBackend();
    auto first = signedUpAndConfirmed();
    auto second = start();
    ASSERT_TRUE(second->isSignedIn());
    ASSERT_TRUE(await(first->refreshIdTokenOrNull()).has_value());
    counting->counts.clear();
    AuthService::BearerRequest me = [this](std::string token) {
        HttpRequest request;
        request.url = baseUrl + "/v1/users/me";
        request.headers = { { "Authorization", "Bearer " + token } };
        return counting->send(std::move(request), {});
    };
    const auto takeTurns = [&] {
        for (int turn = 0; turn < 4; ++turn)
        {
            SCOPED_TRACE(turn);
            EXPECT_EQ(await((turn % 2 == 0 ? second : first)->authorizedRequest(me)).status, 200);
        }
    };
    takeTurns();
    // The server cannot tell the other copy's token from one whose renewal
    // reply was lost while the renewed tokens are unused, so the second copy
    // may renew with it once; the first is then refused and takes up the
    // stored tokens.
    EXPECT_LE(counting->counts["/v1/auth/refresh"], 2);
    counting->counts.clear();
    takeTurns();
    EXPECT_EQ(counting->counts["/v1/auth/refresh"], 0) << "settled on one set of tokens";
}

TEST_F(AuthServiceLocalBackendTest, ALegacySessionIsExchangedAtStartAndClearedWhenRefused)
{
    startBackend();
    auto service = signedUpAndConfirmed();
    auto document = AuthSessionDocument::fromText(*secure->value(AuthSessionDocument::storageKey), clockNow());
    ASSERT_TRUE(document.has_value());
    document->tokens->refreshToken = "legacy-refresh-token";
    document->tokens->expiresAt = clockNow() + 24h; // far from expiry: refreshed all the same
    secure->write(AuthSessionDocument::storageKey, document->toText());

    counting->counts.clear();
    auto restarted = start();
    EXPECT_EQ(counting->counts["/v1/auth/refresh"], 1);
    EXPECT_EQ(restarted->currentUser(), std::nullopt);
    EXPECT_EQ(secure->value(AuthSessionDocument::storageKey), std::nullopt);
}

TEST_F(AuthServiceLocalBackendTest, AccountOperationsOnTheRealServer)
{
    startBackend();
    auto service = signedUpAndConfirmed();
    EXPECT_EQ(failureText([&] { return service->changePassword("wrong-password", "N3w-secret!!"); }), "Current password is incorrect.");
    await(service->changePassword(riverPassword, "N3w-secret!!"));

    AuthUserProfile renamed = *service->signedInUser();
    renamed.displayName = "River S.";
    const auto generation = service->sessionGeneration();
    await(service->updateProfile(renamed));
    EXPECT_EQ(service->signedInUser()->displayName, "River S.");
    EXPECT_EQ(service->sessionGeneration(), generation);

    EXPECT_EQ(failureText([&] { return service->deleteAccount("delete", "N3w-secret!!"); }), "Type DELETE to confirm account deletion.");
    EXPECT_TRUE(service->isSignedIn());
    await(service->deleteAccount(" DELETE ", "N3w-secret!!"));
    EXPECT_EQ(service->currentUser(), std::nullopt);
    EXPECT_EQ(secure->value(AuthSessionDocument::storageKey), std::nullopt);
}

} // namespace
} // namespace tramelo

/*
 * Drives the account session service through its public operations against a scripted HTTP double,
 * a simulated clock and an in-memory secure store, and checks the texts, tokens, stored document
 * and telemetry that come out. A typical test installs a reply for a path, starts a service or
 * signs one in, runs an operation and compares what the service holds with what the store holds.
 * Races are staged by leaving a request pending, letting a sign-out or another sign-in happen, and
 * then completing the old reply by hand. The scripted handlers, the waiting replies and the store
 * belong to the fixture and outlast a single service, so tests that loop reset what their counts
 * depend on.
 */
#include "app/helpers/sign_in/auth_service.h"

#include "app/core/quit_flush.h"
#include "app/l10n/l10n.h"
#include "app/models/auth_session_document.h"
#include "tests/app/helpers/sign_in/account_test_fixture.h"
#include "tests/app/screens/signed_in_shell/recording_analytics_sink.h"

#include <deque>
#include <functional>
#include <stdexcept>

namespace tramelo
{
namespace
{
using namespace std::chrono_literals;
using testing::ScriptedHttp;
using testing::sessionReply;

// Joins the account fixture's clock, store and telemetry with a scripted HTTP double. Services
// made here share the same store, so a second `start()` within a test behaves like the next launch
// of the program.
class AuthServiceTest : public testing::AccountTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first: assigning `http` afterwards means nothing done there
        // can replace the scripted double.
        AccountTest::SetUp();
        http = scripted;
    }

    std::shared_ptr<AuthService> start(std::string baseUrl = "https://api.example.test/prod")
    {
        // The URL is passed as a callable that owns its own copy of the string, so it stays valid
        // for as long as the service keeps it.
        auto service = AuthService::create(authDependencies([baseUrl] { return baseUrl; }));
        // Creation returns before the stored session has been dealt with, so the scheduler is run
        // until that is over. The check is an EXPECT because the fatal ASSERT form cannot be used
        // in a function that returns a value.
        EXPECT_TRUE(runUntil([&] { return ! service->isInitializing(); }));
        return service;
    }

    // Signed in through the password sign-in with the given reply.
    std::shared_ptr<AuthService> signedIn(Json reply)
    {
        // The sign-in handler stays installed after this call. A test that signs in a second
        // account must therefore replace it, or the second sign-in would get the first account's
        // reply again.
        scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(200, std::move(reply));
        // Starting comes before signing in, so a session left in the store by an earlier round of
        // a loop is restored first and then replaced by this sign-in.
        auto service = start();
        await(service->signInWithEmail("river@example.com", "pw"));
        return service;
    }

    // Kept under its concrete type beside the inherited `http`, because the tests need its
    // handlers, its list of sent requests and its waiting replies.
    std::shared_ptr<ScriptedHttp> scripted = std::make_shared<ScriptedHttp>();
};

TEST(AuthServiceConstruction, EachMissingServiceIsAnErrorNamingIt)
{
    using Dependencies = AuthService::Dependencies;
    // Each entry takes away exactly one service from an otherwise complete set, so the name in the
    // error can be traced to that one gap. Removing `http`, for instance, must give "The account
    // session needs http."
    const std::pair<const char*, std::function<void(Dependencies&)>> missing[] = {
        { "http", [](Dependencies& d) { d.http = nullptr; } },
        { "apiBaseUrl", [](Dependencies& d) { d.apiBaseUrl = nullptr; } },
        { "storage", [](Dependencies& d) { d.storage.reset(); } },
        { "now", [](Dependencies& d) { d.now = nullptr; } },
        { "telemetry", [](Dependencies& d) { d.telemetry = nullptr; } },
        { "socialSignIn", [](Dependencies& d) { d.socialSignIn = nullptr; } },
    };
    for (const auto& [name, remove] : missing)
    {
        // A fresh set is built in each round, since the previous one was moved from and had a
        // service removed.
        auto dependencies = testing::authTestDoubles();
        remove(dependencies);
        try
        {
            AuthService::create(std::move(dependencies));
            // Reached only when `create` did not throw. The failure is not fatal, so the remaining
            // entries are still tried.
            ADD_FAILURE() << "created without " << name;
        }
        catch (const std::invalid_argument& error)
        {
            EXPECT_EQ(error.what(), "The account session needs " + std::string(name) + ".");
        }
    }
}

TEST(AuthServiceRules, NamesFromEmailAndSessionIdentities)
{
    const std::pair<const char*, const char*> names[] = {
        { "river.stone@example.com", "River Stone" }, { "  __a-b..c@x.y", "A B C" }, { "@example.com", "Tramelo User" },
        { "._-@example.com", "Tramelo User" },         { "élan_vital@x.y", "Élan Vital" }, { "mixedCase@x.y", "MixedCase" },
    };
    for (const auto& [email, name] : names)
        EXPECT_EQ(AuthService::nameFromEmail(email), name) << email;

    // The identity is the trimmed refresh token up to its second underscore, so "rt_s1_a_b" and
    // "rt_s1_secret" both belong to "rt_s1". A token whose id part is empty, or one without the
    // "rt_" form, is its own identity as a whole.
    const std::pair<const char*, const char*> identities[] = {
        { " rt_s1_secret ", "rt_s1" }, { "rt_s1_a_b", "rt_s1" }, { "rt__secret", "rt__secret" }, { "legacy-token", "legacy-token" }, { "", "" },
    };
    for (const auto& [refresh, identity] : identities)
        EXPECT_EQ(AuthService::sessionIdentity(CognitoTokens { "a", "i", refresh, {} }), identity) << refresh;
    // Having no tokens gives the same empty identity as having an empty refresh token.
    EXPECT_EQ(AuthService::sessionIdentity(std::nullopt), "");
}

TEST(AuthServiceRules, FriendlyMessagesByCode)
{
    // A known code decides the text alone, which is why its message here is a mere "x". The
    // server's message counts just for an unknown code, trimmed, and a blank one gives way to the
    // general text.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "NotAuthorizedException", "x", "Incorrect email or password." },
        { "EMAIL_CONFIRMATION_REQUIRED", "x", "Please verify your email first." },
        { "SOCIAL_REAUTH_MISMATCH", "x", "That re-authentication did not match your Tramelo account. Please try again." },
        { "INVALID_RESET_CODE", "x", "Invalid or expired verification code." },
        { "SESSION_EXPIRED", "x", "Session expired. Please sign in again." },
        { "TooManyRequestsException", "x", "Too many attempts. Please try again shortly." },
        { "NetworkError", "x", "Network error. Please check your connection and try again." },
        { "SomethingNew", "  The server's own words.  ", "The server's own words." },
        { "SomethingNew", "   ", "Authentication failed. Please try again." },
    };
    for (const auto& [code, message, expected] : cases)
        EXPECT_EQ(AuthService::friendlyErrorMessage(CognitoApiException(code, message)), expected) << code;
}

// The local backend's own refusals become texts the tables translate.
TEST(AuthServiceRules, BackendCodesBecomeTranslatedTexts)
{
    const std::pair<const char*, const char*> cases[] = {
        { "AUTH_METHOD_CONFLICT", "This email already uses another sign-in method." },
        { "INVALID_GRANT", "Social sign-in failed. Please try again." },
        { "InvalidPasswordException", "Password does not meet the requirements." },
        { "INVALID_FEEDBACK", "The feedback could not be read." },
        { "TooManyRequestsException", "Too many attempts. Please try again shortly." },
        { "CONSENT_REQUIRED", "Please agree to the Terms of Service and Privacy Policy." },
    };
    for (const auto& [code, serverText] : cases)
    {
        // The wording passed in matches none of the expected texts, so a match proves that the
        // code was what chose the text.
        const auto text = AuthService::friendlyErrorMessage(CognitoApiException(code, "unexpected wording"));
        EXPECT_EQ(text, serverText) << code;
        // A result equal to the input would mean the language has no entry for this text.
        // Rewording a message in the service without updating the tables therefore fails here.
        for (const char* language : { "ko", "ja" })
            EXPECT_NE(L10n::translate(L10nContext { Locale::parse(language), nullptr }, text), text) << code << " " << language;
    }
}

TEST_F(AuthServiceTest, ChecksRefuseBeforeAnyRequest)
{
    auto service = start();
    // The operations are wrapped in callables so that none starts before its turn in the loop.
    // Arguments other than the one under test are acceptable: "aA1!" has all four kinds of
    // character and fails on length alone, and "Aa1!aaaa" passes the password rules, so the
    // missing account is what gets reported.
    const std::pair<std::function<async::Task<>()>, std::string> cases[] = {
        { [&] { return service->signInWithEmail("  @  ", "pw"); }, "Please enter both email/username and password." },
        { [&] { return service->signInWithEmail("river", ""); }, "Please enter both email/username and password." },
        { [&] { return service->registerWithEmail("", "  ", "", "", "en", "", "Aa1!aaaa"); }, "Please enter email and password." },
        { [&] { return service->confirmEmailSignUp(" ", "a@b.c", ""); }, "Please provide both email and verification code." },
        { [&] { return service->resendSignUpCode(" ", "en"); }, "Please enter your email address." },
        { [&] { return service->confirmPasswordReset("123456", "a@b.c", "aA1!"); },
          "Password must be at least 8 characters." },
        { [&] { return service->changePassword("old", "Aa1!aaaa"); }, "No active account." },
        { [&] { return service->resendEmailVerification("en"); }, "No active account." },
    };
    for (const auto& [operation, expected] : cases)
        EXPECT_EQ(failureOf(operation()), expected);
    // Checked after all the cases: a refusal must come from the local checks, and it must also
    // release the busy state, or the next operation would find the service occupied.
    EXPECT_TRUE(scripted->sent.empty());
    EXPECT_FALSE(service->isBusy());
}

TEST_F(AuthServiceTest, WeakPasswordListsEveryUnmetRuleOnePerLine)
{
    auto service = start();
    // "abc" is too short and also lacks a capital, a digit and a symbol, so more than one rule is
    // reported. The line break in the message is the sign of that.
    const auto message = failureOf(service->confirmPasswordReset("123456", "a@b.c", "abc"));
    EXPECT_NE(message.find('\n'), std::string::npos);
    EXPECT_NE(message.find("8 characters"), std::string::npos);
    EXPECT_TRUE(scripted->sent.empty());
}

TEST_F(AuthServiceTest, SignInSendsTheNormalisedIdentifierAndThePasswordAsTyped)
{
    // A username loses its surrounding blanks and leading @ but keeps its case, while an email
    // address is lower-cased. The password is never trimmed: three blanks are a password to send,
    // unlike the empty string, which is refused before any request.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "  @River.Stone ", "   ", "River.Stone" },
        { " River@Example.COM ", "p w", "river@example.com" },
    };
    // Refusing both attempts lets them run on one service, as neither leaves a session behind for
    // the next.
    scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(401, { { "code", "INVALID_CREDENTIALS" } });
    auto service = start();
    for (const auto& [typed, password, sent] : cases)
    {
        EXPECT_EQ(failureOf(service->signInWithEmail(typed, password)), "Incorrect email, username, or password.");
        const auto body = Json::parse(*scripted->sent.back().body);
        EXPECT_EQ(body["identifier"], sent);
        EXPECT_EQ(body["password"], password);
    }
}

TEST_F(AuthServiceTest, SignInRepliesThatCannotBeUsed)
{
    // Three kinds of reply are covered: a 2xx whose body has the wrong shape, a 2xx whose tokens
    // are missing or already past their expiry (a lifetime of -10 seconds), and errors. For errors
    // a known code wins over the server's words, an unknown code shows them trimmed, and an empty
    // body leaves the status number in the text.
    const std::tuple<const char*, int, std::string, std::string> cases[] = {
        { "2xx list", 200, "[1]", "Sign-in response shape is invalid." },
        { "2xx not JSON", 200, "<html>", "Sign-in response shape is invalid." },
        { "expired tokens", 200, sessionReply("a", "i", "rt_s_x", -10).dump(), "Sign-in response is incomplete." },
        { "no id token", 200, sessionReply("a", "", "rt_s_x").dump(), "Sign-in response is incomplete." },
        { "500 without body", 500, "", "Sign-in failed (500). Please try again." },
        { "flow off", 403, R"({"code":"AUTH_FLOW_NOT_ENABLED","error":"x"})", "Authentication is not configured correctly yet. Please try again later." },
        { "server words", 400, R"({"code":"ODD","error":" Odd. "})", "Odd." },
    };
    auto service = start();
    for (const auto& [what, status, body, expected] : cases)
    {
        // Bodies go in as raw text because some of them are not JSON at all.
        scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::replyText(status, body);
        EXPECT_EQ(failureOf(service->signInWithEmail("river@example.com", "pw")), expected) << what;
        EXPECT_EQ(service->currentUser(), std::nullopt) << what;
    }
    // Looked at once at the end, since a document stored by any one of the replies would still be
    // there.
    EXPECT_EQ(secure->value(AuthSessionDocument::storageKey), std::nullopt);
}

TEST_F(AuthServiceTest, RefusedBaseUrlsFailBeforeAnyTraffic)
{
    // Plain http is refused even for localhost, so a local server gets no exception. The refusal
    // appears when an operation is tried; starting the service with such an address still
    // completes.
    for (const auto* url : { "http://api.example.test", "http://localhost:8080", "ftp://127.0.0.1" })
    {
        auto service = start(url);
        EXPECT_EQ(failureOf(service->signInWithEmail("river@example.com", "pw")),
                  "The sign-in server address must use https. Please check the app's server setting.")
            << url;
    }
    // A blank address counts as no setting at all and has its own text, different from the one for
    // an address with the wrong scheme.
    auto unconfigured = start("  ");
    EXPECT_EQ(failureOf(unconfigured->signInWithEmail("river@example.com", "pw")), "APP_API_BASE_URL is not configured for authentication.");
    EXPECT_TRUE(scripted->sent.empty());
}

TEST_F(AuthServiceTest, TwoTimeOutsSayTheConnectionIsSlowAndOneIsRetried)
{
    // A pending handler never answers by itself, so only the service's own time limit can end an
    // attempt.
    scripted->handlers["/v1/auth/sign-in"] = scripted->pending();
    auto service = start();
    const auto started = scheduler.now();
    EXPECT_EQ(failureOf(service->signInWithEmail("river@example.com", "pw")), "Connection is slow right now. Please try again in a moment.");
    // The time is the scheduler's, so it can be compared exactly: 40350 ms is two waits of 20 s
    // and a pause of 350 ms between them. Changing the limit, the pause or the number of attempts
    // changes this figure.
    EXPECT_EQ(scheduler.now() - started, 40350ms);
    EXPECT_EQ(scripted->count("/v1/auth/sign-in"), 2);

    // A first attempt that times out and a second that answers sign the user in.
    int attempts = 0;
    auto pendingOnce = scripted->pending();
    // The first call is left waiting and the second is answered. `attempts` is captured by
    // reference, which holds because the handler is last called inside this test, while
    // `pendingOnce` is copied into it.
    scripted->handlers["/v1/auth/sign-in"] = [&, pendingOnce](const HttpRequest& request) {
        return ++attempts == 1 ? pendingOnce(request) : ScriptedHttp::reply(200, sessionReply("a", "i", "rt_s_x"))(request);
    };
    await(service->signInWithEmail("river@example.com", "pw"));
    EXPECT_TRUE(service->isSignedIn());
    EXPECT_TRUE(telemetry->saw(R"(track user_logged_in {"login_method":"email"})"));
}

// The telemetry the application runs with: the account events reach product
// analytics through the door every other event takes.
TEST_F(AuthServiceTest, TheApplicationsTelemetrySendsAccountEventsToAnalytics)
{
    // Has to be in scope before the service does anything, so that no event can slip past it.
    testing::ScopedAnalyticsRecording recorded;
    scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(200, sessionReply("A", "B", "rt_s_1"));
    scripted->handlers["/v1/auth/sign-out"] = ScriptedHttp::reply(200, Json::object());
    auto dependencies = authDependencies([] { return std::string("https://api.example.test/prod"); });
    // The recording telemetry of the fixture is swapped for the application's class, which is why
    // this test builds its service itself and does not call `start()`.
    dependencies.telemetry = std::make_shared<AccountTelemetry>();
    auto service = AuthService::create(std::move(dependencies));
    ASSERT_TRUE(runUntil([&] { return ! service->isInitializing(); }));

    await(service->signInWithEmail("river@example.com", "pw"));
    await(service->signOut());
    // The whole list is compared, so an extra event, a missing one or a changed order fails as
    // well as a wrong property.
    const std::vector<std::pair<std::string, Json>> expected {
        { "user_logged_in", Json { { "login_method", "email" } } },
        { "user_logged_out", Json::object() },
    };
    EXPECT_EQ(recorded->events, expected);
}

TEST_F(AuthServiceTest, NetworkFailuresTwiceSayNetworkError)
{
    auto service = start();
    EXPECT_EQ(failureOf(service->signInWithEmail("river@example.com", "pw")), "Network error. Please check your connection and try again.");
    // With no handler for the path the request fails as a network error at once. It is sent a
    // second time, as after a time-out, but the final text differs from the one for a slow
    // connection.
    EXPECT_EQ(scripted->count("/v1/auth/sign-in"), 2);
}

TEST_F(AuthServiceTest, AnUnverifiedEmailAccountIsNotSignedInWhateverItsTokens)
{
    // The last argument marks the address as unverified; the tokens themselves are good for an
    // hour. `currentUser()` still reports the account, so that it can be asked for its code, while
    // `signedInUser()` leaves it out.
    auto service = signedIn(sessionReply("a", "i", "rt_s_x", 3600, false));
    EXPECT_EQ(service->signedInUser(), std::nullopt);
    ASSERT_TRUE(service->currentUser().has_value());
    EXPECT_EQ(service->currentUser()->email, "river@example.com");
    EXPECT_EQ(service->currentUser()->displayName, "River");
}

TEST_F(AuthServiceTest, AuthorizedRequestTriesEachCandidateThenFreshOnesAndGivesTheLast401)
{
    scripted->handlers["/v1/auth/refresh"] = ScriptedHttp::reply(200, sessionReply("C", "D", "rt_s_2"));
    auto service = signedIn(sessionReply("A", "B", "rt_s_1"));
    std::vector<std::string> tried;
    int status = 401;
    AuthService::BearerRequest request = [&](std::string token) {
        tried.push_back(token);
        // Each reply carries its own number as the body, so the body of the final response tells
        // which attempt it came from.
        return async::Task<HttpResponse>::completed(HttpResponse { tried.size() == 4 ? status : 401, std::to_string(tried.size()), {} });
    };
    const auto response = await(service->authorizedRequest(request));
    // The access token is tried before the ID token, then one refresh brings a new pair and both
    // of those are tried in the same order. After the fourth refusal the 401 is handed back to the
    // caller, and no further refresh follows.
    EXPECT_EQ(tried, (std::vector<std::string> { "A", "B", "C", "D" }));
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(response.body, "4");

    // Equal access and ID tokens make one candidate.
    scripted->handlers["/v1/auth/refresh"] = ScriptedHttp::reply(200, sessionReply("E", "E", "rt_s_3"));
    EXPECT_EQ(await(service->getRequestTokenCandidates(true)), std::vector<std::string> { "E" });

    // Throws straight from the call and not through a task. The error must reach the caller
    // unchanged, neither taken for a refused token nor followed by another attempt.
    auto failing = [](std::string) -> async::Task<HttpResponse> { throw std::runtime_error("broken request"); };
    tried.clear();
    // The wrapper drops the response, as `failureOf` is given a task without a result. The lambda
    // is a temporary and its captures are references, so the coroutine has to finish within this
    // one expression, which it does because `failureOf` returns the finished text.
    EXPECT_EQ(failureOf([&]() -> async::Task<> { co_await service->authorizedRequest(failing); }()), "broken request");
}

// A request of one account refused after that account signed out and
// another signed in is not sent again with the other account's tokens.
TEST_F(AuthServiceTest, ARequestRefusedAfterAnotherAccountSignedInIsNotSentWithThatAccountsTokens)
{
    auto service = signedIn(sessionReply("A", "B", "rt_s1_a"));
    scripted->handlers["/v1/auth/sign-out"] = ScriptedHttp::reply(204, Json::object());
    // A refresh would succeed if one were made, so a wrong renewal shows up in the count and in
    // the tokens tried and is not hidden behind a network error.
    scripted->handlers["/v1/auth/refresh"] = ScriptedHttp::reply(200, sessionReply("E", "F", "rt_s2_b", 3600, true, "u-2"));
    std::vector<std::string> tried;
    // A deque does not move its elements when more are added at the end, so the first completer
    // stays in place while the second is created.
    std::deque<async::Completer<HttpResponse>> answers;
    // A's two tokens wait for their answers; any later send is accepted.
    AuthService::BearerRequest request = [&](std::string token) {
        tried.push_back(token);
        // A third send is answered with 200, so if the request did go out under the other account,
        // the status at the end would be 200 and not the expected 401.
        if (tried.size() > 2)
            return async::Task<HttpResponse>::completed(HttpResponse { 200, "sent as another account", {} });
        answers.emplace_back("reply");
        return answers.back().task();
    };
    const auto response = service->authorizedRequest(request);
    // The first token must be in flight before the sign-out begins; otherwise the request would
    // not belong to the old account at all.
    ASSERT_TRUE(runUntil([&] { return answers.size() == 1; }));
    await(service->signOut());
    scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(200, sessionReply("C", "D", "rt_s2_a", 3600, true, "u-2"));
    await(service->signInWithEmail("stone@example.com", "pw"));

    answers.front().complete(HttpResponse { 401, "revoked", {} });
    // The old request may still use up its own second token, "B", which was among its candidates
    // from the start. What it may not do is refresh, because the session held by now is somebody
    // else's.
    ASSERT_TRUE(runUntil([&] { return answers.size() == 2; }));
    answers.back().complete(HttpResponse { 401, "revoked", {} });
    EXPECT_EQ(await(response).status, 401);
    EXPECT_EQ(tried, (std::vector<std::string> { "A", "B" }));
    EXPECT_EQ(scripted->count("/v1/auth/refresh"), 0);
}

// A forced refresh that another account's sign-in overtook hands out none of
// that account's tokens.
TEST_F(AuthServiceTest, AForcedRefreshOvertakenByAnotherAccountsSignInHandsOutNoTokenOfIt)
{
    using Handout = std::function<async::Task<std::vector<std::string>>(AuthService&)>;
    // Both ways of forcing a refresh are brought to one result type, a list of tokens, so the same
    // race can be run on each.
    const std::pair<const char*, Handout> cases[] = {
        { "refreshIdTokenOrNull",
          [](AuthService& s) -> async::Task<std::vector<std::string>> {
              const auto token = co_await s.refreshIdTokenOrNull();
              co_return token.has_value() ? std::vector<std::string> { *token } : std::vector<std::string>();
          } },
        { "getRequestTokenCandidates", [](AuthService& s) { return s.getRequestTokenCandidates(true); } },
    };
    for (const auto& [what, handout] : cases)
    {
        // Replies left from the earlier round would upset the count below and make `front()` pick
        // the wrong request.
        scripted->waiting.clear();
        auto service = signedIn(sessionReply("A", "B", "rt_s1_a"));
        scripted->handlers["/v1/auth/refresh"] = scripted->pending();
        scripted->handlers["/v1/auth/sign-out"] = ScriptedHttp::reply(204, Json::object());
        const auto handed = handout(*service);
        // The refresh has to be waiting at the backend before the account changes, as this is the
        // overlap under test.
        ASSERT_TRUE(runUntil([&] { return scripted->waiting.size() == 1; })) << what;
        await(service->signOut());
        scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(200, sessionReply("C", "D", "rt_s2_a", 3600, true, "u-2"));
        await(service->signInWithEmail("stone@example.com", "pw"));

        // The late reply belongs to the first account's session. Its caller may get nothing, or
        // tokens of its own account, but neither "C" nor "D", and the second account must remain
        // the one signed in.
        scripted->waiting.front().complete(HttpResponse { 200, sessionReply("E", "F", "rt_s1_b").dump(), {} });
        const auto tokens = await(handed);
        EXPECT_TRUE(std::none_of(tokens.begin(), tokens.end(), [](const std::string& t) { return t == "C" || t == "D"; })) << what;
        EXPECT_EQ(service->signedInUserId(), "u-2") << what;
    }
}

TEST_F(AuthServiceTest, RefreshKeepsTheGenerationWithinOneBackendSessionAndRaisesItForAnother)
{
    auto service = signedIn(sessionReply("A", "B", "rt_s1_a"));
    // The order of the cases matters, since each refresh token becomes the held one for the next:
    // s1 to s1 is no change, s1 to s2 is one, s2 to the legacy token is another. The access and ID
    // tokens stay the same throughout, so the refresh token alone decides.
    const std::tuple<const char*, const char*, int> cases[] = {
        { "rt_s1_b", "same session", 0 },
        { "rt_s2_c", "another session", 1 },
        { "legacy", "a legacy token", 1 },
    };
    for (const auto& [refresh, what, rise] : cases)
    {
        scripted->handlers["/v1/auth/refresh"] = ScriptedHttp::reply(200, sessionReply("A", "B", refresh));
        const auto before = service->sessionGeneration();
        EXPECT_TRUE(await(service->refreshIdTokenOrNull()).has_value()) << what;
        EXPECT_EQ(service->sessionGeneration() - before, rise) << what;
    }
}

TEST_F(AuthServiceTest, ARefreshReplyArrivingAfterSignOutIsDropped)
{
    auto service = signedIn(sessionReply("A", "B", "rt_s1_a"));
    scripted->handlers["/v1/auth/refresh"] = scripted->pending();
    scripted->handlers["/v1/auth/sign-out"] = ScriptedHttp::reply(204, Json::object());
    const auto forced = service->refreshIdTokenOrNull();
    // Lets the forced refresh reach the backend, so that the sign-out finds it under way.
    settle();
    await(service->signOut());
    ASSERT_EQ(scripted->waiting.size(), 1u);
    scripted->waiting.front().complete(HttpResponse { 200, sessionReply("C", "D", "rt_s1_b").dump(), {} });
    // The caller waiting on the refresh gets no token even though the backend supplied good ones,
    // and neither the session in memory nor the stored document comes back.
    EXPECT_EQ(await(forced), std::nullopt);
    EXPECT_EQ(service->currentUser(), std::nullopt);
    EXPECT_EQ(secure->value(AuthSessionDocument::storageKey), std::nullopt);
}

// A renewal answered 2xx without the tokens it renews (a reply with no body,
// a portal's page, tokens left out or already expired) has renewed nothing:
// the held session and its stored copy stay, and its tokens serve while
// they last.
TEST_F(AuthServiceTest, ARenewalReplyWithoutUsableTokensKeepsTheHeldSession)
{
    const std::pair<const char*, std::string> replies[] = {
        { "no body", "" },
        { "an empty object", "{}" },
        { "a portal's page", R"({"status":"ok","redirect":"/login"})" },
        { "the user without tokens", R"({"user":{"user_id":"u-1","email":"river@example.com","email_verified":true}})" },
        { "blank tokens", sessionReply(" ", "", "rt_s_2").dump() },
        { "expired tokens", sessionReply("C", "D", "rt_s_2", -10).dump() },
    };
    for (const auto& [what, body] : replies)
    {
        // A lifetime of 100 seconds is short enough to call for renewal yet not over, so a plain
        // request for a token attempts a refresh and can still fall back on the held pair.
        auto service = signedIn(sessionReply("A", "B", "rt_s_1", 100));
        const auto stored = secure->value(AuthSessionDocument::storageKey);
        scripted->handlers["/v1/auth/refresh"] = ScriptedHttp::replyText(200, body);
        EXPECT_EQ(await(service->getIdTokenOrNull()), "B") << what;
        EXPECT_EQ(await(service->getRequestTokenCandidates()), (std::vector<std::string> { "A", "B" })) << what;
        // A forced refresh reports that nothing was renewed, where the unforced calls above go on
        // serving "A" and "B". A caller forcing a refresh usually had its token refused, so the
        // old one is no answer to it.
        EXPECT_EQ(await(service->refreshIdTokenOrNull()), std::nullopt) << what;
        ASSERT_TRUE(service->signedInUser().has_value()) << what;
        EXPECT_EQ(service->signedInUser()->userId, "u-1") << what;
        // Compared as complete text: the failed renewal must not even rewrite the document.
        EXPECT_EQ(secure->value(AuthSessionDocument::storageKey), stored) << what;
    }
}

// A renewal is usable whichever form its expiry takes: a lifetime in seconds,
// a date, both, or none (the default lifetime).
TEST_F(AuthServiceTest, ARenewalIsAdoptedWhicheverFormItsExpiryTakes)
{
    using namespace std::chrono_literals;
    // Taken from the fixture's clock, the one the service reads, so the date lies an hour ahead in
    // simulated time whatever the real time is.
    const auto inAnHour = authIso8601Utc(clockNow() + 1h);
    const std::pair<const char*, Json> expiries[] = {
        { "seconds", { { "expires_in", 3600 } } },
        { "seconds as text", { { "expires_in", "3600" } } },
        { "a date", { { "expires_at_utc", inAnHour } } },
        { "a date, camel case", { { "expiresAtUtc", inAnHour } } },
        { "a date and seconds", { { "expires_at_utc", inAnHour }, { "expires_in", 3600 } } },
        { "neither", Json::object() },
    };
    for (const auto& [what, expiry] : expiries)
    {
        auto service = signedIn(sessionReply("A", "B", "rt_s_1", 100));
        auto reply = sessionReply("C", "D", "rt_s_2");
        // The lifetime that the helper puts in is removed before the case's own fields are merged,
        // so the "neither" case really has no expiry and a date stands alone where it should.
        reply["tokens"].erase("expires_in");
        reply["tokens"].update(expiry);
        scripted->handlers["/v1/auth/refresh"] = ScriptedHttp::reply(200, reply);
        EXPECT_EQ(await(service->refreshIdTokenOrNull()), "D") << what;
        // An unforced call now gives the new pair, which shows that the expiry was understood as
        // well as the tokens accepted.
        EXPECT_EQ(await(service->getRequestTokenCandidates()), (std::vector<std::string> { "C", "D" })) << what;
    }
}

TEST_F(AuthServiceTest, SignOutWithTheBackendUnreachableStillClearsEverything)
{
    // The short lifetime means a refresh is due too, so both the renewal and the sign-out request
    // can fail here without stopping the local clearing.
    auto service = signedIn(sessionReply("A", "B", "rt_s1_a", 100));
    ASSERT_TRUE(secure->value(AuthSessionDocument::storageKey).has_value());
    scripted->handlers.clear(); // every request now fails as a network error
    // Drops the sign-in's entries, leaving just those of the sign-out for the exact comparison
    // below.
    telemetry->calls.clear();
    const auto generation = service->sessionGeneration();
    await(service->signOut());
    EXPECT_EQ(service->currentUser(), std::nullopt);
    EXPECT_EQ(secure->value(AuthSessionDocument::storageKey), std::nullopt);
    // The order is part of the rule: the event is tracked before the reset, while the analytics
    // identity is still that of the user who signed out.
    EXPECT_EQ(telemetry->calls, (std::vector<std::string> { "track user_logged_out", "reset", "crash clear" }));
    // A sign-out raises the generation at least twice, against the single rise of a refresh into
    // another backend session. Work begun before it, or during it, can then tell that its session
    // is gone.
    EXPECT_GE(service->sessionGeneration(), generation + 2);
    EXPECT_FALSE(service->isBusy());
}

TEST_F(AuthServiceTest, AQuitWhileTheSignOutWaitsOnTheBackendLeavesNoSessionToRestore)
{
    // Tokens due for renewal: the sign-out refreshes them before it asks the backend.
    for (const bool refreshWaits : { true, false })
    {
        const auto what = refreshWaits ? "quit during the refresh before the sign-out" : "quit during the sign-out request";
        scripted->waiting.clear();
        auto service = signedIn(sessionReply("A", "B", "rt_s1_a", 100));
        // In the first round the refresh hangs and the sign-out request has not been sent; in the
        // second the refresh is answered at once and the sign-out request hangs. Either way
        // exactly one request is waiting when the quit comes.
        scripted->handlers["/v1/auth/refresh"] = refreshWaits ? scripted->pending()
                                                              : ScriptedHttp::reply(200, sessionReply("C", "D", "rt_s1_a"));
        scripted->handlers["/v1/auth/sign-out"] = scripted->pending();
        const auto signingOut = service->signOut();
        ASSERT_TRUE(runUntil([&] { return scripted->waiting.size() == 1; })) << what;

        // The flush has to report success while the backend is still silent, so removing the
        // stored session cannot depend on the reply.
        EXPECT_TRUE(await(QuitFlush::shared().flushAll(5s))) << what;
        EXPECT_EQ(secure->value(AuthSessionDocument::storageKey), std::nullopt) << what;

        if (refreshWaits)
        {
            // The renewed tokens arrive before the program has ended: they are not stored again.
            scripted->waiting.front().complete(HttpResponse { 200, sessionReply("C", "D", "rt_s1_a").dump(), {} });
            // Once the refresh is answered, the sign-out goes on to its own request, which becomes
            // the second one waiting.
            ASSERT_TRUE(runUntil([&] { return scripted->waiting.size() == 2; })) << what;
            EXPECT_EQ(secure->value(AuthSessionDocument::storageKey), std::nullopt) << what;
        }
        // The last waiting reply is the sign-out request in both rounds: the second of two when
        // the refresh waited, the sole one otherwise.
        scripted->waiting.back().complete(HttpResponse { 204, "{}", {} });
        await(signingOut);
        EXPECT_EQ(service->currentUser(), std::nullopt) << what;
        EXPECT_EQ(secure->value(AuthSessionDocument::storageKey), std::nullopt) << what;
        // The flush registry is shared by the whole process, so an entry left behind would be run
        // by a later quit, here and in other tests.
        EXPECT_TRUE(QuitFlush::shared().empty()) << what;
    }
}

TEST_F(AuthServiceTest, ASignOutWhoseSecureDeleteFailsStaysSignedOutAtTheNextStarts)
{
    // Tokens due for renewal: a restored session would refresh them at start.
    auto service = signedIn(sessionReply("A", "B", "rt_s1_a", 100));
    scripted->handlers["/v1/auth/sign-out"] = ScriptedHttp::reply(204, Json::object());
    secure->refusesDeletes = true;
    await(service->signOut());
    EXPECT_EQ(service->currentUser(), std::nullopt);
    // Confirms the set-up: the document really did survive the sign-out, so the starts below have
    // something they could wrongly restore.
    ASSERT_TRUE(secure->value(AuthSessionDocument::storageKey).has_value());

    scripted->handlers["/v1/auth/refresh"] = ScriptedHttp::reply(200, sessionReply("C", "D", "rt_s1_b"));
    // The sign-out may have tried a refresh of its own, as the tokens were due, so the later count
    // is compared with this one and not with zero.
    const auto refreshesBefore = scripted->count("/v1/auth/refresh");
    // The first start cannot delete the leftover document either and must still not restore it.
    // The next one, with deletes working again, also removes it from the store.
    EXPECT_EQ(start()->currentUser(), std::nullopt) << "keyring still locked";
    secure->refusesDeletes = false;
    EXPECT_EQ(start()->currentUser(), std::nullopt) << "keyring unlocked";
    EXPECT_EQ(secure->value(AuthSessionDocument::storageKey), std::nullopt);
    EXPECT_EQ(scripted->count("/v1/auth/refresh"), refreshesBefore) << "the signed-out tokens are never used again";
}

TEST_F(AuthServiceTest, LegacySessionThatCannotBeExchangedInFiveSecondsStartsSignedOut)
{
    AuthSessionDocument stored;
    stored.user.userId = "u-1";
    stored.user.email = "river@example.com";
    stored.user.emailVerified = true;
    // The access and ID tokens last another hour, so expiry is not what forces the exchange; the
    // refresh token's legacy form is. The document is written directly because it has to be there
    // before the service starts.
    stored.tokens = CognitoTokens { "A", "B", "legacy-refresh", clockNow() + 1h };
    secure->write(AuthSessionDocument::storageKey, stored.toText());
    scripted->handlers["/v1/auth/refresh"] = scripted->pending();

    const auto started = scheduler.now();
    auto service = start();
    // Start-up gives the exchange exactly five seconds of simulated time and then goes on signed
    // out, so a silent backend cannot hold the program at its start.
    EXPECT_EQ(scheduler.now() - started, 5000ms);
    EXPECT_EQ(service->currentUser(), std::nullopt);
    EXPECT_EQ(secure->value(AuthSessionDocument::storageKey), std::nullopt);

    // The late reply finds nothing to adopt.
    scripted->waiting.front().complete(HttpResponse { 200, sessionReply("C", "D", "rt_s1_b").dump(), {} });
    settle();
    EXPECT_EQ(service->currentUser(), std::nullopt);
}

TEST_F(AuthServiceTest, StoredDocumentsThatCannotBeReadStartSignedOutAndStayStored)
{
    // The texts fail at different depths: not JSON, JSON of the wrong type, a user that is no
    // object, and tokens that are no object. Unlike the legacy session that ran out of time, a
    // document that cannot be read is left in the store just as it was.
    for (const auto* text : { "not json", "[]", R"({"user":"x"})", R"({"user":{"userId":"u"},"tokens":[1]})" })
    {
        secure->write(AuthSessionDocument::storageKey, text);
        auto service = start();
        EXPECT_EQ(service->currentUser(), std::nullopt) << text;
        EXPECT_EQ(secure->value(AuthSessionDocument::storageKey), text);
    }
}

TEST_F(AuthServiceTest, AccountOperationsThatNeedNoRequestOrKeepTheSession)
{
    auto kakaoReply = sessionReply("A", "B", "rt_s1_a");
    kakaoReply["user"]["provider"] = "kakao";
    auto kakao = signedIn(kakaoReply);
    // Counted after the sign-in, so that the two operations below can be shown to send nothing.
    const auto before = scripted->sent.size();
    // The new password is acceptable, which leaves the account's provider as the reason for the
    // refusal. The provider id "kakao" appears in the text under its display name, "KakaoTalk".
    EXPECT_EQ(failureOf(kakao->changePassword("old", "Aa1!aaaa")),
              "This account uses KakaoTalk sign-in. Password login is not available for it yet.");
    // A verified account has nothing to re-send.
    await(kakao->resendEmailVerification("en"));
    EXPECT_EQ(scripted->sent.size(), before);

    scripted->handlers["/v1/users/me"] = ScriptedHttp::reply(403, { { "code", "SOCIAL_REAUTH_MISMATCH" }, { "error", "mismatch" } });
    const auto generation = kakao->sessionGeneration();
    // A refused deletion must leave the account signed in and the generation unchanged, so other
    // work in progress for this session is not thrown away.
    EXPECT_EQ(failureOf(kakao->deleteAccount("DELETE", "", { { "provider", "kakao" } })),
              "That re-authentication did not match your Tramelo account. Please try again.");
    EXPECT_TRUE(kakao->isSignedIn());
    EXPECT_EQ(kakao->sessionGeneration(), generation);
    EXPECT_EQ(Json::parse(*scripted->sent.back().body)["social_reauth"]["provider"], "kakao");
}

// A profile or confirmation reply that names no user (no body, a portal's
// page) is not stored over the profile held: the operation fails and the
// session, signed in or awaiting its code, stays as it was.
TEST_F(AuthServiceTest, RepliesNamingNoUserLeaveTheHeldProfile)
{
    // A blank user id counts as none, both at the top level and inside `user`. All the replies
    // have status 200, so the status alone must not be taken as success.
    const std::pair<const char*, std::string> replies[] = {
        { "no body", "" },
        { "a portal's page", R"({"status":"ok","redirect":"/login"})" },
        { "a blank user id", R"({"user_id":" ","user":{"user_id":" ","email":"river@example.com"}})" },
    };
    for (const auto& [what, body] : replies)
    {
        auto service = signedIn(sessionReply("A", "B", "rt_s1_a"));
        const auto stored = secure->value(AuthSessionDocument::storageKey);
        scripted->handlers["/v1/users/me"] = ScriptedHttp::replyText(200, body);
        // A copy is edited and handed back, so the held profile changes only if the service
        // accepts the reply.
        auto renamed = *service->signedInUser();
        renamed.displayName = "River S.";
        EXPECT_EQ(failureOf(service->updateProfile(renamed)), "Profile response is incomplete.") << what;
        ASSERT_TRUE(service->signedInUser().has_value()) << what;
        EXPECT_EQ(service->signedInUser()->userId, "u-1") << what;
        EXPECT_EQ(secure->value(AuthSessionDocument::storageKey), stored) << what;

        // A sign-up reply with an email but neither a user id nor tokens is normal for an account
        // that still awaits its code. The exception is the expected outcome, and the pending
        // account now takes the place of the signed-in one, in memory and in the store.
        scripted->handlers["/v1/auth/sign-up"] = ScriptedHttp::reply(200, { { "user", { { "email", "stone@example.com" } } } });
        EXPECT_THROW(await(service->registerWithEmail("2000-01-01", "stone@example.com", "Stone", "River", "en", "River", "Aa1!aaaa")),
                     AuthEmailConfirmationRequiredException);
        // Taken after the registration, so the failed confirmation is compared with the pending
        // account and not with the session before it.
        const auto pending = secure->value(AuthSessionDocument::storageKey);
        scripted->handlers["/v1/auth/confirm-sign-up"] = ScriptedHttp::replyText(200, body);
        EXPECT_EQ(failureOf(service->confirmEmailSignUp("123456", "stone@example.com", "Aa1!aaaa")), "Confirmation response is incomplete.")
            << what;
        ASSERT_TRUE(service->currentUser().has_value()) << what;
        EXPECT_EQ(service->currentUser()->email, "stone@example.com") << what;
        EXPECT_EQ(secure->value(AuthSessionDocument::storageKey), pending) << what;
    }
}

TEST_F(AuthServiceTest, ADisplayNameReplyAfterSignOutBringsNothingBack)
{
    auto service = signedIn(sessionReply("A", "B", "rt_s1_a"));
    scripted->handlers["/v1/users/me"] = scripted->pending();
    scripted->handlers["/v1/auth/sign-out"] = ScriptedHttp::reply(200, Json::object());
    auto renamed = *service->signedInUser();
    renamed.displayName = "River S.";
    const auto update = service->updateProfile(renamed);
    settle();
    await(service->signOut());

    // The handler is switched before the held reply is completed, so any follow-up request to the
    // same path gets a full answer naming the user. A session that came back would then show, and
    // not be masked by a failed request.
    scripted->handlers["/v1/users/me"] = ScriptedHttp::reply(200, { { "user_id", "u-1" }, { "display_name", "River S." } });
    scripted->waiting.front().complete(HttpResponse { 200, "{}", {} });
    await(update);
    EXPECT_EQ(service->currentUser(), std::nullopt);
    EXPECT_EQ(secure->value(AuthSessionDocument::storageKey), std::nullopt);
}

// A token refresh that moves the session to another backend session (a
// legacy exchange, a new session id), the rename's own or one that lands
// while the backend answers it, leaves the same user: the new name is
// held and stored.
TEST_F(AuthServiceTest, ADisplayNameChangeAcrossARefreshToAnotherBackendSessionKeepsTheNewName)
{
    // Three ways to the same change of backend session: a legacy token with plenty of time left, a
    // modern token about to run out, and a modern token with time left that somebody else
    // refreshes while the rename is waiting.
    const struct
    {
        const char* what;
        const char* refresh;
        int expiresIn;
        bool refreshWhileRenaming;
    } cases[] = {
        { "its own legacy exchange", "legacy-refresh", 3600, false },
        { "its own refresh of expiring tokens", "rt_s1_a", 100, false },
        { "another caller's refresh meanwhile", "rt_s1_a", 3600, true },
    };
    const Json renamedUser = { { "user_id", "u-1" }, { "email", "river@example.com" }, { "email_verified", true }, { "display_name", "River S." } };
    for (const auto& c : cases)
    {
        scripted->waiting.clear();
        auto service = signedIn(sessionReply("A", "B", c.refresh, c.expiresIn));
        // Forgets the requests of the sign-in and of earlier rounds, so that the count of
        // refreshes below covers this rename alone.
        scripted->sent.clear();
        scripted->handlers["/v1/auth/refresh"] = ScriptedHttp::reply(200, sessionReply("C", "D", "rt_s2_b"));
        scripted->handlers["/v1/users/me"] = c.refreshWhileRenaming ? scripted->pending() : ScriptedHttp::reply(200, renamedUser);
        auto renamed = *service->signedInUser();
        renamed.displayName = "River S.";
        const auto generation = service->sessionGeneration();
        const auto update = service->updateProfile(renamed);
        if (c.refreshWhileRenaming)
        {
            // The rename must already be waiting when the other refresh lands, or it would simply
            // start out with the new tokens.
            ASSERT_TRUE(runUntil([&] { return scripted->waiting.size() == 1; })) << c.what;
            EXPECT_EQ(await(service->refreshIdTokenOrNull()), "D") << c.what;
            scripted->handlers["/v1/users/me"] = ScriptedHttp::reply(200, renamedUser);
            scripted->waiting.front().complete(HttpResponse { 200, "{}", {} });
        }
        await(update);
        EXPECT_EQ(scripted->count("/v1/auth/refresh"), 1) << c.what;
        // Proves that the session did change under the rename. A raised generation alone is
        // therefore no reason to drop the reply: the user is the same, unlike after a sign-out,
        // where the reply is dropped.
        EXPECT_GT(service->sessionGeneration(), generation) << c.what;
        ASSERT_TRUE(service->signedInUser().has_value()) << c.what;
        EXPECT_EQ(service->signedInUser()->displayName, "River S.") << c.what;
        const auto stored = AuthSessionDocument::fromText(secure->value(AuthSessionDocument::storageKey).value_or(""), clockNow());
        EXPECT_EQ(stored.has_value() ? stored->user.displayName : "", "River S.") << c.what;
        // Keeps this round's replies from answering requests made while the next round's service
        // starts on the session left in the store.
        scripted->handlers.clear();
    }
}

// The backend answers a deletion after the user signed out and maybe signed
// in again: only the deleted account's session ends.
TEST_F(AuthServiceTest, ADeletionAnsweredAfterASignOutEndsOnlyTheDeletedAccountsSession)
{
    struct Case
    {
        const char* what;
        std::optional<std::string> signsInMeanwhile;
        std::optional<std::string> signedInAfter;
    };
    // The second case is the telling one: the same user id under a new backend session, "rt_s2" in
    // place of "rt_s1". The account no longer exists, so that session ends too, whereas the
    // session of "u-2" has to stay.
    const Case cases[] = {
        { "nobody signed in meanwhile", std::nullopt, std::nullopt },
        { "the deleted account signed in again", "u-1", std::nullopt },
        { "another account signed in", "u-2", "u-2" },
    };
    for (const auto& c : cases)
    {
        scripted->waiting.clear();
        auto service = signedIn(sessionReply("A", "B", "rt_s1_a"));
        scripted->handlers["/v1/users/me"] = scripted->pending();
        scripted->handlers["/v1/auth/sign-out"] = ScriptedHttp::reply(204, Json::object());
        const auto deletion = service->deleteAccount("DELETE", "pw");
        ASSERT_TRUE(runUntil([&] { return scripted->waiting.size() == 1; })) << c.what;
        await(service->signOut());
        if (c.signsInMeanwhile.has_value())
        {
            // Both sign-ins use the same email address further down, so the user id in the reply
            // is the one thing that tells the accounts apart.
            scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(200, sessionReply("C", "D", "rt_s2_a", 3600, true, *c.signsInMeanwhile));
            await(service->signInWithEmail("river@example.com", "pw"));
        }

        scripted->waiting.front().complete(HttpResponse { 200, "{}", {} });
        await(deletion);
        EXPECT_EQ(service->signedInUserId(), c.signedInAfter) << c.what;
        const auto stored = secure->value(AuthSessionDocument::storageKey);
        // The store must agree with memory: a document remains exactly when somebody is still
        // signed in.
        EXPECT_EQ(stored.has_value(), c.signedInAfter.has_value()) << c.what;
    }
}

TEST_F(AuthServiceTest, ADeletionWhoseOwnRefreshChangesTheHeldUserEndsItsSession)
{
    // A refresh may answer another id, or none ("unknown-user"), with no sign-out between.
    auto withoutUser = sessionReply("E", "F", "rt_s1_b");
    withoutUser.erase("user");
    const Json replies[] = { sessionReply("E", "F", "rt_s1_b", 3600, true, "u-9"), withoutUser };
    for (const auto& reply : replies)
    {
        // Tokens due for renewal make the deletion refresh first, and that reply changes the held
        // user id before the deletion is answered.
        auto service = signedIn(sessionReply("A", "B", "rt_s1_a", 100));
        scripted->sent.clear();
        scripted->handlers["/v1/auth/refresh"] = ScriptedHttp::reply(200, reply);
        scripted->handlers["/v1/users/me"] = ScriptedHttp::reply(200, Json::object());
        await(service->deleteAccount("DELETE", "pw"));
        // Shows that the refresh took place, so the id really had changed. Comparing user ids
        // alone would then spare this session; it has to end because no sign-out came between and
        // it is still the one that asked for the deletion.
        EXPECT_EQ(scripted->count("/v1/auth/refresh"), 1) << reply.dump();
        EXPECT_EQ(service->signedInUserId(), std::nullopt) << reply.dump();
        EXPECT_FALSE(secure->value(AuthSessionDocument::storageKey).has_value()) << reply.dump();
        scripted->handlers.clear();
    }
}

// A provider that authorises at once, as a browser redirect would.
class AuthorisingSocialSignIn final : public NativeSocialSignInClient
{
public:
    async::Task<NativeSocialSignInPayload> signInWithGoogle() override
    {
        return async::Task<NativeSocialSignInPayload>::completed(
            NativeSocialSignInPayload { AuthProviderType::google, { { "provider", "google" }, { "desktop_authorization_code", "c" } } });
    }
};

TEST_F(AuthServiceTest, ASocialExchangeLeftUnansweredFailsInWordsTheUserCanRead)
{
    scripted->handlers["/v1/auth/social/sign-in"] = scripted->pending();
    auto dependencies = authDependencies([] { return std::string("https://api.example.test"); });
    dependencies.socialSignIn = std::make_shared<AuthorisingSocialSignIn>();
    auto service = AuthService::create(std::move(dependencies));
    ASSERT_TRUE(runUntil([&] { return ! service->isInitializing(); }));

    const auto started = scheduler.now();
    const auto failure = failureOf(service->signInWithGoogle());
    // One limit of 20 seconds and a single request: unlike the password sign-in, an exchange that
    // times out is not sent again.
    EXPECT_EQ(scheduler.now() - started, 20s);
    EXPECT_EQ(scripted->count("/v1/auth/social/sign-in"), 1);
    // A message that comes back unchanged has no translation, so this fails if a raw time-out text
    // reaches the user in place of one the tables know.
    for (const char* language : { "ko", "ja" })
        EXPECT_NE(L10n::accountMessage(L10nContext { Locale::parse(language), nullptr }, failure), failure) << language;
    EXPECT_FALSE(service->isSignedIn());
    EXPECT_FALSE(service->isBusy());
}

} // namespace
} // namespace tramelo

/*
 * Exercises the profile service end to end against scripted HTTP replies, in-memory preferences
 * and a test clock, after checking by itself how a profile is read from JSON. The fixture signs a
 * user in through a real auth service, and the bound profile service reacts to that sign-in by
 * showing a cached profile and asking the backend. Tests steer the run by replacing the handler
 * for the profile address, so a handler has to be in place before the sign-in, refresh or staging
 * that will reach it. Requests pass through one scripted client and stored values through one
 * preference store, which is where the tests look for what was sent, kept or removed. Since the
 * work is asynchronous, a test lets the loop run with settle, runUntil or await before it checks a
 * result.
 */
#include "app/providers/app_user_service.h"

#include "app/core/quit_flush.h"
#include "app/helpers/sign_in/auth_service.h"
#include "tests/app/helpers/sign_in/account_test_fixture.h"

#include <future>

namespace tramelo
{
namespace
{
using namespace std::chrono_literals;
using testing::ScriptedHttp;
using testing::sessionReply;

// The signed-in identity that a profile falls back on when the backend's JSON leaves a field out
// or gives an unreadable date.
AuthUserProfile riverIdentity()
{
    AuthUserProfile identity;
    identity.userId = "u-1";
    identity.email = "river@example.com";
    identity.displayName = "River";
    identity.emailVerified = true;
    identity.createdAt = AuthClock::time_point(std::chrono::seconds(1'700'000'000));
    return identity;
}

// Builds a backend record of a completed signup for the given user. A test turns it into another
// state by passing only the fields that differ.
Json userRecord(const std::string& userId, Json extra = Json::object())
{
    Json record = { { "user_id", userId }, { "email", "river@example.com" }, { "onboarding_state", "signup_complete" },
                    { "username", "river" } };
    // Keys in extra replace the defaults. Passing nullptr for username therefore leaves the key
    // present with a JSON null, it does not remove the key.
    record.update(extra);
    return record;
}

// Covers which malformed values are tolerated and which are refused, without any service running.
TEST(AppUserSnapshotTest, ReadsLenientlyOverTheIdentity)
{
    const auto identity = riverIdentity();
    // Lies 100,000,000 seconds after the identity's creation time, so the date checks below can
    // tell which of the two fallbacks was used.
    const auto now = AuthClock::time_point(std::chrono::seconds(1'800'000'000));
    const auto read = [&](Json map) { return AppUserSnapshot::fromJson(map, identity, now); };

    EXPECT_EQ(read(Json::object()).onboardingState, "bootstrap_only");
    EXPECT_FALSE(read(Json::object()).isSignupComplete());
    // The state is trimmed and compared without regard to case. After "signup_complete" it must
    // either end or go on with an underscore, so "signup_complete_x" counts as complete while
    // "signup_completed" does not.
    const std::tuple<const char*, bool, bool> states[] = {
        { " Signup_Complete_Welcome_Seen ", true, true }, { "signup_complete", true, false }, { "signup_complete_x", true, false },
        { "signup_completed", false, false },             { "bootstrap_only", false, false },
    };
    for (const auto& [state, complete, welcomed] : states)
    {
        EXPECT_EQ(read({ { "onboarding_state", state } }).isSignupComplete(), complete) << state;
        EXPECT_EQ(read({ { "onboarding_state", state } }).hasSeenWelcomeOnboarding(), welcomed) << state;
    }
    // Text is not taken as a boolean. The string "true" leaves comment training at its default of
    // false, and the string "false" leaves telemetry at its default of true.
    EXPECT_FALSE(read({ { "comment_training_enabled", "true" } }).commentTrainingEnabled);
    EXPECT_TRUE(read({ { "telemetry_enabled", "false" } }).telemetryEnabled);
    // A number in a text field is an error, unlike an unreadable date, which falls back quietly.
    EXPECT_THROW(read({ { "username", 42 } }), AppUserSnapshotFormatError);
    // Blank text counts as absent, but text with content keeps its surrounding spaces. Reading
    // does not normalise a username; that happens when signup data is sent.
    EXPECT_EQ(read({ { "username", "  " } }).username, std::nullopt);
    EXPECT_EQ(read({ { "username", " River " } }).username, " River ");
    // Unreadable dates have different fallbacks: the creation date comes from the identity and the
    // update date from the current time. A valid date is read to the instant and written back with
    // milliseconds.
    const auto dates = read({ { "created_at", "soon" }, { "updated_at", "later" }, { "accepted_at", "2026-03-22T10:00:00Z" } });
    EXPECT_EQ(dates.createdAt, identity.createdAt);
    EXPECT_EQ(dates.updatedAt, now);
    EXPECT_EQ(authIso8601Utc(*dates.acceptedAt), "2026-03-22T10:00:00.000Z");

    const auto json = read(userRecord("u-1")).toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    // The count and the two end keys pin the written form. "user_id" comes before "last_seen_at",
    // so the order is not alphabetical, and adding a field to the JSON means changing the count
    // here.
    EXPECT_EQ(keys.size(), 27u);
    EXPECT_EQ(keys.front(), "user_id");
    EXPECT_EQ(keys.back(), "last_seen_at");
    // What toJson writes must read back as an equal snapshot, because the cached profile is stored
    // as JSON and read again at the next sign-in.
    EXPECT_EQ(AppUserSnapshot::fromJson(json, identity, now), read(userRecord("u-1")));
}

TEST(AppUserServiceConstruction, EachMissingServiceIsAnErrorNamingIt)
{
    using Dependencies = AppUserService::Dependencies;
    // Each row takes away one dependency from an otherwise full set, so the message can be traced
    // to that one.
    const std::pair<const char*, std::function<void(Dependencies&)>> missing[] = {
        { "preferences", [](Dependencies& d) { d.preferences = nullptr; } },
        { "http", [](Dependencies& d) { d.http = nullptr; } },
        { "apiBaseUrl", [](Dependencies& d) { d.apiBaseUrl = nullptr; } },
        { "now", [](Dependencies& d) { d.now = nullptr; } },
        { "telemetry", [](Dependencies& d) { d.telemetry = nullptr; } },
    };
    for (const auto& [name, remove] : missing)
    {
        // The set is built anew for each row because the constructor call below moves it away.
        auto dependencies = testing::appUserTestDoubles();
        remove(dependencies);
        try
        {
            AppUserService service(std::move(dependencies));
            // Reached only when the constructor accepted the incomplete set. ADD_FAILURE records
            // the failure without leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << "created without " << name;
        }
        catch (const std::invalid_argument& error)
        {
            EXPECT_EQ(error.what(), "The profile service needs " + std::string(name) + ".");
        }
    }
}

// Holds one auth service and one profile service per test, both created lazily by the first signIn
// so that a test can fill the preferences or set handlers beforehand.
class AppUserServiceTest : public testing::AccountTest
{
protected:
    void SetUp() override
    {
        // The inherited client is then pointed at scripted, the object the profile service also
        // receives, so sign-in and profile requests share one handler table and one log of sent
        // requests.
        AccountTest::SetUp();
        http = scripted;
    }

    void TearDown() override
    {
        // The profile service goes first because it was bound to the auth service by reference,
        // and both go before the base fixture takes down what they run on.
        appUser.reset();
        auth.reset();
        AccountTest::TearDown();
    }

    // Signs in as the user of the reply, with the profile service bound.
    void signIn(const std::string& userId = "u-1", const std::string& email = "River@Example.com")
    {
        // The user id is worked into the tokens, so two accounts signed in during one test get
        // different sessions.
        auto reply = sessionReply("A" + userId, "B" + userId, "rt_" + userId + "_x", 3600, true, userId);
        // The default address has capitals on purpose: the tests look up stored signup data under
        // the lower-case address, so they depend on the address being normalised.
        reply["user"]["email"] = email;
        scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(200, reply);
        // Only the first call creates the services. A later call signs in on the same pair, which
        // is how tests change the account or its e-mail while the profile service keeps its state.
        if (auth == nullptr)
        {
            auth = AuthService::create(authDependencies([this] { return baseUrl; }));
            ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
            auto dependencies = testing::appUserTestDoubles();
            dependencies.preferences = preferences;
            dependencies.http = scripted;
            // The address is read through the fixture at the time of use, not copied, so a test
            // can clear baseUrl later and the service will notice.
            dependencies.apiBaseUrl = [this] { return baseUrl; };
            dependencies.now = [this] { return clockNow(); };
            dependencies.telemetry = telemetry;
            appUser = std::make_shared<AppUserService>(std::move(dependencies));
            // Binding comes before the sign-in, so the service is already listening when the
            // account appears.
            appUser->bindAuth(*auth);
        }
        await(auth->signInWithEmail(email, "pw"));
    }

    // Gives the same answer to reads and PATCH requests alike, and stays in force until the
    // handler is replaced. Status and body are captured by value, since the handler outlives this
    // call.
    void answerProfile(int status, const std::string& body)
    {
        scripted->handlers["/v1/users/me"] = [status, body](const HttpRequest&) {
            return async::Task<HttpResponse>::completed(HttpResponse { status, body, {} });
        };
    }

    std::shared_ptr<testing::MemoryAppUserPreferences> preferences = std::make_shared<testing::MemoryAppUserPreferences>();
    std::shared_ptr<ScriptedHttp> scripted = std::make_shared<ScriptedHttp>();
    std::string baseUrl = "https://api.example.test/prod";
    std::shared_ptr<AuthService> auth;
    std::shared_ptr<AppUserService> appUser;
};

TEST_F(AppUserServiceTest, TheCachedProfileShowsBeforeTheBackendAnswers)
{
    // Stored before the first signIn, because the cached profile is looked up when the account
    // appears.
    preferences->setString("tramelo.app_user.profile.v1.u-1", userRecord("u-1", { { "username", "cached" } }).dump());
    // Holds the request open, which makes the moment between the cached profile and the backend's
    // answer visible.
    scripted->handlers["/v1/users/me"] = scripted->pending();
    signIn();
    settle();
    ASSERT_TRUE(appUser->snapshot().has_value());
    // Being loaded and being in the middle of loading are not opposites: a cached profile counts
    // as loaded while the refresh is still under way.
    EXPECT_TRUE(appUser->hasLoaded());
    EXPECT_TRUE(appUser->isLoading());
    EXPECT_EQ(appUser->snapshot()->username, "cached");

    scripted->waiting.front().complete(HttpResponse { 200, userRecord("u-1").dump(), {} });
    ASSERT_TRUE(runUntil([&] { return ! appUser->isLoading(); }));
    EXPECT_EQ(appUser->snapshot()->username, "river");
    EXPECT_EQ(appUser->snapshot()->email, "river@example.com");
    // The answer must also replace the cache entry, otherwise the next start would show the
    // outdated "cached" name again.
    const auto cached = preferences->getString("tramelo.app_user.profile.v1.u-1");
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(Json::parse(*cached)["username"], "river");
}

TEST_F(AppUserServiceTest, TheProfileIsFetchedAgainOnlyAfterFifteenMinutes)
{
    answerProfile(200, userRecord("u-1").dump());
    signIn();
    ASSERT_TRUE(runUntil([&] { return appUser->hasLoaded() && ! appUser->isLoading(); }));
    const auto requests = [&] { return scripted->count("/v1/users/me"); };
    const auto first = requests();
    // The steps add up to 899, 900 and 901 seconds. Exactly fifteen minutes still counts as fresh,
    // and the first request goes out one second later.
    const std::pair<std::chrono::seconds, int> steps[] = { { 899s, 0 }, { 1s, 0 }, { 1s, 1 } };
    for (const auto& [step, more] : steps)
    {
        const auto before = requests();
        scheduler.advance(step);
        // Moving the clock is followed by an auth notification, which gives the service the
        // occasion to look at the age of its profile.
        auth->notifyListeners();
        settle();
        EXPECT_EQ(requests() - before, more) << (scheduler.now() / 1s) << " s";
    }
    // The sign-in itself must have cost a single request, or the differences counted above would
    // start from a wrong baseline.
    EXPECT_EQ(first, 1);
}

TEST_F(AppUserServiceTest, RefreshFailuresKeepTheIdentityFallbackAndSayWhy)
{
    // The rows follow the order in which a message is chosen. Status 403 wins over the body, and
    // so does the word "forbidden" in any case under another status. Otherwise the server's
    // trimmed error text is used, and a body that is not JSON gives a message with the status. A
    // reply with status 200 can still fail on its shape or on the type of one field.
    const std::tuple<int, const char*, const char*> cases[] = {
        { 403, R"({"error":"whatever"})", "Session expired. Please sign in again." },
        { 500, R"({"error":"Access FORBIDDEN here"})", "Session expired. Please sign in again." },
        { 500, R"({"error":"  Disk full  "})", "Disk full" },
        { 502, "<html>bad gateway</html>", "User bootstrap request failed (502)." },
        { 200, "[1]", "User profile response shape is invalid." },
        { 200, R"({"username":7})", "User profile field \"username\" is not text." },
    };
    int user = 0;
    for (const auto& [status, body, expected] : cases)
    {
        answerProfile(status, body);
        // Every row signs in a new user, "u-1" to "u-6", so no profile or cache of the row before
        // can stand in for the fallback being checked.
        signIn("u-" + std::to_string(++user));
        ASSERT_TRUE(runUntil([&] { return appUser->hasLoaded() && ! appUser->isLoading(); }));
        EXPECT_EQ(appUser->lastError(), std::string(expected)) << body;
        ASSERT_TRUE(appUser->snapshot().has_value());
        // The refresh failed, yet a profile is there: it is built from the identity alone, whose
        // state without a backend record is "bootstrap_only".
        EXPECT_EQ(appUser->snapshot()->onboardingState, "bootstrap_only");
        EXPECT_EQ(appUser->snapshot()->userId, "u-" + std::to_string(user));
    }
}

TEST_F(AppUserServiceTest, WithoutABackendTheIdentityIsTheProfile)
{
    // The sign-in itself needs an address: sign in first, then forget the backend.
    signIn();
    baseUrl = "";
    // The argument forces the refresh; without it a profile younger than fifteen minutes would not
    // be asked for again.
    appUser->refresh(true);
    ASSERT_TRUE(runUntil([&] { return appUser->hasLoaded() && ! appUser->isLoading(); }));
    // Having no backend is a normal way to run for a refresh and leaves no error, while finishing
    // a signup needs the backend and fails.
    EXPECT_EQ(appUser->lastError(), std::nullopt);
    EXPECT_EQ(appUser->snapshot()->displayName, "River");
    // The empty signup fails on the missing backend, not on its own missing fields, so that check
    // comes first.
    EXPECT_EQ(failureOf(appUser->completeSignupProfile({})), "App profile backend is not configured yet.");
}

TEST_F(AppUserServiceTest, AReplyArrivingAfterTheAccountChangedTouchesNothing)
{
    // Each request is queued in waiting in the order it was sent, so the front belongs to A and
    // the back to B.
    scripted->handlers["/v1/users/me"] = scripted->pending();
    scripted->handlers["/v1/auth/sign-out"] = ScriptedHttp::reply(200, Json::object());
    signIn("u-a", "a@example.com");
    settle();
    ASSERT_EQ(scripted->waiting.size(), 1u);
    await(auth->signOut());
    signIn("u-b", "b@example.com");
    settle();
    // A's request is still queued, because signing out does not withdraw it. That is what makes
    // the late reply possible.
    ASSERT_EQ(scripted->waiting.size(), 2u);
    // Drops the calls made by both sign-ins, so whatever is recorded from here on comes from A's
    // reply.
    telemetry->calls.clear();

    // A's late reply: no profile, cache or telemetry of B changes.
    scripted->waiting.front().complete(
        HttpResponse { 200, userRecord("u-a", { { "music_profile", "producer" }, { "email", "a@example.com" } }).dump(), {} });
    // Lets the late reply run through completely. Checking before that would pass even if the
    // reply were about to overwrite B's profile.
    settle();
    ASSERT_TRUE(appUser->snapshot().has_value());
    EXPECT_EQ(appUser->snapshot()->userId, "u-b");
    EXPECT_EQ(appUser->snapshot()->musicProfile, std::nullopt);
    EXPECT_FALSE(preferences->has("tramelo.app_user.profile.v1.u-a"));
    EXPECT_FALSE(telemetry->sawPrefix("music producer"));
    EXPECT_TRUE(appUser->isLoading()) << "B's own refresh still runs";

    scripted->waiting.back().complete(HttpResponse { 200, userRecord("u-b", { { "email", "b@example.com" } }).dump(), {} });
    ASSERT_TRUE(runUntil([&] { return ! appUser->isLoading(); }));
    EXPECT_EQ(appUser->snapshot()->username, "river");
    EXPECT_TRUE(preferences->has("tramelo.app_user.profile.v1.u-b"));
}

TEST_F(AppUserServiceTest, SigningOutForgetsTheProfileAndItsCache)
{
    answerProfile(200, userRecord("u-1").dump());
    scripted->handlers["/v1/auth/sign-out"] = ScriptedHttp::reply(200, Json::object());
    signIn();
    // Waits until the cache entry exists. Without this the check after the sign-out could pass
    // because nothing had been written yet.
    ASSERT_TRUE(runUntil([&] { return preferences->has("tramelo.app_user.profile.v1.u-1"); }));
    await(auth->signOut());
    settle();
    EXPECT_EQ(appUser->snapshot(), std::nullopt);
    EXPECT_FALSE(appUser->hasLoaded());
    EXPECT_FALSE(preferences->has("tramelo.app_user.profile.v1.u-1"));
}

TEST_F(AppUserServiceTest, StagedSignupDataGoesOutWithTheNextRefreshOnce)
{
    // Makes signup data whose username has spaces and capitals, so that the sent body shows the
    // normalisation. The flag decides whether staging also starts a sync.
    const auto staged = [](std::string email, bool now) {
        AppUserService::StagedSignup signup;
        signup.email = std::move(email);
        signup.username = " River ";
        signup.displayName = "River Stone";
        signup.languageCode = "ko";
        signup.newsletterOptIn = true;
        signup.acceptedLegalTerms = true;
        signup.syncImmediately = now;
        return signup;
    };
    answerProfile(200, userRecord("u-1", { { "onboarding_state", "bootstrap_only" }, { "username", nullptr } }).dump());
    signIn();
    ASSERT_TRUE(runUntil([&] { return ! appUser->isLoading(); }));

    // A blank address gives no key to store under, so nothing is staged.
    await(appUser->stageSignupConsents(staged("  ", true)));
    EXPECT_FALSE(appUser->hasPendingSignupProfileSync());
    // Data for another address is stored under that address but not sent, even with an immediate
    // sync asked for, because it does not belong to the signed-in account.
    await(appUser->stageSignupConsents(staged("other@example.com", true)));
    settle();
    EXPECT_TRUE(preferences->has("tramelo.app_user.signup_legal_consent.v1.other@example.com"));
    EXPECT_TRUE(std::none_of(scripted->sent.begin(), scripted->sent.end(), [](const HttpRequest& r) { return r.method == "PATCH"; }));

    // The backend's record turns complete with the first PATCH.
    std::vector<Json> patches;
    // The PATCH is recorded before the reply is chosen, so the reply to the first PATCH already
    // shows the completed signup, as do the reads after it.
    scripted->handlers["/v1/users/me"] = [&](const HttpRequest& request) {
        if (request.method == "PATCH")
            patches.push_back(Json::parse(*request.body));
        if (! patches.empty())
            return ScriptedHttp::reply(200, userRecord("u-1", { { "display_name", "River Stone" } }))(request);
        return ScriptedHttp::reply(200, userRecord("u-1", { { "onboarding_state", "bootstrap_only" }, { "username", nullptr } }))(request);
    };
    await(appUser->stageSignupConsents(staged(" RIVER@example.com ", true)));
    ASSERT_TRUE(runUntil([&] { return ! appUser->hasPendingSignupProfileSync() && ! appUser->isLoading(); }));
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0]["username"], "river");
    // The terms were ticked, so the versions are filled in by the service; the staged data itself
    // carries only the yes or no.
    EXPECT_EQ(patches[0]["accepted_terms_version"], "2026-03-22");
    EXPECT_EQ(patches[0]["accepted_privacy_version"], "2026-10-26");
    // The newsletter consent carries the same time as the accepted terms, so one staging yields
    // one moment of consent.
    EXPECT_EQ(patches[0]["newsletter_opt_in_at"], patches[0]["accepted_at"]);
    EXPECT_FALSE(patches[0].contains("email"));
    EXPECT_TRUE(appUser->snapshot()->isSignupComplete());
    EXPECT_FALSE(preferences->has("tramelo.app_user.signup_legal_consent.v1.river@example.com"));

    // Staged again while the record is already complete: removed without a request.
    await(appUser->stageSignupConsents(staged("river@example.com", true)));
    ASSERT_TRUE(runUntil([&] { return ! appUser->hasPendingSignupProfileSync() && ! appUser->isLoading(); }));
    // The count still stands at one, so the second staging was dropped on the strength of the
    // completed record.
    EXPECT_EQ(patches.size(), 1u);
}

// A sync the backend did not take, or whose reply cannot be read, keeps what was
// staged; the next refresh sends the same body again.
TEST_F(AppUserServiceTest, StagedDataSurvivesAFailedSyncAndGoesOutWithTheNextRefresh)
{
    // The language is "en" here so that the staged "ko" differs from it and has to be sent.
    const auto incomplete = userRecord("u-1", { { "onboarding_state", "bootstrap_only" }, { "username", nullptr }, { "locale_code", "en" } });
    answerProfile(200, incomplete.dump());
    signIn();
    ASSERT_TRUE(runUntil([&] { return ! appUser->isLoading(); }));

    const auto replyWith = [](int status, std::string body) {
        return [status, body] { return async::Task<HttpResponse>::completed(HttpResponse { status, body, {} }); };
    };
    // Covers a refusal, a connection that fails without a status, and two replies with status 200
    // whose body cannot be used. The last two matter because the status alone must not clear the
    // staged data.
    const std::pair<const char*, std::function<async::Task<HttpResponse>()>> failures[] = {
        { "refused", replyWith(500, "{}") },
        { "unreachable", [] { return async::Task<HttpResponse>::failed(std::make_exception_ptr(HttpError(HttpError::Kind::network, "down"))); } },
        { "reply not an object", replyWith(200, "[1]") },
        { "reply not JSON", replyWith(200, "<html>") },
    };
    const std::string signupKey = "tramelo.app_user.signup_legal_consent.v1.river@example.com";
    const std::string localeKey = "tramelo.app_user.locale_sync.v1.u-1";
    std::vector<Json> signupPatches, localePatches;
    // Points at the failure of the current row, so one handler serves all rows.
    const std::function<async::Task<HttpResponse>()>* failFirst = nullptr;
    scripted->handlers["/v1/users/me"] = [&](const HttpRequest& request) {
        if (request.method != "PATCH")
            return ScriptedHttp::reply(200, incomplete)(request);
        // Both kinds of sync go to the same address. The signup body has "accepted_at" and the
        // language body does not, which is how they are told apart.
        auto& sent = Json::parse(*request.body).contains("accepted_at") ? signupPatches : localePatches;
        sent.push_back(Json::parse(*request.body));
        // The first PATCH of each kind gets the row's failure and later ones succeed. The lists
        // are emptied per row, so a size of one means first in this row.
        return sent.size() == 1 ? (*failFirst)() : ScriptedHttp::reply(200, incomplete)(request);
    };
    for (const auto& [name, failure] : failures)
    {
        SCOPED_TRACE(name);
        signupPatches.clear();
        localePatches.clear();
        failFirst = &failure;
        AppUserService::StagedSignup signup;
        signup.email = "river@example.com";
        signup.username = "river";
        signup.languageCode = "ko";
        signup.acceptedLegalTerms = true;
        // Signup data is stored without starting a sync; it goes out with the refresh that staging
        // the language starts just after.
        signup.syncImmediately = false;
        await(appUser->stageSignupConsents(signup));
        await(appUser->stageLocalePreference("ko"));
        ASSERT_TRUE(runUntil([&] { return localePatches.size() == 1 && ! appUser->isLoading(); }));
        settle();
        // The failed signup sync did not keep the language sync from being tried in the same
        // refresh.
        ASSERT_EQ(signupPatches.size(), 1u);
        EXPECT_TRUE(preferences->has(signupKey));
        EXPECT_TRUE(preferences->has(localeKey));
        EXPECT_TRUE(appUser->hasPendingSignupProfileSync());

        await(appUser->refresh(true));
        settle();
        ASSERT_EQ(signupPatches.size(), 2u);
        ASSERT_EQ(localePatches.size(), 2u);
        EXPECT_EQ(signupPatches[1], signupPatches[0]);
        EXPECT_EQ(localePatches[1], localePatches[0]);
        // The successful reply still shows an unfinished signup in "en". The keys are gone because
        // the PATCH was accepted, not because the record has caught up.
        EXPECT_FALSE(preferences->has(signupKey));
        EXPECT_FALSE(preferences->has(localeKey));
        EXPECT_FALSE(appUser->hasPendingSignupProfileSync());
    }
}

// Sign-up data staged again while the former staging is being sent stays staged
// and pending, through a failed completion, until a refresh sends it.
TEST_F(AppUserServiceTest, SignupDataStagedWhileTheFormerIsSentIsKept)
{
    const auto incomplete = userRecord("u-1", { { "onboarding_state", "bootstrap_only" }, { "username", nullptr } });
    answerProfile(200, incomplete.dump());
    signIn();
    ASSERT_TRUE(runUntil([&] { return ! appUser->isLoading(); }));
    // Keeps replies open so the test can act while a PATCH is on its way. A deque leaves existing
    // elements in place when another is added at the end.
    std::deque<async::Completer<HttpResponse>> held;
    std::vector<Json> patches;
    scripted->handlers["/v1/users/me"] = [&](const HttpRequest& request) {
        if (request.method != "PATCH")
            return ScriptedHttp::reply(200, incomplete)(request);
        patches.push_back(Json::parse(*request.body));
        held.emplace_back("reply");
        return held.back().task();
    };
    const auto staged = [](std::string username, bool now) {
        AppUserService::StagedSignup signup;
        signup.email = "river@example.com";
        signup.username = std::move(username);
        signup.acceptedLegalTerms = true;
        signup.syncImmediately = now;
        return signup;
    };
    const std::string key = "tramelo.app_user.signup_legal_consent.v1.river@example.com";
    // Reads the username straight from the stored JSON, since the pending flag alone cannot tell
    // the old staging from the newer one.
    const auto stagedName = [&]() -> std::optional<std::string> {
        const auto text = preferences->getString(key);
        return text.has_value() ? std::optional(Json::parse(*text).at("username").get<std::string>()) : std::nullopt;
    };

    await(appUser->stageSignupConsents(staged("old", true)));
    ASSERT_TRUE(runUntil([&] { return held.size() == 1u; }));
    EXPECT_EQ(patches[0]["username"], "old");
    // Overwrites the same key while "old" is still being sent, and starts no sync of its own.
    await(appUser->stageSignupConsents(staged("newer", false)));
    held.front().complete(HttpResponse { 200, incomplete.dump(), {} });
    ASSERT_TRUE(runUntil([&] { return ! appUser->isLoading(); }));
    settle();
    // The reply was for "old". Removing the key without comparing it with what was sent would lose
    // "newer".
    EXPECT_EQ(stagedName(), "newer");
    EXPECT_TRUE(appUser->hasPendingSignupProfileSync());

    answerProfile(500, "");
    AppUserService::SignupProfile signup;
    signup.email = "river@example.com";
    signup.username = "newer";
    EXPECT_EQ(failureOf(appUser->completeSignupProfile(signup)), "Failed to finish creating your account.");
    settle();
    // A completion carries the same username as the staged data, but as it failed, the staged copy
    // is still needed for the next attempt.
    EXPECT_EQ(stagedName(), "newer");
    EXPECT_TRUE(appUser->hasPendingSignupProfileSync());

    scripted->handlers["/v1/users/me"] = [&](const HttpRequest& request) {
        if (request.method != "PATCH")
            return ScriptedHttp::reply(200, incomplete)(request);
        patches.push_back(Json::parse(*request.body));
        return ScriptedHttp::reply(200, userRecord("u-1"))(request);
    };
    appUser->refresh(true);
    ASSERT_TRUE(runUntil([&] { return ! appUser->hasPendingSignupProfileSync() && ! appUser->isLoading(); }));
    // The PATCH of the failed completion went to another handler and is not in this list, so the
    // last entry is the one sent by this refresh.
    EXPECT_EQ(patches.back()["username"], "newer");
    EXPECT_EQ(stagedName(), std::nullopt);
}

// Staging that lands while a refresh clears the former staging, because the
// profile already has it, stays staged and pending.
TEST_F(AppUserServiceTest, StagingLandingWhileARefreshClearsTheFormerIsKept)
{
    answerProfile(200, userRecord("u-1").dump());
    signIn();
    ASSERT_TRUE(runUntil([&] { return ! appUser->isLoading(); }));
    const std::string signupKey = "tramelo.app_user.signup_legal_consent.v1.river@example.com";
    const std::string localeKey = "tramelo.app_user.locale_sync.v1.u-1";
    // Three separate reasons to clear staged data without sending it: the language matches, the
    // signup is complete, or the unfinished record already has the staged values, here the
    // username "river".
    const std::tuple<const char*, std::string, Json> rows[] = {
        { "language the profile already has", localeKey, userRecord("u-1", { { "locale_code", "ko" } }) },
        { "sign-up data of a complete profile", signupKey, userRecord("u-1") },
        { "sign-up data the profile already carries", signupKey, userRecord("u-1", { { "onboarding_state", "bootstrap_only" } }) },
    };
    for (const auto& [name, key, record] : rows)
    {
        SCOPED_TRACE(name);
        // Empties the queue so that a size of one below means this row's request.
        scripted->waiting.clear();
        scripted->handlers["/v1/users/me"] = scripted->pending();
        if (key == localeKey)
            await(appUser->stageLocalePreference("ko"));
        else
        {
            AppUserService::StagedSignup signup;
            signup.email = "river@example.com";
            signup.username = "river";
            signup.syncImmediately = false;
            await(appUser->stageSignupConsents(signup));
        }
        appUser->refresh(true);
        ASSERT_TRUE(runUntil([&] { return scripted->waiting.size() == 1u; }));
        std::atomic<bool> staged = false;
        // Writes right after the service has read the key, which is the gap between comparing the
        // stored value and removing it. The exchange makes this happen once per row. The key is
        // captured by a named copy because a structured binding cannot be captured directly before
        // C++20.
        preferences->afterRead = [&, key = key](const std::string& read) {
            if (read == key && ! staged.exchange(true))
                preferences->setString(key, "staged meanwhile");
        };
        scripted->waiting.front().complete(HttpResponse { 200, record.dump(), {} });
        ASSERT_TRUE(runUntil([&] { return ! appUser->isLoading(); }));
        settle();
        // The hook refers to variables of this loop pass and must be gone before they are.
        preferences->afterRead = nullptr;
        EXPECT_TRUE(staged);
        // A removal by key alone would have deleted this text; it survives only if the value is
        // compared again as it is removed.
        EXPECT_EQ(preferences->getString(key), "staged meanwhile");
        if (key == signupKey)
            EXPECT_TRUE(appUser->hasPendingSignupProfileSync());
        // The placeholder is not JSON and would otherwise be found by the refresh of the next row.
        preferences->remove(key);
    }
}

// Terms that were not ticked go out as not accepted, never as this build's versions.
TEST_F(AppUserServiceTest, StagedSignupWithoutTheTermsSendsThemAsNotAccepted)
{
    answerProfile(200, userRecord("u-1", { { "onboarding_state", "bootstrap_only" }, { "username", nullptr } }).dump());
    signIn();
    ASSERT_TRUE(runUntil([&] { return ! appUser->isLoading(); }));
    std::vector<Json> patches;
    scripted->handlers["/v1/users/me"] = [&](const HttpRequest& request) {
        if (request.method == "PATCH")
            patches.push_back(Json::parse(*request.body));
        return ScriptedHttp::reply(200, userRecord("u-1", { { "onboarding_state", "bootstrap_only" }, { "username", nullptr } }))(request);
    };
    AppUserService::StagedSignup signup;
    signup.email = "river@example.com";
    signup.username = "river";
    signup.languageCode = "en";
    signup.syncImmediately = false;
    await(appUser->stageSignupConsents(signup));
    // Staged first without a sync, so the stored form can be read before a successful PATCH
    // removes it. The second staging then sends the same data.
    const auto staged = preferences->getString("tramelo.app_user.signup_legal_consent.v1.river@example.com");
    ASSERT_TRUE(staged.has_value());
    signup.syncImmediately = true;
    await(appUser->stageSignupConsents(signup));
    ASSERT_TRUE(runUntil([&] { return ! patches.empty() && ! appUser->isLoading(); }));
    for (const char* key : { "accepted_terms_version", "accepted_privacy_version", "accepted_at" })
    {
        // The lookup throws on a missing key, so the three fields must be present and null, both
        // in the store and in the request, rather than left out.
        EXPECT_TRUE(Json::parse(*staged).at(key).is_null()) << key;
        EXPECT_TRUE(patches[0].at(key).is_null()) << key;
    }
}

TEST_F(AppUserServiceTest, SignupCompletionRefusalsAndTheWelcomeMark)
{
    answerProfile(200, userRecord("u-1", { { "onboarding_state", "bootstrap_only" } }).dump());
    signIn();
    ASSERT_TRUE(runUntil([&] { return ! appUser->isLoading(); }));
    AppUserService::SignupProfile signup;
    signup.email = "river@example.com";
    signup.username = "River";
    // Shows where the text comes from in each case: an expired session has its own wording for the
    // signup, a refusal passes on the server's sentence, an empty body gives the general message,
    // and a known code takes precedence over the server's text.
    const std::tuple<int, const char*, const char*> refusals[] = {
        { 401, "{}", "Session expired. Please sign in again and finish account setup." },
        { 409, R"({"error":"That username is taken."})", "That username is taken." },
        { 500, "", "Failed to finish creating your account." },
        // A known refusal is the application's own (translated) text, not the server's wording.
        { 400, R"({"code":"CONSENT_REQUIRED","error":"consent missing"})", "Please agree to the Terms of Service and Privacy Policy." },
    };
    for (const auto& [status, body, expected] : refusals)
    {
        answerProfile(status, body);
        EXPECT_EQ(failureOf(appUser->completeSignupProfile(signup)), expected);
        EXPECT_EQ(appUser->lastError(), std::string(expected));
        // A refused completion must also end the loading state, otherwise the next attempt in this
        // loop would start with the service still busy.
        EXPECT_FALSE(appUser->isLoading());
    }
    answerProfile(200, userRecord("u-1").dump());
    await(appUser->completeSignupProfile(signup));
    EXPECT_EQ(appUser->lastError(), std::nullopt);
    EXPECT_TRUE(telemetry->saw("completed signup email u-1"));

    const auto requests = scripted->sent.size();
    // Marking the tour as seen is purely local: it sends nothing, and doing it twice changes
    // nothing further.
    await(appUser->stageWelcomeOnboardingSeen());
    await(appUser->stageWelcomeOnboardingSeen());
    EXPECT_EQ(scripted->sent.size(), requests);
    EXPECT_TRUE(appUser->snapshot()->hasSeenWelcomeOnboarding());
    EXPECT_TRUE(await(appUser->hasSeenWelcomeOnboardingLocally("u-1")));
    // The mark is stored per user, so another account on the same machine still gets the tour.
    EXPECT_FALSE(await(appUser->hasSeenWelcomeOnboardingLocally("u-2")));
}

// The welcome mark set just before the quit is written before the quit goes
// on: once the loop ends, a queued write never starts and the tour shows again.
TEST_F(AppUserServiceTest, TheQuitWaitsForTheWelcomeMarkAndItsCachedProfile)
{
    answerProfile(200, userRecord("u-1").dump());
    signIn();
    ASSERT_TRUE(runUntil([&] { return appUser->hasLoaded() && ! appUser->isLoading(); }));
    const auto markKey = std::string(AppUserService::welcomeSeenPrefix) + ".u-1";
    const auto cacheKey = std::string(AppUserService::profileCachePrefix) + ".u-1";

    std::promise<void> release;
    // A shared future can be waited on from the hook without being used up, whichever thread the
    // write runs on.
    const auto released = release.get_future().share();
    std::atomic<bool> markBegun { false };
    // Blocks only the write of the mark. Other keys pass, so the cached profile can be written
    // while the mark is held.
    preferences->beforeWrite = [&](const std::string& key) {
        if (key != markKey)
            return;
        markBegun = true;
        released.wait();
    };
    // Kept without being awaited, because the quit has to begin while this work is unfinished.
    const auto staging = appUser->stageWelcomeOnboardingSeen();
    auto quitting = QuitFlush::shared().flushAll(std::chrono::seconds(30));
    // Makes sure the write has really begun and is being held, so the quit checked below is
    // waiting for it.
    ASSERT_TRUE(turnLoopUntil([&] { return markBegun.load(); }));
    // Everything but the held write runs to its end.
    while (scheduler.hasPendingTurns())
    {
        scheduler.runPending();
        drainMessageLoop();
    }
    EXPECT_FALSE(quitting.isDone()) << "the quit went on with the welcome mark still unwritten";
    release.set_value();
    ASSERT_TRUE(turnLoopUntil([&] { return quitting.isDone(); }));
    EXPECT_TRUE(preferences->has(markKey)) << "the quit ended before the mark was written";
    const auto cached = preferences->getString(cacheKey);
    ASSERT_TRUE(cached.has_value());
    // The cached profile must carry the seen state as well, since it is what the next start shows
    // before the backend answers.
    EXPECT_NE(cached->find("signup_complete_welcome_seen"), std::string::npos);
    // Removed before the promise and flags it refers to go out of scope.
    preferences->beforeWrite = nullptr;
    await(staging);
}

// A write that fails holds up none behind it, and the quit still ends.
TEST_F(AppUserServiceTest, AFailedPreferenceWriteBlocksNoLaterOneNorTheQuit)
{
    answerProfile(200, userRecord("u-1").dump());
    signIn();
    ASSERT_TRUE(runUntil([&] { return appUser->hasLoaded() && ! appUser->isLoading(); }));
    const auto markKey = std::string(AppUserService::welcomeSeenPrefix) + ".u-1";
    const auto cacheKey = std::string(AppUserService::profileCachePrefix) + ".u-1";
    const auto localeKey = std::string(AppUserService::localeSyncPrefix) + ".u-1";

    // Atomic because the hook may run on a thread other than the one checking the counts.
    std::atomic<int> cacheWrites { 0 };
    std::atomic<int> localeWrites { 0 };
    preferences->beforeWrite = [&](const std::string& key) {
        if (key == localeKey)
            ++localeWrites;
        // The counter is raised after the comparison, so the first cache write throws and later
        // ones go through.
        if (key == cacheKey && cacheWrites++ == 0)
            throw std::runtime_error("disk full");
    };
    // The error reaches whoever awaits the staging, even though the mark itself was written.
    EXPECT_EQ(failureOf(appUser->stageWelcomeOnboardingSeen()), "disk full");
    EXPECT_TRUE(preferences->has(markKey)) << "the mark queued behind the failed cache write was never written";
    // The cache keeps its former content, without the seen state, because the write threw before
    // storing. A missing entry would pass as well.
    EXPECT_EQ(preferences->getString(cacheKey).value_or("").find("welcome_seen"), std::string::npos);

    await(appUser->stageLocalePreference("ko"));
    EXPECT_EQ(localeWrites.load(), 1) << "a write after the failed one was never written";
    auto quitting = QuitFlush::shared().flushAll(std::chrono::seconds(30));
    ASSERT_TRUE(turnLoopUntil([&] { return quitting.isDone(); }));
    // The result tells a flush that finished by itself from one that ran into its time limit of 30
    // seconds.
    EXPECT_TRUE(await(quitting)) << "the quit waited out its bound";
    preferences->beforeWrite = nullptr;
}

TEST_F(AppUserServiceTest, ASignupCompletionNeverReachesAnotherAccount)
{
    const auto patchesSent = [&] {
        return std::count_if(scripted->sent.begin(), scripted->sent.end(), [](const HttpRequest& r) { return r.method == "PATCH"; });
    };
    AppUserService::SignupProfile forA;
    forA.email = "a@example.com";
    forA.username = "alpha";

    // Another account signs in while the completion waits for A's refresh.
    answerProfile(200, userRecord("u-a", { { "onboarding_state", "bootstrap_only" }, { "email", "a@example.com" } }).dump());
    signIn("u-a", "a@example.com");
    ASSERT_TRUE(runUntil([&] { return appUser->hasLoaded() && ! appUser->isLoading(); }));
    scripted->handlers["/v1/users/me"] = scripted->pending();
    auto refreshOfA = appUser->refresh(true);
    settle();
    ASSERT_TRUE(appUser->isLoading());
    // The completion cannot send anything yet, as it first waits for the refresh that is being
    // held.
    auto completion = appUser->completeSignupProfile(forA);
    settle();
    // B signs in without A signing out, so the waiting completion has to check the account again
    // when it resumes.
    signIn("u-b", "b@example.com");
    settle();
    EXPECT_EQ(failureOf(std::move(completion)), "No active account.");
    EXPECT_EQ(patchesSent(), 0);

    // A completion made for A's e-mail while B is signed in.
    while (! scripted->waiting.empty())
    {
        // The first held request is still A's, and it too gets B's record. Settling inside the
        // loop lets any follow-up request join the queue, so the loop ends only when none is left.
        scripted->waiting.front().complete(HttpResponse { 200, userRecord("u-b", { { "email", "b@example.com" } }).dump(), {} });
        scripted->waiting.pop_front();
        settle();
    }
    ASSERT_TRUE(runUntil([&] { return ! appUser->isLoading(); }));
    // Nothing is in progress now, so this failure comes from comparing the signup's address with
    // that of the signed-in account.
    EXPECT_EQ(failureOf(appUser->completeSignupProfile(forA)), "No active account.");
    EXPECT_EQ(patchesSent(), 0);
    EXPECT_EQ(appUser->snapshot()->userId, "u-b");
}

TEST_F(AppUserServiceTest, AChangedIdentitySignatureRefreshesAtOnce)
{
    answerProfile(200, userRecord("u-1").dump());
    signIn("u-1", "river@example.com");
    ASSERT_TRUE(runUntil([&] { return appUser->hasLoaded() && ! appUser->isLoading(); }));
    // Sets a flag that stays up until a refresh has run its course.
    appUser->beginPostSignInResolution();
    EXPECT_TRUE(appUser->isResolvingPostSignIn());
    const auto before = scripted->count("/v1/users/me");

    // The user id stays the same and only the address changes, which is enough to refresh although
    // fifteen minutes have not passed.
    signIn("u-1", "river.new@example.com");
    ASSERT_TRUE(runUntil([&] { return ! appUser->isLoading(); }));
    EXPECT_FALSE(appUser->isResolvingPostSignIn());
    EXPECT_EQ(scripted->count("/v1/users/me") - before, 1);
    EXPECT_TRUE(appUser->hasLoaded()) << "the same account keeps its load state";
}

TEST_F(AppUserServiceTest, StagedLanguageIsSentOnceAndOnlyWhenItDiffers)
{
    std::vector<Json> patches;
    scripted->handlers["/v1/users/me"] = [&](const HttpRequest& request) {
        if (request.method == "PATCH")
            patches.push_back(Json::parse(*request.body));
        // The reported language is "en" until a PATCH has arrived and "ko" from then on.
        return ScriptedHttp::reply(200, userRecord("u-1", { { "locale_code", patches.empty() ? "en" : "ko" } }))(request);
    };
    signIn();
    ASSERT_TRUE(runUntil([&] { return ! appUser->isLoading(); }));
    EXPECT_TRUE(patches.empty());

    await(appUser->stageLocalePreference(" KO "));
    // The chosen language shows in the profile as soon as staging ends, normalised from " KO " and
    // without waiting for the backend.
    EXPECT_EQ(appUser->snapshot()->localeCode, "ko");
    ASSERT_TRUE(runUntil([&] { return ! appUser->isLoading(); }));
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0], Json({ { "locale_code", "ko" } }));
    EXPECT_FALSE(preferences->has("tramelo.app_user.locale_sync.v1.u-1"));

    // Staging what the profile already has is removed by the next refresh without a request.
    await(appUser->stageLocalePreference("ko"));
    ASSERT_TRUE(runUntil([&] { return ! appUser->isLoading(); }));
    EXPECT_EQ(patches.size(), 1u);
    EXPECT_FALSE(preferences->has("tramelo.app_user.locale_sync.v1.u-1"));

    // A language chosen again while the former one is on its way is kept and goes out next.
    std::deque<async::Completer<HttpResponse>> held;
    // Reads keep reporting "ko", so both "ja" and "en" differ from the record and have to be sent.
    scripted->handlers["/v1/users/me"] = [&](const HttpRequest& request) {
        if (request.method != "PATCH")
            return ScriptedHttp::reply(200, userRecord("u-1", { { "locale_code", "ko" } }))(request);
        patches.push_back(Json::parse(*request.body));
        held.emplace_back("reply");
        return held.back().task();
    };
    await(appUser->stageLocalePreference("ja"));
    ASSERT_TRUE(runUntil([&] { return held.size() == 1u; }));
    await(appUser->stageLocalePreference("en"));
    held.front().complete(HttpResponse { 200, userRecord("u-1", { { "locale_code", "ja" } }).dump(), {} });
    ASSERT_TRUE(runUntil([&] { return ! appUser->isLoading(); }));
    // The reply to "ja" finds "en" stored and leaves it alone. The language is stored as plain
    // text, not as JSON.
    EXPECT_EQ(preferences->getString("tramelo.app_user.locale_sync.v1.u-1"), "en");
    // The newer choice waits for a refresh, and the request is forced here because the profile has
    // just been fetched.
    appUser->refresh(true);
    ASSERT_TRUE(runUntil([&] { return held.size() == 2u; }));
    EXPECT_EQ(patches.back(), Json({ { "locale_code", "en" } }));
    held.back().complete(HttpResponse { 200, userRecord("u-1", { { "locale_code", "en" } }).dump(), {} });
    ASSERT_TRUE(runUntil([&] { return ! appUser->isLoading(); }));
    EXPECT_FALSE(preferences->has("tramelo.app_user.locale_sync.v1.u-1"));

    // Signed out, nothing is staged.
    scripted->handlers["/v1/auth/sign-out"] = ScriptedHttp::reply(200, Json::object());
    await(auth->signOut());
    await(appUser->stageLocalePreference("ja"));
    settle();
    EXPECT_FALSE(preferences->has("tramelo.app_user.locale_sync.v1.u-1"));
}

} // namespace
} // namespace tramelo

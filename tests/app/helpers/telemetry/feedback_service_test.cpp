/*
 * Checks feedback from the raw text to the stored line: cleaning the message, building the JSON
 * body, naming the locale, posting with the account's token, and retrying or reporting a failure.
 * Most service tests run on one fixture that signs an account in through a scripted HTTP client
 * and then scripts the feedback endpoint's replies. The same client records every request, so a
 * test that counts feedback requests more than once clears that record before scripting its
 * replies. The last test runs against a local backend instead and reads the file it keeps.
 */
#include "app/helpers/telemetry/feedback_service.h"

#include "app/helpers/telemetry/feedback_text_sanitizer.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/helpers/sign_in/account_test_fixture.h"
#include "tests/support/expect_refused.h"

#include <fstream>

namespace tramelo
{
namespace
{
using testing::ScriptedHttp;

TEST(FeedbackTextSanitizerTest, CleansLinesControlsAndLength)
{
    // 1499 letters, a space and 500 letters make 2000 characters. The cut at 1500 ends on the
    // space, which must go too, so trailing blanks are trimmed after the cut and 1499 letters
    // remain.
    const auto twoThousand = std::string(1499, 'a') + " " + std::string(500, 'b');
    std::string kana;
    // Each of these characters is three bytes in UTF-8 but one UTF-16 unit, so 4497 bytes count as
    // 1499 units. A limit counted in bytes would cut this text far too early.
    for (int i = 0; i < 1499; ++i)
        kana += "\xE3\x81\x82";
    // Both \r\n and a lone \r become \n, three or more breaks shrink to two, and runs of blanks
    // become one space. Blanks beside a break go as well, otherwise the breaks in "x \n \n \n y"
    // would not be adjacent and could not shrink. The literal after \x7F is split because a hex
    // escape would take the b as another digit.
    const std::pair<std::string, std::string> cases[] = {
        { "  first line\r\n\r\n\r\n\r\nsecond\t\tline  ", "first line\n\nsecond line" },
        { "a\rb\r\n\r\nc", "a\nb\n\nc" },
        { "a\x01\x08\x0B\x0C\x0E\x1F\x7F" "b\tc", "ab c" },
        { " \t \n\n  \n", "" },
        { "x\n\n\n\n\ny", "x\n\ny" },
        { "x \n \n \n y", "x\n\ny" },
        { twoThousand, std::string(1499, 'a') },
        // Cut at 1500 UTF-16 units: the surrogate pair that would straddle it stays out whole.
        { kana + "\xF0\x9F\x8E\xB5", kana },
        { kana + "x\xF0\x9F\x8E\xB5", kana + "x" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(FeedbackTextSanitizer::sanitize(input), expected) << input.substr(0, 40);
}

TEST(FeedbackSubmissionRequestTest, BodyKeysInOrderAndOnlyWhatIsThere)
{
    const Json client = { { "platform", "linux" }, { "locale", "ko-KR" } };
    // Collects the keys in the order the object yields them. The expected order is not
    // alphabetical, so the JSON type has to keep the order of insertion.
    const auto keysOf = [](const Json& json) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : json.items())
            keys.push_back(key);
        return keys;
    };

    // The blanks around "hi" are gone in the body below: toJson cleans the message itself, so a
    // caller may pass the raw text.
    FeedbackSubmissionRequest plain { FeedbackCategory::bugReport, FeedbackSource::dawChat, "  hi  ", true, std::nullopt, std::nullopt };
    const auto body = plain.toJson(client);
    EXPECT_EQ(keysOf(body), (std::vector<std::string> { "category", "source", "message", "allow_email_contact", "client" }));
    EXPECT_EQ(writeJsonText(body),
              R"({"category":"bug_report","source":"daw_chat","message":"hi","allow_email_contact":true,"client":{"platform":"linux","locale":"ko-KR"}})");

    auto empty = plain;
    // A context that is present but holds nothing counts as no context, so the key is left out
    // rather than sent with an empty object.
    empty.context = FeedbackContextPayload {};
    EXPECT_FALSE(empty.toJson(client).contains("context"));

    auto full = plain;
    // The history has one entry and the second part is an empty object. Only chat_history may
    // appear, so empty parts are dropped one by one.
    full.context = FeedbackContextPayload { { Json { { "role", "user" } } }, Json::object() };
    // Three bytes encode to exactly four base64 characters without padding: FF D8 FF gives "/9j/".
    full.screenshot = FeedbackScreenshotAttachment { { 0xFF, 0xD8, 0xFF }, 640, 360 };
    const auto fullBody = full.toJson(client);
    EXPECT_EQ(writeJsonText(fullBody["context"]), R"({"chat_history":[{"role":"user"}]})");
    EXPECT_EQ(writeJsonText(fullBody["screenshot"]), R"({"mime_type":"image/jpeg","data_base64":"/9j/","width":640,"height":360})");
}

// The backend is told the locale as a language tag, whatever the C library
// makes of the locale (it describes en_US as "American English").
TEST(FeedbackClientContextTest, TheLocaleIsTheLanguageTagOfTheLocaleInForce)
{
    struct Case
    {
        // No value means that the variable is not set for the case.
        std::optional<std::string> lcAll, lcMessages, lang;
        std::string expected;
    };
    // LC_ALL and LC_MESSAGES each win over LANG. The encoding after the dot and the modifier after
    // the @ are dropped and the underscore becomes a hyphen, so sr_RS@latin gives sr-RS. The C
    // locale names no language and falls back to en-US, as does an environment that names none.
    const Case cases[] = {
        { std::nullopt, std::nullopt, "en_US.UTF-8", "en-US" },
        { std::nullopt, std::nullopt, "ko_KR.UTF-8", "ko-KR" },
        { "ja_JP.UTF-8", std::nullopt, "ko_KR.UTF-8", "ja-JP" },
        { std::nullopt, "ko_KR.UTF-8", "en_US.UTF-8", "ko-KR" },
        { std::nullopt, std::nullopt, "sr_RS@latin", "sr-RS" },
        { std::nullopt, std::nullopt, "de", "de" },
        { std::nullopt, std::nullopt, "C.UTF-8", "en-US" },
        { std::nullopt, std::nullopt, std::nullopt, "en-US" },
    };
    for (const auto& c : cases)
    {
        testing::ScopedEnvironment environment;
        // GNU gettext reads LANGUAGE ahead of the other variables, so a value from the machine
        // running the tests is kept out.
        environment.set("LANGUAGE", std::nullopt);
        environment.set("LC_ALL", c.lcAll);
        environment.set("LC_MESSAGES", c.lcMessages);
        environment.set("LANG", c.lang);
        EXPECT_EQ(FeedbackService::platformLocaleTag(), c.expected) << c.lang.value_or("(no LANG)");
        // Only the client and the address are given, so the locale comes from the default
        // dependency, which has to agree with platformLocaleTag. No request is made here.
        FeedbackService service({ std::make_shared<ScriptedHttp>(), [] { return std::string(); } });
        EXPECT_EQ(service.clientContext()["locale"], c.expected);
    }
}

// A locale may be named by its path, which the C library loads from there:
// the feedback must not carry the user's folders to the backend.
TEST(FeedbackClientContextTest, ALocaleNamedByItsPathSendsNoPath)
{
    // One path ends in an encoding and the other does not, so removing the folders must not depend
    // on finding a dot.
    for (const char* lang : { "/home/alice/locales/ko_KR.UTF-8", "/home/alice/locales/ko_KR" })
    {
        testing::ScopedEnvironment environment;
        environment.set("LANGUAGE", std::nullopt);
        environment.set("LC_ALL", std::nullopt);
        environment.set("LC_MESSAGES", std::nullopt);
        environment.set("LANG", std::string(lang));
        const auto tag = FeedbackService::platformLocaleTag();
        // Only the absence of a slash is required; which tag results is left open.
        EXPECT_EQ(tag.find('/'), std::string::npos) << lang << " gave " << tag;
    }
}

// Each test starts with an account signed in, whose access token is A1. The auth service and the
// feedback service share one scripted client, so its record holds sign-in requests as well as
// feedback.
class FeedbackServiceTest : public testing::AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        // The client has to be in place, with its sign-in reply, before the auth service is
        // created and used below.
        http = scripted;
        scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(200, testing::sessionReply("A1", "B1", "rt_1_x"));
        auth = AuthService::create(authDependencies([] { return std::string("https://api.example.test/prod/"); }));
        // Sign-in waits for initialization to end. A failed assertion here makes the test
        // framework skip the test body.
        ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
        await(auth->signInWithEmail("river@example.com", "pw"));
    }

    void TearDown() override
    {
        // The fixture lets go of the auth service before the base class takes down what it set up,
        // the reverse of the order in SetUp.
        auth.reset();
        AccountTest::TearDown();
    }

    FeedbackService service(std::string base = "https://api.example.test/prod/", std::string version = "")
    {
        // The lambdas copy the address and version because the service calls them after this
        // function has returned. The fixed locale keeps the expected body independent of the
        // machine.
        return FeedbackService({ scripted, [base] { return base; }, [version] { return version; }, [] { return std::string("ja-JP"); } });
    }

    // Answers the feedback endpoint from the list, one reply a request.
    void answer(std::vector<std::pair<int, std::string>> replies)
    {
        scripted->handlers["/v1/feedback"] = [replies = std::move(replies), this](const HttpRequest&) {
            // The request being answered is already counted, hence the minus one: the first
            // request gets reply 0 and the second reply 1. Further requests repeat the last reply,
            // so an unwanted retry shows up in the count. The list must not be empty, and earlier
            // feedback requests must be cleared from the record first or the index starts too far
            // on.
            const auto index = std::min(static_cast<std::size_t>(scripted->count("/v1/feedback")) - 1, replies.size() - 1);
            // The time comes from the fixture's scheduler and lets a test measure the pause
            // between two attempts.
            answeredAt.push_back(scheduler.now());
            return async::Task<HttpResponse>::completed(HttpResponse { replies[index].first, replies[index].second, {} });
        };
    }

    const FeedbackSubmissionRequest request { FeedbackCategory::feedback, FeedbackSource::home, " Great app ", false, std::nullopt, std::nullopt };
    std::shared_ptr<ScriptedHttp> scripted = std::make_shared<ScriptedHttp>();
    std::shared_ptr<AuthService> auth;
    std::vector<std::chrono::milliseconds> answeredAt;
};

TEST_F(FeedbackServiceTest, PostsTheBodyWithTheTokenToTheEndpoint)
{
    // The reply is 201, so success is not limited to status 200.
    answer({ { 201, "{}" } });
    // The blanks around the version must not reach the body, and the slash ending the address must
    // not be doubled in the URL.
    auto s = service("https://api.example.test/prod/", " 1.2.3 ");
    await(s.submit(*auth, request));
    const auto& sent = scripted->sent.back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, "https://api.example.test/prod/v1/feedback");
    EXPECT_EQ(sent.headers, (HttpHeaders { { "Authorization", "Bearer A1" }, { "Accept", "application/json" }, { "Content-Type", "application/json" } }));
    EXPECT_EQ(sent.body, R"({"category":"feedback","source":"home","message":"Great app","allow_email_contact":false,)"
                         R"("client":{"platform":"linux","locale":"ja-JP","app_version":"1.2.3"}})");
    EXPECT_EQ(sent.timeout, FeedbackService::requestTimeout);
}

TEST_F(FeedbackServiceTest, BusyAnswersAreTriedOnceMoreAndEveryFailureHasItsMessage)
{
    struct Case
    {
        std::vector<std::pair<int, std::string>> replies;
        std::string expected; // "succeeded" or the failure's message
        int attempts;
    };
    // A first 429, 502 or 503 is followed by one more attempt; 400, 403, 422 and 500 are final at
    // once. With two 429 replies whose texts are empty and "   ", the second attempt is the last,
    // its error trims to nothing, and the message falls back to the one with the status number.
    const Case cases[] = {
        { { { 503, "" }, { 200, "{}" } }, "succeeded", 2 },
        { { { 429, R"({"error":"  Slow down  "})" }, { 429, R"({"error":"  Slow down  "})" } }, "Slow down", 2 },
        { { { 429, "" }, { 429, R"({"error":"   "})" } }, "Feedback submission failed (429).", 2 },
        { { { 502, "" }, { 504, "" } }, "Feedback service is temporarily unavailable. Please try again in a moment.", 2 },
        { { { 403, "" } }, "Session expired. Please sign in again and resend feedback.", 1 },
        { { { 400, R"({"error":"Too long"})" } }, "Too long", 1 },
        // The local backend's refusal, in the application's own (translated) words.
        { { { 400, R"({"code":"INVALID_FEEDBACK","error":"unreadable"})" } }, "The feedback could not be read.", 1 },
        { { { 500, "not json" } }, "Feedback submission failed (500).", 1 },
        // Only a text is a sentence to show: anything else under "error" is no message.
        { { { 400, R"({"error":{"message":"nested"}})" } }, "Feedback submission failed (400).", 1 },
        { { { 422, R"({"error":42})" } }, "Feedback submission failed (422).", 1 },
        { { { 400, R"({"error":["a"],"message":"Other"})" } }, "Feedback submission failed (400).", 1 },
        { { { 400, R"({"message":{"a":1}})" } }, "Feedback submission failed (400).", 1 },
        { { { 400, R"({"error":null,"Message":7})" } }, "Feedback submission failed (400).", 1 },
        { { { 400, R"({"message":"Other"})" } }, "Feedback submission failed (400).", 1 },
        // Codes of the sign-in service are no feedback's words.
        { { { 400, R"({"code":"NotAuthorizedException","error":"Message too long"})" } }, "Message too long", 1 },
        { { { 400, R"({"__type":"x#UserNotFoundException","error":"Unknown workspace"})" } }, "Unknown workspace", 1 },
    };
    // All cases use the same signed-in account. The 403 case tells the user to sign in again but
    // must leave the session usable, because later cases send without a new sign-in.
    for (const auto& c : cases)
    {
        // Clearing comes before the new replies are used, since answer picks a reply by the number
        // of feedback requests on record.
        scripted->sent.clear();
        answeredAt.clear();
        answer(c.replies);
        auto s = service();
        EXPECT_EQ(failureOf(s.submit(*auth, request)), c.expected) << c.replies.front().first;
        EXPECT_EQ(scripted->count("/v1/feedback"), c.attempts) << c.replies.front().first;
        // Only cases with two attempts have a pause to measure.
        if (answeredAt.size() == 2)
        {
            EXPECT_EQ(answeredAt[1] - answeredAt[0], FeedbackService::retryPause);
        }
    }
}

TEST_F(FeedbackServiceTest, WithoutABaseUrlNothingIsSent)
{
    auto s = service("  ");
    EXPECT_EQ(failureOf(s.submit(*auth, request)), "Feedback service is unavailable right now.");
    // The count covers the feedback path alone, so the fixture's sign-in request does not disturb
    // it.
    EXPECT_EQ(scripted->count("/v1/feedback"), 0);
}

// A busy first answer is tried again only for the account that wrote the
// message: after a sign-out, and a sign-in of someone else, during the pause
// it must not go out under the new account's token.
TEST_F(FeedbackServiceTest, TheRetryBelongsToTheSessionTheSendBeganIn)
{
    for (const bool otherSignsIn : { false, true })
    {
        SCOPED_TRACE(otherSignsIn ? "another account signed in" : "signed out");
        // Both rounds start from the writer's own session, whatever the previous round left
        // behind. The sign-in reply is set again because a round may replace it further down.
        await(auth->signOut());
        scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(200, testing::sessionReply("A1", "B1", "rt_1_x"));
        await(auth->signInWithEmail("river@example.com", "pw"));
        scripted->sent.clear();
        answer({ { 503, "" }, { 200, "{}" } });
        auto s = service();
        auto sending = s.submit(*auth, request);
        // Lets the first attempt get its 503 without running out the pause. The count of one
        // confirms that the sign-out below falls between the two attempts.
        ASSERT_TRUE(settle());
        ASSERT_EQ(scripted->count("/v1/feedback"), 1);

        await(auth->signOut());
        if (otherSignsIn)
        {
            scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(200, testing::sessionReply("A2", "B2", "rt_2_x", 3600, true, "u-2"));
            await(auth->signInWithEmail("sea@example.com", "pw"));
        }
        // A reply of 200 is waiting as the second answer, so a wrong retry would show as
        // "succeeded" here and as a count of two below.
        EXPECT_EQ(failureOf(sending), "Session expired. Please sign in again and resend feedback.");
        EXPECT_EQ(scripted->count("/v1/feedback"), 1);
    }
}

// A refresh that moves the writer to another backend session (a legacy
// session's first exchange does, raising the generation) leaves the message
// theirs: the busy answer is tried again.
TEST_F(FeedbackServiceTest, ABusyAnswerAfterTheWritersSessionMovedIsTriedAgain)
{
    await(auth->signOut());
    // The refresh token lacks the rt_ form used by the other replies, which makes this a legacy
    // session that is exchanged on its first refresh.
    scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(200, testing::sessionReply("A1", "B1", "legacy-refresh"));
    scripted->handlers["/v1/auth/refresh"] = ScriptedHttp::reply(200, testing::sessionReply("A2", "B2", "rt_2_x"));
    await(auth->signInWithEmail("river@example.com", "pw"));
    // Read after the sign-in, so that only a change during the send can raise it.
    const auto generation = auth->sessionGeneration();
    scripted->sent.clear();
    answer({ { 503, "" }, { 200, "{}" } });
    auto s = service();
    await(s.submit(*auth, request));
    // Shows that the session did move during the send. Without this check an ordinary retry within
    // one session would pass the test too.
    EXPECT_GT(auth->sessionGeneration(), generation);
    EXPECT_EQ(scripted->count("/v1/feedback"), 2);
}

// Without the network a send would call through nothing; without the
// address, version or locale the request could not be made at all.
TEST_F(FeedbackServiceTest, AServiceWithoutADependencyIsRefused)
{
    using Dependencies = FeedbackService::Dependencies;
    // Each entry spoils one member of an otherwise complete set, so a refusal can be put down to
    // that member. The set names only the client and the address; the version and locale come from
    // their defaults.
    testing::expectEachRefused<Dependencies>(
        {
            { "http", [](Dependencies& d) { d.http = nullptr; } },
            { "apiBaseUrl", [](Dependencies& d) { d.apiBaseUrl = nullptr; } },
            { "appVersion", [](Dependencies& d) { d.appVersion = nullptr; } },
            { "localeTag", [](Dependencies& d) { d.localeTag = nullptr; } },
        },
        [this] { return Dependencies { scripted, [] { return std::string("https://api.example.test"); } }; },
        [](Dependencies d) { FeedbackService refused(std::move(d)); });
}

// The real local backend takes a signed-in user's feedback and refuses others.
class FeedbackLocalBackendTest : public testing::AccountTest
{
protected:
    // The backend keeps its files in the fixture's folder, where the test reads them back. The
    // base class is constructed first, so folder is ready when this initializer runs.
    testing::LocalBackend backend { folder / "backend", {} };
};

TEST_F(FeedbackLocalBackendTest, TheBackendKeepsWhatWasSent)
{
    auto auth = AuthService::create(authDependencies([this] { return backend.url(); }));
    ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
    const std::string password = "Tramelo!Pass1";
    // Registration is expected to end in this exception: the account exists but its address is
    // still to be confirmed with the code the backend issued. Confirming it also signs the user
    // in, which the send below relies on.
    EXPECT_THROW(await(auth->registerWithEmail("2000-01-01", "river@example.com", "Stone", "River", "en", "River Stone", password)),
                 AuthEmailConfirmationRequiredException);
    await(auth->confirmEmailSignUp(backend.lastCode("river@example.com"), "river@example.com", password));

    FeedbackService service({ http, [this] { return backend.url(); }, [] { return std::string("0.1.0"); }, [] { return std::string("en-US"); } });
    await(service.submit(*auth, { FeedbackCategory::bugReport, FeedbackSource::account, "It\r\n\r\n\r\ncrashed\t\there ", true, std::nullopt, std::nullopt }));

    // The file holds one JSON object per line, and the first line is the only message sent so far.
    std::ifstream file(folder / "backend" / "feedback.jsonl");
    std::string line;
    ASSERT_TRUE(std::getline(file, line));
    const auto kept = Json::parse(line);
    EXPECT_EQ(kept["message"], "It\n\ncrashed here");
    EXPECT_EQ(kept["category"], "bug_report");
    EXPECT_EQ(kept["source"], "account");
    EXPECT_EQ(kept["allow_email_contact"], true);
    EXPECT_EQ(writeJsonText(kept["client"]), R"({"platform":"linux","locale":"en-US","app_version":"0.1.0"})");
    // The mask leaves just the read, write and execute bits. They must equal 0600, so other users
    // of the machine cannot read the stored messages.
    EXPECT_EQ(std::filesystem::status(folder / "backend" / "feedback.jsonl").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    await(auth->signOut());
    // This text lacks the "and resend feedback" of a 403 reply, which tells a send without a
    // session from one the server refused.
    EXPECT_EQ(failureOf(service.submit(*auth, { FeedbackCategory::feedback, FeedbackSource::home, "hi", false, std::nullopt, std::nullopt })),
              "Session expired. Please sign in again.");
}
} // namespace
} // namespace tramelo

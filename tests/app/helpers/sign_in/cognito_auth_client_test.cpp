/*
 * Drives the sign-in API client over real HTTP: a loopback server in the test process answers with
 * whatever status and body reply() last set and stores the request it saw. A test sets the reply,
 * awaits a client call, then inspects the parsed result and lastRequest(). Calls that should be
 * refused go through failure(), which hands back the exception. Requests are handled on the
 * server's own threads, so reply(), lastRequest() and the handler share one mutex. The plain TEST
 * covers the client's static parsing rules and needs no server.
 */
#include "app/helpers/sign_in/cognito_auth_client.h"

#include "tests/support/awaiting_test.h"
#include "tests/support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
using tramelo::BackendFormatError;
using tramelo::CognitoApiException;
using tramelo::CognitoAuthClient;
using tramelo::Json;

struct SeenRequest
{
    std::string method;
    std::string path;
    std::string body;
    std::string authorization;
    std::string contentType;
};

// Answers every request with the reply set by the test and remembers the last request.
class CognitoAuthClientTest : public tramelo::testing::AwaitingTest
{
protected:
    void SetUp() override
    {
        AwaitingTest::SetUp();
        const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard lock(mutex);
            seen = { request.method, request.path, request.body, request.get_header_value("Authorization"),
                     request.get_header_value("Content-Type") };
            ++requestCount;
            response.status = replyStatus;
            // With an empty reply body no content is set at all, which is how the 204 and 500
            // cases send a bare status.
            if (! replyBody.empty())
                response.set_content(replyBody, "application/json");
        };
        server.server.Get(".*", handler);
        server.server.Post(".*", handler);
        server.server.Patch(".*", handler);
        server.server.Delete(".*", handler);
        server.start();
        // The port is known only after start(). The added slash makes each request go through the
        // slash joining too: this base plus a v1 path must still arrive as /v1/auth/refresh, with
        // no doubled slash.
        baseUrl = server.baseUrl() + "/";
    }

    void TearDown() override
    {
        server.stop();
        AwaitingTest::TearDown();
    }

    // Runs the task to its end and returns the exception by value, so a test can compare code and
    // message. Other exception types are not caught here and fail the test through GoogleTest. If
    // nothing was thrown, the test is marked as failed and a placeholder is returned; ADD_FAILURE
    // is used because FAIL() returns void and would not compile in a function with a result.
    template <typename T>
    CognitoApiException failure(tramelo::async::Task<T> task)
    {
        EXPECT_TRUE(runUntil([&] { return task.isDone(); }));
        try
        {
            task.outcome().rethrowIfFailed();
        }
        catch (const CognitoApiException& e)
        {
            return e;
        }
        ADD_FAILURE() << "no CognitoApiException";
        return CognitoApiException("none", "none");
    }

    // The reply stays in force for later requests until the next call; before the first call it is
    // 200 with an empty JSON object.
    void reply(int status, std::string body)
    {
        const std::lock_guard lock(mutex);
        replyStatus = status;
        replyBody = std::move(body);
    }

    // Returns a copy made under the lock, so the caller's comparisons do not touch the struct the
    // handler writes to.
    SeenRequest lastRequest()
    {
        const std::lock_guard lock(mutex);
        return seen;
    }

    tramelo::testing::LoopbackHttpServer server;
    tramelo::CurlHttpClient http;
    std::string baseUrl;
    // The lambda reads baseUrl when the client asks for it, not at construction, when it is still
    // empty. A test can therefore point the same client elsewhere by assigning baseUrl.
    CognitoAuthClient client { http, [this] { return baseUrl; } };
    std::mutex mutex;
    SeenRequest seen;
    // Counts what actually reached the server, so a test can tell a refusal inside the client from
    // a failed exchange.
    int requestCount = 0;
    int replyStatus = 200;
    std::string replyBody = "{}";
};

TEST(CognitoAuthClientRules, UrlJoinErrorCodesAndBodies)
{
    EXPECT_EQ(CognitoAuthClient::joinUrl(" https://api.example.com/ ", "v1/auth/refresh"), "https://api.example.com/v1/auth/refresh");
    EXPECT_EQ(CognitoAuthClient::joinUrl("https://api.example.com/prod", "/v1/users/me"), "https://api.example.com/prod/v1/users/me");

    // The rows fix the precedence. In "A#B#C" only the part after the last # counts, and with no
    // message key the code serves as the message. An empty "code" still wins over a filled
    // "__type", giving UnknownException rather than "Later". "error" is preferred to "message",
    // and the number 429 is turned into text.
    const struct
    {
        Json map;
        std::string code;
        std::string message;
    } cases[] = {
        { { { "__type", "com.amazon#NotAuthorizedException" }, { "message", " Wrong password " } }, "NotAuthorizedException", "Wrong password" },
        { { { "code", "INVALID_CREDENTIALS" }, { "error", "Bad" }, { "message", "Other" } }, "INVALID_CREDENTIALS", "Bad" },
        { { { "Code", "A#B#C" } }, "C", "C" },
        { { { "code", "" }, { "__type", "Later" } }, "UnknownException", "UnknownException" },
        { Json::object(), "UnknownException", "UnknownException" },
        { { { "code", 429 }, { "Message", "Slow down" } }, "429", "Slow down" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CognitoAuthClient::extractErrorCode(c.map), c.code) << c.map.dump();
        EXPECT_EQ(CognitoAuthClient::extractErrorMessage(c.map), c.message) << c.map.dump();
    }

    EXPECT_EQ(CognitoAuthClient::decodeBody("  \n"), Json::object());
    // Valid JSON that is not an object counts as an empty object, like a blank body; only text
    // that cannot be parsed throws.
    EXPECT_EQ(CognitoAuthClient::decodeBody("[1,2]"), Json::object());
    EXPECT_EQ(CognitoAuthClient::decodeBody("{\"a\":1}")["a"], 1);
    EXPECT_THROW(CognitoAuthClient::decodeBody("<html>Bad gateway</html>"), BackendFormatError);
}

TEST_F(CognitoAuthClientTest, ErrorRepliesBecomeCodesAndMessages)
{
    reply(400, R"({"__type":"prefix#NotAuthorizedException","message":"Incorrect username or password."})");
    auto e = failure(client.signInWithEmail("a@b.c", "pw"));
    EXPECT_EQ(e.code, "NotAuthorizedException");
    EXPECT_EQ(e.message, "Incorrect username or password.");

    // The empty body decodes to an empty object, so code and message both fall back to
    // UnknownException.
    reply(500, "");
    e = failure(client.signOut("token"));
    EXPECT_EQ(e.code, "UnknownException");
    EXPECT_EQ(e.message, "UnknownException");

    reply(204, "");
    EXPECT_NO_THROW(await(client.updateUserAttributes("token", "River")));

    // An error page that is not JSON is a format error, not a backend refusal.
    reply(502, "<html>Bad gateway</html>");
    auto page = client.signOut("token");
    ASSERT_TRUE(runUntil([&] { return page.isDone(); }));
    EXPECT_THROW(page.outcome().rethrowIfFailed(), BackendFormatError);
}

TEST_F(CognitoAuthClientTest, RequestsCarryTheirMethodPathHeadersAndBody)
{
    reply(200, R"({"tokens":{"access_token":"a","id_token":"i","refresh_token":"rt_1_s","expires_in":600},
                   "user":{"user_id":"u-1","email":" River@Example.com ","email_verified":true,"display_name":"  "}})");
    // The first argument is blank, so no Authorization header goes out. In the next call "  tok  "
    // is trimmed and becomes "Bearer tok".
    const auto session = await(client.refreshSession(" ", "rt_1_s"));
    EXPECT_EQ(lastRequest().method, "POST");
    EXPECT_EQ(lastRequest().path, "/v1/auth/refresh");
    EXPECT_EQ(lastRequest().body, R"({"refresh_token":"rt_1_s"})");
    EXPECT_EQ(lastRequest().authorization, "");
    EXPECT_EQ(lastRequest().contentType, "application/json");
    EXPECT_EQ(session.tokens.refreshToken, "rt_1_s");
    EXPECT_EQ(session.user.userId, "u-1");
    EXPECT_EQ(session.user.email, "river@example.com");
    EXPECT_TRUE(session.user.emailVerified);
    EXPECT_EQ(session.user.name, std::nullopt);

    // Here the profile is not wrapped in "user" and the name comes as displayName instead of
    // display_name; both forms must be read. Id and name are trimmed, and the email is also
    // lower-cased.
    reply(200, R"({"user_id":" u-2 ","email":"X@Y.z","emailVerified":true,"displayName":" Stone "})");
    const auto user = await(client.getCurrentUser("  tok  "));
    EXPECT_EQ(lastRequest().method, "GET");
    EXPECT_EQ(lastRequest().path, "/v1/users/me");
    EXPECT_EQ(lastRequest().authorization, "Bearer tok");
    EXPECT_EQ(lastRequest().contentType, "");
    EXPECT_EQ(user.userId, "u-2");
    EXPECT_EQ(user.email, "x@y.z");
    EXPECT_EQ(user.name, "Stone");

    reply(200, R"({"user":{"email":" kept@example.com "}})");
    // The arguments are strings in a row, so swapping two would still compile; the distinct values
    // F, G and N expose a swap in the body. The blank locale is left out of the body. The username
    // comes from the reply's email, and in the second call, where the reply has none, from the
    // address that was sent.
    EXPECT_EQ(await(client.signUpEmail("2000-01-01", "a@b.c", "F", "G", " ", "N", "pw")).username, "kept@example.com");
    EXPECT_EQ(lastRequest().body,
              R"({"email":"a@b.c","password":"pw","name":"N","given_name":"G","family_name":"F","birthdate":"2000-01-01"})");
    reply(200, "{}");
    EXPECT_EQ(await(client.signUpEmail("", "a@b.c", "", "", "ko", "", "pw")).username, "a@b.c");
    EXPECT_EQ(Json::parse(lastRequest().body)["locale"], "ko");
}

TEST_F(CognitoAuthClientTest, DeleteUserSendsOnlyTheKeysItHas)
{
    // Empty password and empty social data drop their keys, while confirmation_text is sent even
    // when empty.
    await(client.deleteUser("tok", "", "", Json::object()));
    EXPECT_EQ(lastRequest().method, "DELETE");
    EXPECT_EQ(lastRequest().body, R"({"confirmation_text":""})");

    Json social = { { "provider", "google" }, { "id_token", "x" } };
    await(client.deleteUser("tok", "DELETE", " pw ", social));
    const auto body = Json::parse(lastRequest().body);
    // The password arrives with its blanks, unlike the token and email values, which are trimmed.
    EXPECT_EQ(body["current_password"], " pw ");
    EXPECT_EQ(body["social_reauth"]["provider"], "google");
}

TEST_F(CognitoAuthClientTest, NoBackendOrAnInsecureOneFailsBeforeAnyTraffic)
{
    const struct
    {
        std::string base;
        std::string code;
    } cases[] = {
        { "  ", "BackendNotConfigured" },
        { "http://api.example.com", "InsecureBackendUrl" },
        { "http://localhost:" + std::to_string(server.port), "InsecureBackendUrl" },
    };
    for (const auto& c : cases)
    {
        baseUrl = c.base;
        EXPECT_EQ(failure(client.signInWithEmail("a@b.c", "pw")).code, c.code) << c.base;
    }
    EXPECT_EQ(requestCount, 0);
}

TEST_F(CognitoAuthClientTest, NoReplyIsANetworkError)
{
    // A client that never answers within its time-out.
    class TimingOutClient final : public tramelo::HttpClient
    {
    public:
        tramelo::async::Task<tramelo::HttpResponse> send(tramelo::HttpRequest request, tramelo::async::CancellationToken) override
        {
            timeout = request.timeout;
            throw tramelo::HttpError(tramelo::HttpError::Kind::timedOut, "timed out");
            // Not reached, but it makes send() a coroutine. Without it the throw would leave the
            // call itself instead of passing through the returned task.
            co_return tramelo::HttpResponse {};
        }
        std::chrono::milliseconds timeout {};
    } timingOut;
    CognitoAuthClient slowClient { timingOut, [this] { return baseUrl; } };
    const auto e = failure(slowClient.signOut("tok"));
    EXPECT_EQ(e.code, "NetworkError");
    EXPECT_EQ(e.message, "Network error. Please check your connection and try again.");
    EXPECT_EQ(timingOut.timeout, std::chrono::seconds(20));

    // Now the real HTTP client meets a closed port, which must give the same code as the time-out.
    // TearDown calls stop() once more, so stop() has to accept a second call.
    server.stop();
    EXPECT_EQ(failure(client.signOut("tok")).code, "NetworkError");
}
} // namespace

#include "app/core/http_client.h"

#include "embedding/async/async_error.h"
#include "embedding/async/cancellation_source.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/support/awaiting_test.h"
#include "tests/support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace
{
using tramelo::CurlHttpClient;
using tramelo::HttpError;
using tramelo::HttpRequest;
using tramelo::HttpResponse;

// Answers one connection with the given bytes, as they are, and closes it:
// replies no well-behaved server library would write.
class RawReplyServer
{
public:
    explicit RawReplyServer(std::string replyToSend) : reply(std::move(replyToSend))
    {
        listening = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listening, 1);
        ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        thread = std::thread([this] { answerOne(); });
    }

    ~RawReplyServer()
    {
        ::shutdown(listening, SHUT_RDWR);
        thread.join();
        ::close(listening);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

private:
    void answerOne()
    {
        const int connection = ::accept(listening, nullptr, nullptr);
        if (connection < 0)
            return;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos)
        {
            const auto got = ::recv(connection, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
    }

    std::string reply;
    int listening = -1;
    int port = 0;
    std::thread thread;
};

class HttpClientTest : public tramelo::testing::AwaitingTest
{
protected:
    void SetUp() override
    {
        AwaitingTest::SetUp();
        auto& s = server.server;
        s.Post("/echo", [this](const httplib::Request& request, httplib::Response& response) {
            ++echoed;
            response.status = 201;
            response.set_header("X-Auth", request.get_header_value("Authorization"));
            response.set_content(request.method + ":" + request.body, "text/plain");
        });
        s.Patch("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.method + ":" + request.body, "text/plain");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("{\"code\":\"NOT_FOUND\"}", "application/json");
        });
        s.Get("/redirect", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "/echo");
        });
        s.Get("/headers", [](const httplib::Request& request, httplib::Response& response) {
            std::string seen;
            for (const auto& [name, value] : request.headers)
                if (name.rfind("X-", 0) == 0)
                    seen += name + "=" + value + ";";
            response.set_content(seen, "text/plain");
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(4096, 'x'), "text/plain");
        });
        // Announces 100 bytes and closes the connection after 3.
        s.Get("/short", [](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(100, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
                sink.write("abc", 3);
                return false;
            });
        });
        // A chunked body without end.
        s.Get("/endless", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
                const std::string chunk(4096, 'x');
                return sink.write(chunk.data(), chunk.size());
            });
        });
        s.Get("/hang", [this](const httplib::Request&, httplib::Response& response) {
            ++hangingRequests;
            server.holdUntilReleased();
            response.set_content("late", "text/plain");
        });
        server.start();
    }

    void TearDown() override
    {
        server.stop();
        AwaitingTest::TearDown();
    }

    HttpRequest request(std::string method, const std::string& path)
    {
        HttpRequest r;
        r.method = std::move(method);
        r.url = server.baseUrl() + path;
        return r;
    }

    // Runs the request to its end; the failure, if any, is rethrown.
    HttpResponse run(HttpRequest r) { return await(client.send(std::move(r))); }

    HttpError::Kind failureKind(HttpRequest r)
    {
        try
        {
            run(std::move(r));
        }
        catch (const HttpError& e)
        {
            return e.kind;
        }
        ADD_FAILURE() << "the request did not fail";
        return HttpError::Kind::network;
    }

    tramelo::testing::LoopbackHttpServer server;
    CurlHttpClient client;
    std::atomic<int> hangingRequests { 0 };
    std::atomic<int> echoed { 0 };
};

TEST(HttpUrlPolicy, OnlyHttpsOrPlainHttpToALiteralLoopbackAddressIsAllowed)
{
    const struct
    {
        const char* url;
        bool allowed;
    } cases[] = {
        { "https://api.example.com/v1", true },
        { "HTTPS://api.example.com", true },
        { "http://127.0.0.1:8080/v1", true },
        { "http://127.45.3.2/", true },
        { "http://[::1]:9000/", true },
        { "http://localhost:8080/", false }, // a name can resolve anywhere
        { "http://api.example.com/", false },
        { "http://128.0.0.1/", false },
        { "http://127.0.0.1.example.com/", false },
        // Plain http only where a browser reads the same host as libcurl: it
        // takes a backslash for a slash, so the first goes to evil.example.
        { "http://evil.example\\@127.0.0.1:4010/", false },
        { "http://127.0.0.1\\@evil.example/", false },
        { "http://127.0.0.1:4010/a\\b", false },
        { "http://127.0.0.1@evil.example/", false },
        { "http://user:secret@127.0.0.1:4010/", false },
        { "HTTP://127.0.0.1:4010/v1?next=http://a@b#c", true },
        { "http://[::1]/", true },
        { "https://user@api.example.com/v1", true }, // the rule is plain http's alone
        { "ftp://127.0.0.1/", false },
        { "file:///etc/passwd", false },
        { "", false },
        { "not a url", false },
        // A line break would end the request line and start a header of the URL's choosing.
        { "http://127.0.0.1:4010/a\r\nX-Injected: 1", false },
        { "https://api.example.com/v1\r\nHost: evil.example", false },
        { "https://api.example.com/v1\nX: y", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tramelo::isAllowedHttpUrl(c.url), c.allowed) << c.url;
}

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndReturnsStatusBodyAndHeaders)
{
    auto r = request("POST", "/echo");
    r.headers = { { "Authorization", "Bearer abc" }, { "Content-Type", "application/json" } };
    r.body = "{\"a\":1}";
    const auto reply = run(std::move(r));
    EXPECT_EQ(reply.status, 201);
    EXPECT_EQ(reply.body, "POST:{\"a\":1}");
    EXPECT_EQ(reply.header("x-auth"), "Bearer abc");
    EXPECT_EQ(reply.header("X-AUTH"), "Bearer abc");

    auto patch = request("PATCH", "/echo");
    patch.body = "";
    EXPECT_EQ(run(std::move(patch)).body, "PATCH:");
}

TEST_F(HttpClientTest, ErrorStatusesAndRedirectsComeBackAsRepliesWithoutBeingFollowed)
{
    const auto missing = run(request("GET", "/missing"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "{\"code\":\"NOT_FOUND\"}");

    const auto redirect = run(request("GET", "/redirect"));
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.header("location"), "/echo");
}

TEST_F(HttpClientTest, HeadersThatWouldBreakTheRequestFramingAreRefusedBeforeAnyTraffic)
{
    // Header values carry outside texts (bearer tokens, tokens from replies):
    // a line break in one would add headers of the sender's choosing.
    const struct
    {
        std::string name;
        std::string value;
    } cases[] = {
        { "Authorization", "Bearer abc\r\nX-Injected: 1" },
        { "Authorization", "Bearer abc\nX-Injected: 1" },
        { "Authorization", "Bearer abc\rX-Injected: 1" },
        { "Authorization", std::string("Bearer abc\0X-Injected: 1", 25) },
        { "X-Injected: 1\r\nX-Other", "v" },
        { "X-Name: smuggled", "v" },
        { "X Name", "v" },
        { "", "v" },
    };
    for (const auto& c : cases)
    {
        auto r = request("POST", "/echo");
        r.headers = { { c.name, c.value } };
        r.body = "x";
        EXPECT_EQ(failureKind(std::move(r)), HttpError::Kind::headerRefused) << c.name << " / " << c.value;
    }
    EXPECT_EQ(echoed.load(), 0);
}

// Values the program and its peers really send pass the framing check as they are.
TEST_F(HttpClientTest, HeaderValuesWithBlanksAndTabsAreSentAsGiven)
{
    const tramelo::HttpHeaders headers {
        { "X-Tab", "a\tb" },
        { "X-Spaced", "a b" },
        { "X-Authorization", "Bearer eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJ1MSJ9.c2ln-_" },
        { "X-Content-Type", "application/json; charset=utf-8" },
        { "X-Display-Name", "\xEC\x9D\x8C\xEC\x95\x85 \xE3\x81\x8A\xE3\x82\x93\xE3\x81\x8C\xE3\x81\x8F" },
        { "X-Content-MD5", "1B2M2Y8AsgTpgAmY7PhCfg==" },
    };
    auto r = request("GET", "/headers");
    r.headers = headers;
    const auto seen = run(std::move(r)).body;
    for (const auto& [name, value] : headers)
        EXPECT_NE(seen.find(name + "=" + value + ";"), std::string::npos) << name << " in " << seen;
}

TEST_F(HttpClientTest, FailuresHaveTheirKinds)
{
    auto capped = request("GET", "/big");
    capped.maxReplyBytes = 1000;
    EXPECT_EQ(failureKind(std::move(capped)), HttpError::Kind::replyTooLarge);

    auto endless = request("GET", "/endless");
    endless.maxReplyBytes = 64 * 1024;
    EXPECT_EQ(failureKind(std::move(endless)), HttpError::Kind::replyTooLarge);

    // A body cut short of its announced length is a failure, never a reply.
    EXPECT_EQ(failureKind(request("GET", "/short")), HttpError::Kind::network);

    auto exact = request("GET", "/big");
    exact.maxReplyBytes = 4096;
    EXPECT_EQ(run(std::move(exact)).body.size(), 4096u);

    auto slow = request("GET", "/hang");
    slow.timeout = std::chrono::milliseconds(200);
    EXPECT_EQ(failureKind(std::move(slow)), HttpError::Kind::timedOut);

    auto refused = request("GET", "/echo");
    refused.url = "http://10.0.0.1:1/";
    EXPECT_EQ(failureKind(std::move(refused)), HttpError::Kind::urlRefused);

    const int closedPort = server.port;
    server.stop();
    auto down = request("GET", "/missing");
    down.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/missing";
    EXPECT_EQ(failureKind(std::move(down)), HttpError::Kind::network);
}

// A connection closed before the headers ended is a failure, never a reply
// without a body that a caller would read as an empty answer.
TEST_F(HttpClientTest, AReplyCutOffInItsHeadersIsAFailure)
{
    const struct
    {
        const char* name;
        std::string reply;
    } cuts[] = {
        { "inside a header", "HTTP/1.1 200 OK\r\nContent-Len" },
        { "after the status line", "HTTP/1.1 200 OK\r\n" },
        { "before the blank line", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" },
        { "after an interim reply", "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n" },
        { "after a continue", "HTTP/1.1 100 Continue\r\n\r\n" },
        { "inside the final reply after an interim one", "HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 200 OK\r\n" },
    };
    for (const auto& cut : cuts)
    {
        SCOPED_TRACE(cut.name);
        RawReplyServer raw(cut.reply);
        auto r = request("GET", "/");
        r.url = raw.url();
        EXPECT_EQ(failureKind(std::move(r)), HttpError::Kind::network);
    }

    // A body that the closing of the connection ends is whole.
    RawReplyServer closing("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{}");
    auto r = request("GET", "/");
    r.url = closing.url();
    const auto reply = run(std::move(r));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "{}");
}

// Replies that end with their headers are whole, interim replies before
// them do not count, and a redirect is answered as it is.
TEST_F(HttpClientTest, RepliesThatEndWithTheirHeadersAreWhole)
{
    const struct
    {
        const char* name;
        const char* method;
        std::string reply;
        int status;
        std::string body;
    } whole[] = {
        { "final reply after an interim one", "GET",
          "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", 200, "{}" },
        { "no content", "DELETE", "HTTP/1.1 204 No Content\r\n\r\n", 204, "" },
        { "not modified", "GET", "HTTP/1.1 304 Not Modified\r\nContent-Length: 40\r\n\r\n", 304, "" },
        { "head", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n", 200, "" },
        { "redirect not followed", "GET", "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n", 302, "" },
    };
    for (const auto& reply : whole)
    {
        SCOPED_TRACE(reply.name);
        RawReplyServer raw(reply.reply);
        auto r = request(reply.method, "/");
        r.url = raw.url();
        const auto got = run(std::move(r));
        EXPECT_EQ(got.status, reply.status);
        EXPECT_EQ(got.body, reply.body);
    }
}

TEST_F(HttpClientTest, PlainHttpToLoopbackNeverGoesThroughAProxyWhateverTheSchemeCase)
{
    // A proxy named in the environment would get the bearer token in the clear.
    tramelo::testing::LoopbackHttpServer proxy;
    std::atomic<int> proxied { 0 };
    proxy.server.set_pre_routing_handler([&proxied](const httplib::Request&, httplib::Response& response) {
        ++proxied;
        response.status = 502;
        return httplib::Server::HandlerResponse::Handled;
    });
    proxy.start();
    tramelo::testing::ScopedEnvironment environment;
    environment.set("http_proxy", proxy.baseUrl());
    environment.set("no_proxy", std::nullopt);
    environment.set("NO_PROXY", std::nullopt);

    for (const std::string scheme : { "http", "HTTP", "Http" })
    {
        auto r = request("POST", "/echo");
        r.url = scheme + r.url.substr(4);
        r.headers = { { "Authorization", "Bearer abc" } };
        r.body = "x";
        const auto reply = run(std::move(r));
        EXPECT_EQ(reply.status, 201) << scheme;
        EXPECT_EQ(reply.header("x-auth"), "Bearer abc") << scheme;
    }
    EXPECT_EQ(proxied.load(), 0);
}

TEST_F(HttpClientTest, CancellingAbandonsAHangingTransferAtOnce)
{
    tramelo::async::CancellationSource source;
    auto task = client.send(request("GET", "/hang"), source.token());
    // Wait in real time until the server holds the request, then cancel.
    ASSERT_TRUE(tramelo::testing::pumpMessageLoopUntil([&] { return hangingRequests.load() == 1; }));
    source.cancel();
    // settle() gives up (false) if the worker job were still waiting for the server.
    ASSERT_TRUE(runUntil([&] { return task.isDone(); }));
    EXPECT_TRUE(tramelo::async::isCancellation(task.outcome().error()));
}
} // namespace

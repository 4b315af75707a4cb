/*
 * Runs the browser-based social sign-in flow without a browser. ScriptedBrowser receives the
 * authorisation URL, takes the redirect URI and state out of it, and sends scripted requests to
 * the flow's loopback listener from a worker thread. Tests then compare the answers the browser
 * got with the JSON or failure message the flow ended in. The Kakao port is picked beforehand, so
 * a test can occupy it, try to share it, or check that it is closed afterwards. The last two tests
 * call static rules only and start no flow.
 */
#include "app/helpers/sign_in/desktop_social_sign_in.h"

#include "app/helpers/sign_in/auth_service.h"
#include "embedding/async/run_on_worker.h"
#include "tests/support/awaiting_test.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>

namespace tramelo
{
namespace
{
using namespace std::chrono_literals;

// A query parameter of a URL, decoded.
std::string queryValue(const std::string& url, const std::string& name)
{
    const juce::URL parsed(juce::String::fromUTF8(url.c_str()));
    const auto names = parsed.getParameterNames();
    const auto index = names.indexOf(juce::String(name));
    return index < 0 ? std::string() : parsed.getParameterValues()[index].toStdString();
}

// queryValue gives an empty string for both a missing and an empty parameter; this tells the two
// apart, as the checks for absent parameters need.
bool hasParameter(const std::string& url, const std::string& name)
{
    return juce::URL(juce::String::fromUTF8(url.c_str())).getParameterNames().contains(juce::String(name));
}

// A socket bound to 127.0.0.1 (port 0: a free one), optionally listening.
struct HeldPort
{
    explicit HeldPort(int port, bool reusePort)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        // A port is shared only if each socket on it set this option before binding. The bind
        // below therefore fails as long as the other holder did not ask for sharing.
        if (reusePort)
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof(yes));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        // True only if both calls worked; listen() is skipped when bind() fails.
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd, 1) == 0;
        // Reads the address back, because for port 0 the real number is known only after the bind.
        socklen_t length = sizeof(address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        this->port = ntohs(address.sin_port);
    }
    // Closing gives the port back, so the port is held exactly as long as the object lives.
    ~HeldPort() { ::close(fd); }

    int fd = -1;
    int port = 0;
    bool bound = false;
};

// The probe is destroyed on return, which leaves the number free for the flow to bind.
int freePort()
{
    const HeldPort probe(0, false);
    return probe.port;
}

// One request the test's browser sends to the loopback listener.
struct BrowserRequest
{
    std::string method = "GET";
    std::string path;  // empty: the redirect URI's path
    std::string query; // after "?"; "{state}" is replaced by the flow's state
    std::string host;  // empty: 127.0.0.1:<port>
};

struct BrowserAnswer
{
    // Stays 0 when the request got no answer at all, for example because the connection failed.
    int status = 0;
    std::string body;
    std::string cacheControl;
};

// Plays the user's browser: reads the authorisation URL and sends the
// requests to the redirect URI from a worker thread.
class ScriptedBrowser final : public UrlLauncher
{
public:
    // This is not a coroutine, so the URL is recorded and the hook runs on the caller's thread
    // before the worker starts. The worker gets its own copies of the URL and script, so a test
    // may change the script for the next flow. It sends the requests one after another and then
    // reports the preset answer, where false means that the browser could not be opened.
    async::Task<bool> launch(std::string url) override
    {
        opened.push_back(url);
        if (duringLaunch)
            duringLaunch(url);
        auto requests = script;
        return async::runOnWorker("browser", [this, url, requests] {
            const auto redirect = queryValue(url, "redirect_uri");
            const auto state = queryValue(url, "state");
            const juce::URL target(juce::String::fromUTF8(redirect.c_str()));
            const int port = target.getPort();
            httplib::Client client("127.0.0.1", port);
            for (auto request : requests)
            {
                // The state is escaped before it goes into the query, so characters with a meaning
                // in URLs would arrive unchanged.
                auto query = juce::String(request.query).replace("{state}", juce::URL::addEscapeChars(state, true)).toStdString();
                // getSubPath() returns the path without its leading slash, so "oauth/kakao"
                // becomes "/oauth/kakao", followed by the query if there is one.
                const auto path = (request.path.empty() ? "/" + target.getSubPath(false).toStdString() : request.path) + (query.empty() ? "" : "?" + query);
                // Only the Host header varies; the connection still goes to 127.0.0.1. With port
                // 4000, "localhost:PORT" is sent as "localhost:4000".
                const auto host = request.host.empty() ? "127.0.0.1:" + std::to_string(port)
                                                       : juce::String(request.host).replace("PORT", juce::String(port)).toStdString();
                httplib::Headers headers { { "Host", host } };
                auto result = request.method == "POST" ? client.Post(path, headers, "", "text/plain") : client.Get(path, headers);
                const std::lock_guard lock(mutex);
                answers.push_back(result ? BrowserAnswer { result->status, result->body, result->get_header_value("Cache-Control") } : BrowserAnswer {});
            }
            return answer;
        });
    }

    std::vector<BrowserRequest> script;
    std::function<void(const std::string&)> duringLaunch;
    bool answer = true;
    std::vector<std::string> opened;
    std::mutex mutex;
    // Filled in script order and not cleared between flows, so a test that runs several flows
    // finds the answers of earlier ones here too.
    std::vector<BrowserAnswer> answers;
};

class DesktopSocialSignInTest : public testing::AwaitingTest
{
protected:
    // Built anew for each flow. Provider pages get made-up sites, since the URL is only taken
    // apart and not visited; any provider other than google gets the second site.
    DesktopSocialSignInSettings settings()
    {
        DesktopSocialSignInSettings s;
        s.launcher = browser;
        s.authorizationSite = [](std::string_view provider) { return std::string(provider == "google" ? "https://accounts.example.test" : "https://kauth.example.test"); };
        s.kakaoPort = kakaoPort;
        return s;
    }

    // The flow's failure message, or "succeeded".
    std::string failureOf(async::Task<Json> flow)
    {
        try
        {
            result = await(std::move(flow));
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return "succeeded";
    }

    std::shared_ptr<ScriptedBrowser> browser = std::make_shared<ScriptedBrowser>();
    int kakaoPort = freePort();
    Json result;
};

TEST_F(DesktopSocialSignInTest, OnlyTheExactRedirectWithItsStateIsAnswered)
{
    browser->script = {
        { "GET", "", "state=wrong&code=c1", "" },
        { "GET", "", "state={state}&state={state}&code=c1", "" },
        { "GET", "/oauth/google", "state={state}&code=c1", "" },       // another provider's path
        { "POST", "", "state={state}&code=c1", "" },
        { "GET", "", "state={state}&code=c1", "localhost:PORT" },       // the loopback host by name
        { "GET", "", "state={state}&code=one-time", "" },
        { "GET", "", "state={state}&code=late", "" },                   // the flow already has its result
    };
    EXPECT_EQ(failureOf(DesktopSocialSignIn::authorize("kakao-key", "kakao", settings())), "succeeded");
    std::vector<int> statuses;
    for (const auto& a : browser->answers)
        statuses.push_back(a.status);
    // In order: a wrong state and a doubled state give 400; a wrong path, method or Host gives
    // 404. None of these five ends the flow, or the sixth request could not deliver its code.
    EXPECT_EQ(statuses, (std::vector<int> { 400, 400, 404, 404, 404, 200, 200 }));
    EXPECT_EQ(browser->answers[5].body, "<!doctype html><title>Tramelo</title><p>You can close this tab and return to Tramelo.</p>");
    // The late request is still answered with 200 but gets no page, and its code does not replace
    // the first one.
    EXPECT_EQ(browser->answers[6].body, "");
    EXPECT_EQ(browser->answers[0].cacheControl, "no-store");
    EXPECT_EQ(result["desktop_authorization_code"], "one-time");
    EXPECT_EQ(result["provider"], "kakao");
    EXPECT_EQ(result["desktop_redirect_uri"], "http://127.0.0.1:" + std::to_string(kakaoPort) + "/oauth/kakao");
    // Kakao's URL carries no challenge and no nonce, so the result has no verifier or nonce to
    // pass on either.
    EXPECT_FALSE(result.contains("desktop_code_verifier"));
    EXPECT_FALSE(result.contains("desktop_nonce"));
    EXPECT_FALSE(DesktopSocialSignIn::isRunning());
    // The listener is gone once the flow ended.
    EXPECT_FALSE(httplib::Client("127.0.0.1", kakaoPort).Get("/oauth/kakao"));
}

TEST_F(DesktopSocialSignInTest, RedirectOutcomes)
{
    // The first row has an error and a code together, and the error wins. A missing, an empty and
    // a repeated code are treated alike, so no choice is made between "a" and "b".
    const struct
    {
        const char* query;
        const char* outcome;
    } cases[] = {
        { "state={state}&error=access_denied&code=c1", "Social sign-in was cancelled or denied." },
        { "state={state}", "Sign-in did not return an authorization code." },
        { "state={state}&code=", "Sign-in did not return an authorization code." },
        { "state={state}&code=a&code=b", "Sign-in did not return an authorization code." },
    };
    for (const auto& c : cases)
    {
        browser->script = { { "GET", "", c.query, "" } };
        // Each round runs a whole flow on the same port, so a flow must have released both the
        // port and the running mark before the next one starts.
        EXPECT_EQ(failureOf(DesktopSocialSignIn::authorize("kakao-key", "kakao", settings())), c.outcome) << c.query;
    }
}

TEST_F(DesktopSocialSignInTest, AuthorisationUrls)
{
    browser->script = { { "GET", "", "state={state}&code=g", "" } };
    EXPECT_EQ(failureOf(DesktopSocialSignIn::authorize("google-id", "google", settings())), "succeeded");
    const auto google = browser->opened.back();
    EXPECT_EQ(google.rfind("https://accounts.example.test/o/oauth2/v2/auth?client_id=google-id&redirect_uri=", 0), 0u) << google;
    EXPECT_EQ(queryValue(google, "code_challenge_method"), "S256");
    EXPECT_EQ(queryValue(google, "scope"), "openid email profile");
    EXPECT_EQ(queryValue(google, "prompt"), "select_account");
    const auto challenge = queryValue(google, "code_challenge");
    // An S256 challenge is the 32-byte SHA-256 digest in unpadded base64url: 256 bits at 6 bits
    // per character need 43 characters.
    EXPECT_EQ(challenge.size(), 43u);
    // Must be compared before the Kakao flow below, which overwrites result. Recomputing the
    // challenge from the returned verifier shows that the two belong together.
    EXPECT_EQ(challenge, DesktopSocialSignIn::codeChallenge(result["desktop_code_verifier"].get<std::string>()));
    EXPECT_EQ(queryValue(google, "nonce"), result["desktop_nonce"].get<std::string>());
    EXPECT_EQ(queryValue(google, "state").size(), 43u);

    EXPECT_EQ(failureOf(DesktopSocialSignIn::authorize("kakao-key", "kakao", settings())), "succeeded");
    const auto kakao = browser->opened.back();
    EXPECT_EQ(kakao.rfind("https://kauth.example.test/oauth/authorize?client_id=kakao-key&", 0), 0u) << kakao;
    // Kakao's scopes are separated by commas, Google's above by blanks.
    EXPECT_EQ(queryValue(kakao, "scope"), "account_email,profile_nickname");
    EXPECT_FALSE(hasParameter(kakao, "code_challenge"));
    EXPECT_FALSE(hasParameter(kakao, "nonce"));
    // RFC 7636's example pair.
    EXPECT_EQ(DesktopSocialSignIn::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST_F(DesktopSocialSignInTest, RefusalsBeforeAnythingOpens)
{
    // A blank client id and an unknown provider end in the same message, before a URL is opened.
    EXPECT_EQ(failureOf(DesktopSocialSignIn::authorize("  ", "google", settings())), "Desktop sign-in is not configured.");
    EXPECT_EQ(failureOf(DesktopSocialSignIn::authorize("id", "apple", settings())), "Desktop sign-in is not configured.");

    // The port is taken: the local-callback message, and no running mark left behind.
    {
        // The inner block limits how long the port is taken; it has to be free again for the last
        // case.
        const HeldPort taken(kakaoPort, false);
        ASSERT_TRUE(taken.bound);
        EXPECT_EQ(failureOf(DesktopSocialSignIn::authorize("kakao-key", "kakao", settings())),
                  "The local sign-in callback could not start. Close any other Tramelo sign-in and try again.");
        EXPECT_FALSE(DesktopSocialSignIn::isRunning());
    }
    // Covers the three refusals above. For the taken port it also shows that the listener is
    // started before the browser: the other way round, a URL would have been recorded.
    EXPECT_TRUE(browser->opened.empty());

    // This time the listener starts and the launcher reports failure. The flow must end at once
    // with its own message instead of waiting for a redirect, and clear the running mark.
    browser->answer = false;
    EXPECT_EQ(failureOf(DesktopSocialSignIn::authorize("kakao-key", "kakao", settings())), "Could not open your browser for sign-in.");
    EXPECT_FALSE(DesktopSocialSignIn::isRunning());
}

TEST_F(DesktopSocialSignInTest, WhileRunningThePortCannotBeSharedNorASecondFlowStart)
{
    bool secondBindRefused = false;
    std::string secondFlow;
    // The hook runs in the middle of the first flow, when its listener is up but no redirect has
    // come, which is the moment both checks need.
    browser->duringLaunch = [&](const std::string&) {
        // Even a socket asking to share the port is refused.
        const HeldPort intruder(kakaoPort, true);
        secondBindRefused = ! intruder.bound;
        try
        {
            // The outcome is read without waiting, so the refusal must already be in the task when
            // authorize() returns. The first flow then still has to succeed, undisturbed by the
            // second.
            DesktopSocialSignIn::authorize("kakao-key", "kakao", settings()).outcome().rethrowIfFailed();
        }
        catch (const std::exception& e)
        {
            secondFlow = e.what();
        }
    };
    browser->script = { { "GET", "", "state={state}&code=c", "" } };
    EXPECT_EQ(failureOf(DesktopSocialSignIn::authorize("kakao-key", "kakao", settings())), "succeeded");
    EXPECT_TRUE(secondBindRefused);
    EXPECT_EQ(secondFlow, "A sign-in is already in progress.");
}

TEST_F(DesktopSocialSignInTest, NoRedirectTimesOutAfter180Seconds)
{
    browser->script = {};
    auto flow = DesktopSocialSignIn::authorize("kakao-key", "kakao", settings());
    // The two waits enclose the limit: still open after 179 seconds, done within 2 more, so the
    // flow ends between 179 and 181 seconds.
    EXPECT_FALSE(runUntil([&] { return flow.isDone(); }, 179s));
    EXPECT_TRUE(runUntil([&] { return flow.isDone(); }, 2s));
    // The flow is already finished, so this only fetches its failure message.
    EXPECT_EQ(failureOf(flow), "Sign-in timed out. Please try again.");
    EXPECT_FALSE(httplib::Client("127.0.0.1", kakaoPort).Get("/oauth/kakao"));
}

// The run-time stand-in of the providers' pages names a loopback http site
// or nothing: never a site elsewhere, never by a host name a resolver can move.
TEST(DesktopSocialSignInStandInTest, OnlyALiteralLoopbackHttpSiteCounts)
{
    const std::pair<const char*, std::string> cases[] = {
        { nullptr, "" },
        { "", "" },
        { "http://127.0.0.1:4010", "http://127.0.0.1:4010" },
        { "  http://127.0.0.1:4010 ", "http://127.0.0.1:4010" },
        { "http://[::1]:4010", "http://[::1]:4010" },
        { "http://localhost:4010", "" },
        { "http://10.0.0.7:4010", "" },
        { "https://accounts.example.test", "" },
        { "ftp://127.0.0.1:4010", "" },
        { "http://127.0.0.1:4010/", "http://127.0.0.1:4010/" },
        // A browser reads the backslash as a slash and goes to evil.example;
        // libcurl would have taken that part for user information.
        { "http://evil.example\\@127.0.0.1:4010", "" },
        { "http://127.0.0.1@evil.example", "" },
        { "http://127.0.0.1.evil:4010", "" },
        { "http://user@127.0.0.1:4010", "" },
        { "http://127.0.0.1:4010/authorize", "" },
        { "http://127.0.0.1:4010?next=x", "" },
        { "http://127.0.0.1:4010#x", "" },
    };
    // The text after the comparison replaces a null pointer, since streaming a null char pointer
    // is undefined behaviour.
    for (const auto& [value, site] : cases)
        EXPECT_EQ(DesktopSocialSignIn::localProviderStandInFrom(value), site) << (value != nullptr ? value : "(unset)");
}

// A build shipping a provider's client id keeps its own pages and never reads
// the stand-in; a build shipping none uses the stand-in's pages when named.
TEST(DesktopSocialSignInStandInTest, TheStandInTakesOnlyAProviderTheBuildShipsNoClientIdFor)
{
    struct Case
    {
        const char* shippedClientId;
        const char* shippedSite;
        const char* standIn;
        DesktopSocialSignIn::ProviderPages pages;
        bool standInRead;
    };
    const Case cases[] = {
        { "shipped-id", "https://accounts.example.test", "http://127.0.0.1:4010", { "shipped-id", "https://accounts.example.test" }, false },
        { "shipped-id", "https://accounts.example.test", "", { "shipped-id", "https://accounts.example.test" }, false },
        { "", "https://accounts.example.test", "http://127.0.0.1:4010", { "local-stand-in", "http://127.0.0.1:4010" }, true },
        { "", "", "http://127.0.0.1:4010", { "local-stand-in", "http://127.0.0.1:4010" }, true },
        { "", "https://accounts.example.test", "", { "", "" }, true },
    };
    for (const auto& c : cases)
    {
        bool read = false;
        const auto pages = DesktopSocialSignIn::providerPagesFrom(c.shippedClientId, c.shippedSite, [&] {
            read = true;
            return std::string(c.standIn);
        });
        const auto where = std::string("shipped '") + c.shippedClientId + "', stand-in '" + c.standIn + "'";
        EXPECT_EQ(pages.clientId, c.pages.clientId) << where;
        EXPECT_EQ(pages.site, c.pages.site) << where;
        EXPECT_EQ(read, c.standInRead) << where;
    }
}

} // namespace
} // namespace tramelo

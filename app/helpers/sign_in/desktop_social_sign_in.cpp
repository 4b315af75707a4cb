/*
 * Runs a social sign-in through the system browser and returns the authorization code with the
 * values the backend needs to redeem it. authorize checks the input and starts runFlow, which
 * binds a loopback listener, opens the provider's page and waits for the redirect, a failure or
 * the time limit. The listener's thread, the timer and the flow share one FlowResult, and the
 * first to decide it sets the outcome. Order matters: the port is bound before the redirect
 * address is built, and the listener is started before the browser opens. One flow runs at a time,
 * marked by flowRunning.
 */
#include "app/helpers/sign_in/desktop_social_sign_in.h"

#include "app/core/http_client.h"
#include "app/core/sha.h"
#include "app/core/text_units.h"
#include "app/helpers/sign_in/auth_service.h"
#include "embedding/async/completer.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/async/scheduler.h"

#include <httplib.h>
#include <juce_core/juce_core.h>

#include <sys/random.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#ifndef TRAMELO_GOOGLE_CLIENT_ID
// Applies only if the build defines no value itself; the same holds for the three macros below.
#define TRAMELO_GOOGLE_CLIENT_ID ""
#endif
#ifndef TRAMELO_KAKAO_CLIENT_ID
#define TRAMELO_KAKAO_CLIENT_ID ""
#endif
#ifndef TRAMELO_GOOGLE_AUTHORIZATION_SITE
#define TRAMELO_GOOGLE_AUTHORIZATION_SITE ""
#endif
#ifndef TRAMELO_KAKAO_AUTHORIZATION_SITE
#define TRAMELO_KAKAO_AUTHORIZATION_SITE ""
#endif

namespace tramelo
{
namespace
{
// The message thread owns the mark; only it starts and ends flows.
bool flowRunning = false;

const char* closePage = "<!doctype html><title>Tramelo</title><p>You can close this tab and return to Tramelo.</p>";

// Escapes as a parameter value, so that an "&" or "=" inside it cannot end the value or begin
// another parameter.
std::string queryEscaped(const std::string& text)
{
    return juce::URL::addEscapeChars(juce::String::fromUTF8(text.c_str()), true).toStdString();
}

// The values of one query parameter, every occurrence counted (the server's
// own parsing folds identical repeats into one).
std::vector<std::string> rawQueryValues(const std::string& target, std::string_view name)
{
    std::vector<std::string> values;
    const auto query = target.find('?');
    if (query == std::string::npos)
        return values;
    // The last pair ends at the end of the target, so at becomes size + 1 and the loop stops.
    // After a trailing "&" at equals the size, and one empty pair is read, which is harmless.
    std::size_t at = query + 1;
    while (at <= target.size())
    {
        auto end = target.find('&', at);
        if (end == std::string::npos)
            end = target.size();
        const std::string_view pair(target.data() + at, end - at);
        const auto equals = pair.find('=');
        const auto key = httplib::detail::decode_url(std::string(pair.substr(0, equals)), true);
        if (key == name)
            values.push_back(equals == std::string_view::npos ? std::string() : httplib::detail::decode_url(std::string(pair.substr(equals + 1)), true));
        at = end + 1;
    }
    return values;
}

// What the listener hands to the flow: a code or a failure, once.
struct FlowResult
{
    async::Completer<std::string> completer { "desktop sign-in redirect", false };
    std::atomic<bool> decided { false };

    // The exchange is atomic, so exactly one caller gets true even if the redirect and the timer
    // arrive together. Only that caller may settle the completer.
    bool decide() { return ! decided.exchange(true); }
};

// The loopback listener of one flow.
class LoopbackListener
{
public:
    LoopbackListener(std::string providerToUse, std::shared_ptr<FlowResult> resultToUse)
        : provider(std::move(providerToUse)), result(std::move(resultToUse))
    {
        // Debian's build sets SO_REUSEPORT by default, which would let another
        // listener of the same user bind this port too and take the code: only
        // SO_REUSEADDR (so a closed flow's port is free again at once), and a
        // second bind fails.
        server.set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        });
        // One request per connection and five-second limits keep an idle browser connection from
        // holding up the server when it is stopped.
        server.set_keep_alive_max_count(1);
        server.set_read_timeout(5, 0);
        server.set_write_timeout(5, 0);
    }

    // Destroying a std::thread that is still joinable ends the program, so the thread is joined
    // here if the flow has not done so. A repeated stop returns at once.
    ~LoopbackListener() { stop(); }

    // The bound port, or -1.
    int bind(int requested)
    {
        // Zero asks the system for a free port; another number must be free itself or the result
        // is -1. The port is kept because answer compares it with the Host header.
        port = requested == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", requested) ? requested : -1);
        return port;
    }

    // Needs a successful bind first. State and handlers are set before the thread starts, because
    // the server's threads then read them without a lock.
    void start(std::string expectedState)
    {
        state = std::move(expectedState);
        server.set_default_headers({ { "Cache-Control", "no-store" },
                                     { "Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'" },
                                     { "Referrer-Policy", "no-referrer" } });
        // Every request comes through one handler, so that only the exact
        // redirect is answered and everything else gets 404.
        server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
            answer(request, response);
            return httplib::Server::HandlerResponse::Handled;
        });
        thread = std::thread([this] {
            server.listen_after_bind();
            // Also set if listening fails at once; without it stop would wait forever for a server
            // that does not come up.
            listenReturned = true;
        });
    }

    // Off the message thread: it may wait for the listener to be up.
    void stop()
    {
        if (! thread.joinable())
            return;
        // The server's stop does nothing until it runs: an early end (a
        // time-out, a refused launch) waits for it, never leaving the thread listening.
        while (! server.is_running() && ! listenReturned)
            std::this_thread::yield();
        server.stop();
        thread.join();
    }

private:
    // Runs on a thread of the server, not on the message thread. A refused request leaves the flow
    // undecided, so the proper redirect can still arrive afterwards.
    void answer(const httplib::Request& request, httplib::Response& response)
    {
        const auto host = request.get_header_value("Host");
        // The method, path and Host must match the redirect address exactly. With port 50123,
        // "localhost:50123" gets 404 although it reaches the same machine.
        if (request.method != "GET" || request.path != "/oauth/" + provider || host != "127.0.0.1:" + std::to_string(port))
        {
            response.status = 404;
            return;
        }
        const auto states = rawQueryValues(request.target, "state");
        if (states.size() != 1 || states.front() != state)
        {
            response.status = 400;
            return;
        }
        // A browser reloading the page after the outcome is known gets a plain 200, and the code
        // is not read again.
        if (result->decided.load())
        {
            response.status = 200;
            return;
        }
        std::exception_ptr failure;
        std::string code;
        const auto codes = rawQueryValues(request.target, "code");
        // An "error" parameter wins over a code sent with it, and a repeated or empty code counts
        // as none.
        if (! rawQueryValues(request.target, "error").empty())
            failure = std::make_exception_ptr(AuthStateError("Social sign-in was cancelled or denied."));
        else if (codes.size() == 1 && ! codes.front().empty())
            code = codes.front();
        else
            failure = std::make_exception_ptr(AuthStateError("Sign-in did not return an authorization code."));
        response.status = 200;
        response.set_content(closePage, "text/html; charset=utf-8");
        // Asked again despite the check above, since the timer or another request may have decided
        // in between.
        if (result->decide())
        {
            if (failure != nullptr)
                result->completer.fail(failure);
            else
                result->completer.complete(code);
        }
    }

    std::string provider;
    std::shared_ptr<FlowResult> result;
    httplib::Server server;
    std::thread thread;
    std::atomic<bool> listenReturned { false };
    std::string state;
    int port = -1;
};

// Its destructor clears the mark on each way out of runFlow, including the throw after a failed
// bind. It lives in the coroutine frame, so the mark holds across suspensions.
struct RunningMark
{
    RunningMark() { flowRunning = true; }
    ~RunningMark() { flowRunning = false; }
};

async::Task<Json> runFlow(std::string clientId, std::string provider, DesktopSocialSignInSettings settings)
{
    const RunningMark mark;
    const bool google = provider == "google";
    auto result = std::make_shared<FlowResult>();
    auto listener = std::make_shared<LoopbackListener>(provider, result);
    // Google gets whatever port is free, Kakao the one from the settings, so a second program on
    // that port makes the Kakao flow fail here. No timer or thread exists yet, so the throw has
    // nothing to undo.
    const int port = listener->bind(google ? 0 : settings.kakaoPort);
    if (port <= 0)
        throw AuthStateError("The local sign-in callback could not start. Close any other Tramelo sign-in and try again.");
    // The same text goes to the browser and later into the result: in OAuth the code is redeemed
    // with the redirect address it was issued for.
    const auto redirectUri = "http://127.0.0.1:" + std::to_string(port) + "/oauth/" + provider;
    // Three independent values: state is matched by the listener, while verifier and nonce are
    // used for Google alone. The browser sees the challenge made from the verifier, not the
    // verifier itself.
    const auto state = DesktopSocialSignIn::random();
    const auto verifier = DesktopSocialSignIn::random();
    const auto nonce = DesktopSocialSignIn::random();
    listener->start(state);

    auto site = trimmed(settings.authorizationSite ? settings.authorizationSite(provider) : DesktopSocialSignIn::buildAuthorizationSite(provider));
    // The paths added below begin with a slash, so trailing ones are removed here.
    while (! site.empty() && site.back() == '/')
        site.pop_back();
    std::string url = site + (google ? "/o/oauth2/v2/auth" : "/oauth/authorize") + "?client_id=" + queryEscaped(clientId)
                      + "&redirect_uri=" + queryEscaped(redirectUri) + "&response_type=code&state=" + queryEscaped(state);
    if (google)
        url += "&scope=" + queryEscaped("openid email profile") + "&code_challenge=" + DesktopSocialSignIn::codeChallenge(verifier)
               + "&code_challenge_method=S256&nonce=" + queryEscaped(nonce) + "&prompt=select_account";
    else
        url += "&scope=" + queryEscaped("account_email,profile_nickname");

    auto& scheduler = async::Scheduler::current();
    // The time limit starts before the browser is launched, so a slow launch uses part of it. The
    // callback holds the shared result, which stays valid even if the flow has ended.
    const auto timer = scheduler.postAfter(settings.timeout, [result] {
        if (result->decide())
            result->completer.fail(std::make_exception_ptr(AuthStateError("Sign-in timed out. Please try again.")));
    });

    // Kept for later, because the cleanup below must run first and has a co_await, which a catch
    // handler may not contain.
    std::exception_ptr failure;
    std::string code;
    try
    {
        auto& launcher = settings.launcher != nullptr ? *settings.launcher : *UrlLauncher::system();
        if (! co_await launcher.launch(url))
            throw AuthStateError("Could not open your browser for sign-in.");
        code = co_await result->completer.task();
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // In every outcome: no more answers, the listener closed and its thread
    // joined (off the message thread), and a late result is ignored.
    scheduler.cancelTimer(timer);
    result->decide();
    // The worker shares ownership of the listener, so it exists until stop is done. Waiting for
    // this before the result or error goes out means the port is released by then.
    auto stopping = async::runOnWorker("stop sign-in listener", [listener] { listener->stop(); });
    co_await stopping;
    if (failure != nullptr)
        std::rethrow_exception(failure);

    Json map = Json::object();
    map["provider"] = provider;
    map["desktop_authorization_code"] = code;
    map["desktop_redirect_uri"] = redirectUri;
    if (google)
    {
        map["desktop_code_verifier"] = verifier;
        map["desktop_nonce"] = nonce;
    }
    co_return map;
}
} // namespace

// 32 random bytes become 43 characters of URL-safe text, the shortest length PKCE accepts for a
// verifier; fewer bytes would break that.
std::string DesktopSocialSignIn::random()
{
    std::uint8_t bytes[32];
    std::size_t filled = 0;
    while (filled < sizeof(bytes))
    {
        // getrandom may deliver less than asked: after 20 bytes the next call asks for 12 at
        // offset 20. An interrupted call is repeated, and another error throws instead of leaving
        // bytes unfilled.
        const auto got = getrandom(bytes + filled, sizeof(bytes) - filled, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("The system's random source is unavailable.");
        }
        filled += static_cast<std::size_t>(got);
    }
    return base64UrlWithoutPadding(bytes, sizeof(bytes));
}

// Hashes the verifier's text as sent, not the bytes it was encoded from, and encodes the digest
// without padding, as the S256 method requires.
std::string DesktopSocialSignIn::codeChallenge(std::string_view verifier)
{
    const auto digest = sha256(verifier);
    return base64UrlWithoutPadding(digest.data(), digest.size());
}

bool DesktopSocialSignIn::isRunning() noexcept
{
    return flowRunning;
}

// A shipped client id wins together with its own site, and standIn is not called at all. If
// neither source gives a value, the client id is empty and authorize refuses to start.
DesktopSocialSignIn::ProviderPages DesktopSocialSignIn::providerPagesFrom(std::string_view shippedClientId, std::string_view shippedSite,
                                                                           const std::function<std::string()>& standIn)
{
    if (! shippedClientId.empty())
        return { std::string(shippedClientId), std::string(shippedSite) };
    auto site = standIn();
    if (site.empty())
        return {};
    return { "local-stand-in", std::move(site) };
}

namespace
{
DesktopSocialSignIn::ProviderPages buildProviderPages(bool google)
{
    return DesktopSocialSignIn::providerPagesFrom(google ? TRAMELO_GOOGLE_CLIENT_ID : TRAMELO_KAKAO_CLIENT_ID,
                                                  google ? TRAMELO_GOOGLE_AUTHORIZATION_SITE : TRAMELO_KAKAO_AUTHORIZATION_SITE,
                                                  [] { return DesktopSocialSignIn::localProviderStandIn(); });
}
} // namespace

std::string DesktopSocialSignIn::googleClientId()
{
    // An empty id stays empty; the suffix alone would pass the blank check in authorize and look
    // like a configured client.
    auto id = buildProviderPages(true).clientId;
    // The provider's fixed domain suffix of client ids follows the build's id.
    return id.empty() ? id : id + ".apps.googleusercontent.com";
}

std::string DesktopSocialSignIn::kakaoClientId()
{
    return buildProviderPages(false).clientId;
}

std::string DesktopSocialSignIn::buildAuthorizationSite(std::string_view provider)
{
    // Checked here because the call below takes a bool and would treat an unknown name as Kakao.
    if (provider != "google" && provider != "kakao")
        return {};
    return buildProviderPages(provider == "google").site;
}

const std::string& DesktopSocialSignIn::localProviderStandIn()
{
    // Read once, like the backend's run-time address.
    static const std::string site = localProviderStandInFrom(std::getenv(localProviderStandInVariable));
    return site;
}

std::string DesktopSocialSignIn::localProviderStandInFrom(const char* value)
{
    // Only a literal loopback address counts, so the setting can never send a
    // sign-in off the machine. It names a site the sign-in's paths are added
    // to: after the host and port at most one slash, never a path, query or
    // fragment.
    auto text = trimmed(value != nullptr ? value : "");
    constexpr std::string_view prefix = "http://";
    // The comparison is case-sensitive and made after trimming; a null value was turned into empty
    // text and fails here.
    if (text.rfind(prefix, 0) != 0)
        return {};
    const auto siteEnd = text.find_first_of("/?#", prefix.size());
    const bool siteOnly = siteEnd == std::string::npos || (siteEnd + 1 == text.size() && text[siteEnd] == '/');
    return siteOnly && isAllowedHttpUrl(text) ? text : std::string();
}

// Not a coroutine itself: the checks run during the call, and refusals come back as failed tasks,
// so callers handle them where they await. runFlow relies on the provider check, as it treats a
// name other than "google" as Kakao.
async::Task<Json> DesktopSocialSignIn::authorize(std::string clientId, std::string provider, DesktopSocialSignInSettings settings)
{
    if (flowRunning)
        return async::Task<Json>::failed(std::make_exception_ptr(AuthStateError("A sign-in is already in progress.")));
    if ((provider != "google" && provider != "kakao") || isBlank(clientId))
        return async::Task<Json>::failed(std::make_exception_ptr(std::invalid_argument("Desktop sign-in is not configured.")));
    return runFlow(trimmed(clientId), std::move(provider), std::move(settings));
}

} // namespace tramelo

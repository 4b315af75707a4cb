#pragma once

// The application's one HTTP client. Requests run as message-thread tasks; the
// transfer itself runs on a worker thread. Every request has a time-out and a
// cap on the reply size, never follows redirects, and goes only to https or to
// plain http on a literal loopback address, so credentials and bearer tokens
// never travel in the clear to another machine. A header that is not a plain
// token name with a value free of line breaks and NUL fails the request before
// any traffic.

#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tramelo
{

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest
{
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    // Sent as the request body when present (also when empty).
    std::optional<std::string> body;
    std::chrono::milliseconds timeout { 20000 };
    std::size_t maxReplyBytes = 8 * 1024 * 1024;
};

struct HttpResponse
{
    int status = 0;
    std::string body;
    // Names lower-cased, in the order received.
    HttpHeaders headers;

    std::optional<std::string> header(std::string_view name) const;
};

// A request that got no complete reply. The message is a plain English text
// for the user (translated where shown).
class HttpError : public std::runtime_error
{
public:
    enum class Kind
    {
        urlRefused,   // not https and not http to a loopback address
        headerRefused, // a header name or value that would change the request's framing
        timedOut,
        network,      // connection refused, reset, name not resolved, ...
        replyTooLarge,
    };

    HttpError(Kind kindToUse, const std::string& message) : std::runtime_error(message), kind(kindToUse) {}

    Kind kind;
};

// Whether a request may go to the URL: https to any host, or http to a literal
// loopback address (127.0.0.0/8 or [::1]). Host names, even "localhost", do not
// count as loopback: a resolver can point them anywhere. A plain-http address
// with user information or a backslash is refused: a browser would read
// another host in it than the one checked.
bool isAllowedHttpUrl(std::string_view url);

class HttpClient
{
public:
    virtual ~HttpClient() = default;

    // Settles on the message thread with the reply (any status) or fails with
    // HttpError; fails with async::Cancelled once the token fires, and the
    // transfer is abandoned at once.
    virtual async::Task<HttpResponse> send(HttpRequest request, async::CancellationToken cancellation = {}) = 0;
};

// The client on libcurl.
class CurlHttpClient final : public HttpClient
{
public:
    async::Task<HttpResponse> send(HttpRequest request, async::CancellationToken cancellation = {}) override;
};

} // namespace tramelo

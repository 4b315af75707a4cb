#include "app/core/http_client.h"

#include "app/core/text_units.h"
#include "embedding/async/async_error.h"
#include "embedding/async/run_on_worker.h"

#include <curl/curl.h>
#include <arpa/inet.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace tramelo
{
namespace
{
struct CurlUrlDeleter
{
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

struct CurlPartText
{
    char* text = nullptr;
    ~CurlPartText() { curl_free(text); }
};

std::optional<std::string> httpUrlPart(CURLU* url, CURLUPart part)
{
    CurlPartText value;
    if (curl_url_get(url, part, &value.text, 0) != CURLUE_OK || value.text == nullptr)
        return std::nullopt;
    return std::string(value.text);
}

struct HttpUrlParts
{
    std::string scheme; // lower-cased
    std::string host;
};

// The URL as libcurl reads it for the transfer; none when it does not parse
// or names no host.
std::optional<HttpUrlParts> parsedHttpUrl(std::string_view url)
{
    std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
    if (parsed == nullptr || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    const auto scheme = httpUrlPart(parsed.get(), CURLUPART_SCHEME);
    const auto host = httpUrlPart(parsed.get(), CURLUPART_HOST);
    if (! scheme.has_value() || ! host.has_value() || host->empty())
        return std::nullopt;
    return HttpUrlParts { lowerAscii(*scheme), *host };
}

bool isLoopbackHostLiteral(const std::string& host)
{
    if (host == "[::1]")
        return true;
    in_addr address {};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1)
        return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

// Browsers read an address by other rules than libcurl: to them a backslash
// is a slash, so "http://elsewhere\@127.0.0.1/" goes to "elsewhere" while
// libcurl takes that part for user information. A plain-http address counts
// only in the form both read alike: "http://", the host libcurl found, an
// optional port, and no user information or backslash anywhere.
bool namesHostAsWritten(std::string_view url, const std::string& parsedHost)
{
    constexpr std::string_view prefix = "http://";
    if (url.size() < prefix.size() || lowerAscii(url.substr(0, prefix.size())) != prefix || url.find('\\') != std::string_view::npos)
        return false;
    auto authority = url.substr(prefix.size());
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos)
        return false;
    // The port follows the last colon, unless that colon is inside an IPv6 literal.
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos)
    {
        const auto port = authority.substr(colon + 1);
        if (! std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        authority = authority.substr(0, colon);
    }
    return lowerAscii(authority) == lowerAscii(parsedHost);
}

// A header name is an HTTP token; a value holds no line break or NUL. Anything
// else would end the header early and let the rest of an outside text (a
// bearer token, a token from a reply) read as headers of its own.
bool isSendableHttpHeader(const std::string& name, const std::string& value)
{
    constexpr std::string_view tokenSymbols = "!#$%&'*+-.^_`|~";
    const auto tokenChar = [tokenSymbols](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || tokenSymbols.find(c) != std::string_view::npos;
    };
    return ! name.empty() && std::all_of(name.begin(), name.end(), tokenChar)
           && value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

struct HttpTransfer
{
    HttpResponse response;
    std::size_t maxReplyBytes = 0;
    bool tooLarge = false;
    // The blank line that ends the final reply's headers arrived. libcurl
    // takes a connection closed inside the headers for a reply without a body.
    bool headersEnded = false;
    async::CancellationToken cancellation;
};

size_t collectHttpBody(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<HttpTransfer*>(user);
    const size_t bytes = size * count;
    if (transfer.response.body.size() + bytes > transfer.maxReplyBytes)
    {
        transfer.tooLarge = true;
        return 0; // stops the transfer with a write error
    }
    transfer.response.body.append(data, bytes);
    return bytes;
}

size_t collectHttpHeader(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<HttpTransfer*>(user);
    const size_t bytes = size * count;
    std::string line(data, bytes);
    while (! line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (line.rfind("HTTP/", 0) == 0)
    {
        transfer.response.headers.clear(); // a new status line: an interim reply's headers do not count
        transfer.headersEnded = false;
    }
    else if (line.empty())
        transfer.headersEnded = true;
    else if (const auto colon = line.find(':'); colon != std::string::npos)
    {
        auto value = line.substr(colon + 1);
        const auto start = value.find_first_not_of(" \t");
        transfer.response.headers.emplace_back(lowerAscii(line.substr(0, colon)),
                                               start == std::string::npos ? std::string() : value.substr(start));
    }
    return bytes;
}

void ensureCurlInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlEasyDeleter
{
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};

struct CurlMultiDeleter
{
    void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};

struct CurlSlistDeleter
{
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

HttpResponse performHttpTransfer(const HttpRequest& request, const async::CancellationToken& cancellation)
{
    ensureCurlInitialised();
    HttpTransfer transfer;
    transfer.maxReplyBytes = request.maxReplyBytes;
    transfer.cancellation = cancellation;

    std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
    if (easy == nullptr || multi == nullptr)
        throw HttpError(HttpError::Kind::network, "The request could not be started.");

    std::unique_ptr<curl_slist, CurlSlistDeleter> headers;
    for (const auto& [name, value] : request.headers)
        headers.reset(curl_slist_append(headers.release(), (name + ": " + value).c_str()));
    // No "Expect: 100-continue" round trip before bodies.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));

    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, request.timeout.count())));
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "HEAD")
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    if (request.body.has_value())
    {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxReplyBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectHttpBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collectHttpHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    // Loopback requests never go through a proxy named in the environment: it
    // would get their bearer tokens in the clear. The scheme is compared as
    // libcurl reads it, in any case ("HTTP://" is plain http too).
    if (const auto parts = parsedHttpUrl(request.url); ! parts.has_value() || parts->scheme != "https")
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");

    curl_multi_add_handle(multi.get(), h);
    CURLcode result = CURLE_OK;
    for (;;)
    {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
        {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0)
        {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
                if (message->msg == CURLMSG_DONE)
                    result = message->data.result;
            break;
        }
        if (cancellation.isCancelled())
            break;
        // Short polls keep a cancelled transfer from lingering on its worker.
        curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
    }
    curl_multi_remove_handle(multi.get(), h);

    if (cancellation.isCancelled())
        throw async::Cancelled();
    if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
        throw HttpError(HttpError::Kind::replyTooLarge, "The server's reply was too large.");
    if (result == CURLE_OPERATION_TIMEDOUT)
        throw HttpError(HttpError::Kind::timedOut, "The server took too long to respond. Please try again.");
    if (result != CURLE_OK || ! transfer.headersEnded)
        throw HttpError(HttpError::Kind::network, "Could not reach the server. Please check your connection and try again.");

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = static_cast<int>(status);
    return std::move(transfer.response);
}

async::Task<HttpResponse> refusedHttpRequest(HttpError error)
{
    throw error;
    co_return HttpResponse {};
}
} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    const auto wanted = lowerAscii(name);
    for (const auto& [key, value] : headers)
        if (key == wanted)
            return value;
    return std::nullopt;
}

bool isAllowedHttpUrl(std::string_view url)
{
    const auto parts = parsedHttpUrl(url);
    if (! parts.has_value())
        return false;
    if (parts->scheme == "https")
        return true;
    return parts->scheme == "http" && isLoopbackHostLiteral(parts->host) && namesHostAsWritten(url, parts->host);
}

async::Task<HttpResponse> CurlHttpClient::send(HttpRequest request, async::CancellationToken cancellation)
{
    if (! isAllowedHttpUrl(request.url))
        return refusedHttpRequest(HttpError(HttpError::Kind::urlRefused, "Only secure (https) server addresses can be used."));
    for (const auto& [name, value] : request.headers)
        if (! isSendableHttpHeader(name, value))
            return refusedHttpRequest(HttpError(HttpError::Kind::headerRefused, "The request could not be started."));
    auto job = [request = std::move(request), cancellation] { return performHttpTransfer(request, cancellation); };
    return async::runOnWorker("http request", std::move(job));
}

} // namespace tramelo

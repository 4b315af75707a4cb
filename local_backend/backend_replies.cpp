/*
 * Builds the JSON replies and wraps route handlers so that a request passes a fixed chain of
 * checks first. guarded tests the host and Origin, the content type, the encoding of the
 * parameters and then the body, answers the first failing check itself, and calls the handler only
 * with a parsed JSON object. An exception from the checks or the handler ends in its catch block,
 * which logs the cause and sends the plain 500. Error replies go through replyError and so share
 * one shape.
 */
#include "local_backend/backend_replies.h"

#include "embedding/common/json_nesting.h"
#include "embedding/common/strict_utf8.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace tramelo::local_backend
{
namespace
{
bool namesThisServer(const httplib::Request& request)
{
    const auto host = backendLowerTrimmed(request.get_header_value("Host"));
    const auto port = std::to_string(request.local_port);
    // Without a port the host means port 80.
    const bool bare = request.local_port == 80 && (host == "127.0.0.1" || host == "localhost");
    return bare || host == "127.0.0.1:" + port || host == "localhost:" + port;
}

// A request without the header passes only when its body is empty. Parameters after the semicolon
// are cut off, so "application/json; charset=utf-8" passes.
bool bodyIsDeclaredJson(const httplib::Request& request)
{
    if (! request.has_header("Content-Type"))
        return request.body.empty();
    const auto type = request.get_header_value("Content-Type");
    return backendLowerTrimmed(type.substr(0, type.find(';'))) == "application/json";
}

// The query's and a form's parameters; a JSON body's text the parser has checked already.
bool requestTextIsUtf8(const httplib::Request& request)
{
    return std::all_of(request.params.begin(), request.params.end(),
                       [](const auto& param) { return isStrictUtf8(param.first) && isStrictUtf8(param.second); });
}

// A blank body counts as an empty object, so handlers can look up keys without first asking
// whether a body came.
std::optional<BackendJson> requestBody(const httplib::Request& request)
{
    if (std::all_of(request.body.begin(), request.body.end(), [](unsigned char c) { return std::isspace(c); }))
        return BackendJson::object();
    // Copying and writing a value recurse once a level: a body nested as deep
    // as the payload limit allows would overflow the handler's stack.
    if (! jsonNestsAtMost(request.body, maxRequestNesting))
        return std::nullopt;
    // The last argument turns parse exceptions off: bad JSON comes back as a discarded value, and
    // an array or a bare number is refused as well.
    auto parsed = BackendJson::parse(request.body, nullptr, false);
    if (parsed.is_discarded() || ! parsed.is_object())
        return std::nullopt;
    return parsed;
}
} // namespace

std::string backendTrimmed(std::string text)
{
    const auto notSpace = [](unsigned char c) { return ! std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    // The reverse search stops at the last non-blank and base() points just past it, so the erase
    // begins there. For all-blank text the first erase has already left nothing.
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

std::string backendLowerTrimmed(std::string text)
{
    text = backendTrimmed(std::move(text));
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void replyJson(httplib::Response& response, int status, const BackendJson& body)
{
    response.status = status;
    // dump throws on text that is not UTF-8; inside a guarded handler that becomes the plain 500.
    response.set_content(body.dump(), "application/json");
}

void replyError(httplib::Response& response, int status, const std::string& code, const std::string& message, BackendJson details)
{
    BackendJson body = { { "code", code }, { "error", message } };
    if (! details.empty())
        body["details"] = std::move(details);
    replyJson(response, status, body);
}

void replyTooManyAttempts(httplib::Response& response, std::int64_t retryAfterSeconds)
{
    // A wait of 0 or less is announced as 1 second.
    const auto seconds = std::max<std::int64_t>(1, retryAfterSeconds);
    response.set_header("Retry-After", std::to_string(seconds));
    replyError(response, 429, "TooManyRequestsException", "Too many attempts. Please try again shortly.",
               { { "retry_after_seconds", seconds } });
}

void BackendLog::line(const std::string& text)
{
    const std::lock_guard lock(mutex);
    out << text << std::endl;
}

std::string internalErrorLine(const httplib::Request& request, const std::exception_ptr& failure)
{
    std::string cause = "unknown failure";
    // An exception_ptr gives up its text only by being thrown again and caught; a null pointer or
    // a thrown value that is no std::exception keeps the default cause.
    try
    {
        if (failure != nullptr)
            std::rethrow_exception(failure);
    }
    catch (const std::exception& error)
    {
        cause = error.what();
    }
    catch (...)
    {
    }
    return "internal error on " + request.method + " " + request.path + ": " + cause;
}

// The log is captured by reference and must outlive the returned handler; the wrapped handler is
// moved in and owned.
GuardedHandler guarded(BackendLog& log, BackendHandler handler)
{
    return [&log, handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
        try
        {
            if (! namesThisServer(request) || request.has_header("Origin"))
                return replyError(response, 403, "REQUEST_NOT_ALLOWED", "Only the Tramelo app may use this server.");
            if (! bodyIsDeclaredJson(request))
                return replyError(response, 415, "UNSUPPORTED_MEDIA_TYPE", "The request body must be sent as application/json.");
            // Checked before any handler runs: text that is not UTF-8 is never
            // stored, and no reply that would carry it back is ever made.
            if (! requestTextIsUtf8(request))
                return replyError(response, 400, "INVALID_REQUEST", "The request text must be UTF-8.");
            const auto body = requestBody(request);
            if (! body.has_value())
                return replyError(response, 400, "INVALID_REQUEST", "The request body must be a JSON object.");
            handler(request, *body, response);
        }
        catch (...)
        {
            log.line(internalErrorLine(request, std::current_exception()));
            replyInternalError(response);
        }
    };
}

void replyInternalError(httplib::Response& response)
{
    // Whatever the handler had set goes: the reply is the plain failure only.
    response.headers.clear();
    replyError(response, 500, "INTERNAL_ERROR", "The local backend failed.");
}

} // namespace tramelo::local_backend

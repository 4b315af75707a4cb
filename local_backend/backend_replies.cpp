#include "local_backend/backend_replies.h"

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
// The query's and a form's parameters; a JSON body's text the parser has checked already.
bool requestTextIsUtf8(const httplib::Request& request)
{
    return std::all_of(request.params.begin(), request.params.end(),
                       [](const auto& param) { return isStrictUtf8(param.first) && isStrictUtf8(param.second); });
}

std::optional<BackendJson> requestBody(const httplib::Request& request)
{
    if (std::all_of(request.body.begin(), request.body.end(), [](unsigned char c) { return std::isspace(c); }))
        return BackendJson::object();
    auto parsed = BackendJson::parse(request.body, nullptr, false);
    if (parsed.is_discarded() || ! parsed.is_object())
        return std::nullopt;
    return parsed;
}
} // namespace

void replyJson(httplib::Response& response, int status, const BackendJson& body)
{
    response.status = status;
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
    const auto seconds = std::max<std::int64_t>(1, retryAfterSeconds);
    response.set_header("Retry-After", std::to_string(seconds));
    replyError(response, 429, "TooManyRequestsException", "Too many attempts. Please try again shortly.",
               { { "retry_after_seconds", seconds } });
}

GuardedHandler guarded(BackendHandler handler)
{
    return [handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
        try
        {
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

#include "local_backend/backend_replies.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace tramelo::local_backend
{
namespace
{
// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isUtf8Text(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();)
    {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80)
        {
            ++at;
            continue;
        }
        std::size_t length = 0;
        char32_t value = 0;
        char32_t minimum = 0;
        if ((lead & 0xE0) == 0xC0)
            length = 2, value = lead & 0x1F, minimum = 0x80;
        else if ((lead & 0xF0) == 0xE0)
            length = 3, value = lead & 0x0F, minimum = 0x800;
        else if ((lead & 0xF8) == 0xF0)
            length = 4, value = lead & 0x07, minimum = 0x10000;
        else
            return false;
        if (at + length > text.size())
            return false;
        for (std::size_t i = 1; i < length; ++i)
        {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        at += length;
    }
    return true;
}

// The query's and a form's parameters; a JSON body's text the parser has checked already.
bool requestTextIsUtf8(const httplib::Request& request)
{
    return std::all_of(request.params.begin(), request.params.end(),
                       [](const auto& param) { return isUtf8Text(param.first) && isUtf8Text(param.second); });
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

#pragma once

// The local backend's JSON replies and the wrapper every handler runs in:
// request text that is not UTF-8 and a body that is not a JSON object get
// 400, a failure inside a plain 500 without details.

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace httplib
{
struct Request;
struct Response;
} // namespace httplib

namespace tramelo::local_backend
{

using BackendJson = nlohmann::ordered_json;
using BackendHandler = std::function<void(const httplib::Request&, const BackendJson&, httplib::Response&)>;
using GuardedHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

void replyJson(httplib::Response& response, int status, const BackendJson& body);
void replyError(httplib::Response& response, int status, const std::string& code, const std::string& message,
                BackendJson details = BackendJson::object());
// 429 with the wait in the "Retry-After" header and in the details.
void replyTooManyAttempts(httplib::Response& response, std::int64_t retryAfterSeconds);
GuardedHandler guarded(BackendHandler handler);
// The plain 500 of a failure inside a handler.
void replyInternalError(httplib::Response& response);

} // namespace tramelo::local_backend

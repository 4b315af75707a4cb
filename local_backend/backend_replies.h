#pragma once

// The local backend's JSON replies and the wrapper every handler runs in:
// a request a web page could have sent gets 403 or 415 (see guarded),
// request text that is not UTF-8 and a body that is not a JSON object get
// 400, a failure inside a plain 500 without details (its cause goes to the
// log stream only).

#include <nlohmann/json.hpp>

#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

namespace httplib
{
struct Request;
struct Response;
} // namespace httplib

namespace tramelo::local_backend
{

using BackendJson = nlohmann::ordered_json;

// Far deeper than any body the app sends; a deeper one is refused as not a
// JSON object.
inline constexpr int maxRequestNesting = 64;
using BackendHandler = std::function<void(const httplib::Request&, const BackendJson&, httplib::Response&)>;
using GuardedHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

// The server's log stream, written from every handler thread: each line is
// written whole and flushed, never interleaved with another.
class BackendLog
{
public:
    explicit BackendLog(std::ostream& stream) : out(stream) {}
    void line(const std::string& text);

private:
    std::ostream& out;
    std::mutex mutex;
};

// Without the surrounding blanks; and also in ASCII lower case.
std::string backendTrimmed(std::string text);
std::string backendLowerTrimmed(std::string text);

void replyJson(httplib::Response& response, int status, const BackendJson& body);
void replyError(httplib::Response& response, int status, const std::string& code, const std::string& message,
                BackendJson details = BackendJson::object());
// 429 with the wait in the "Retry-After" header and in the details.
void replyTooManyAttempts(httplib::Response& response, std::int64_t retryAfterSeconds);
// Any page in the user's browser can send requests to the loopback port,
// so the handler runs only for one that names the address and port it came
// in on as its host (not a page's own name resolving to 127.0.0.1), carries
// no page's Origin and, with a body, declares it as application/json (a page
// may send text and forms anywhere without asking). A refusal reaches no
// handler and counts as no failed attempt. A failure inside answers the
// plain 500 and writes its request and cause to the log.
GuardedHandler guarded(BackendLog& log, BackendHandler handler);
// The log line of a failure inside a handler: the request's method and path
// (never its query or body) and the cause.
std::string internalErrorLine(const httplib::Request& request, const std::exception_ptr& failure);
// The plain 500 of a failure inside a handler.
void replyInternalError(httplib::Response& response);

} // namespace tramelo::local_backend

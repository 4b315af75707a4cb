/*
 * Turns account operations into HTTP requests to the backend and its JSON replies into session and
 * user values. Each operation builds a body and awaits request(), which checks the address, sends,
 * decodes the reply and converts a refusal into a CognitoApiException. Replies that carry a
 * session go through sessionFromPayload, which accepts missing parts and leaves them empty, so the
 * caller must check that the tokens are usable. The object keeps no session between calls; it
 * holds the HTTP client by reference, and that client must outlive it.
 */
#include "app/helpers/sign_in/cognito_auth_client.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"

#include <juce_core/juce_core.h>

namespace tramelo
{
namespace
{
const char* const cognitoNetworkErrorMessage = "Network error. Please check your connection and try again.";

// The key order is a priority: the first key present and not null wins, even if its text is empty.
// With "userId" null and "user_id" set, the second is used.
std::string cognitoText(const Json& map, std::initializer_list<std::string_view> keys)
{
    if (! map.is_object())
        return {};
    for (const auto key : keys)
        if (const auto found = map.find(std::string(key)); found != map.end() && ! found->is_null())
            return textOfValue(*found);
    return {};
}

// Only a JSON boolean counts, so the text "true" or the number 1 reads as false and cannot mark an
// address as verified.
bool cognitoTrue(const Json& map, const char* key)
{
    const auto found = map.find(key);
    return found != map.end() && found->is_boolean() && found->get<bool>();
}

std::optional<std::string> cognitoNameOrNone(std::string name)
{
    name = trimmed(name);
    if (name.empty())
        return std::nullopt;
    return name;
}

// Adds the key, trimmed, only when the value is not blank.
void cognitoPutWhenGiven(Json& body, const char* key, std::string_view value)
{
    if (auto text = trimmed(value); ! text.empty())
        body[key] = std::move(text);
}
} // namespace

// Without a clock function the real clock is used, so sessionFromPayload can call now without a
// check. baseUrl may be empty; request() then reports a missing configuration.
CognitoAuthClient::CognitoAuthClient(HttpClient& httpToUse, std::function<std::string()> baseUrlToUse,
                                     std::function<AuthClock::time_point()> nowToUse)
    : http(httpToUse), baseUrl(std::move(baseUrlToUse)),
      now(nowToUse ? std::move(nowToUse) : std::function<AuthClock::time_point()>([] { return AuthClock::now(); }))
{
}

// "host/" and "v1/x" give "host/v1/x", as do "host" and "/v1/x". One trailing slash is removed, so
// "host//" keeps the other.
std::string CognitoAuthClient::joinUrl(std::string_view base, std::string_view path)
{
    std::string url = trimmed(base);
    if (! url.empty() && url.back() == '/')
        url.pop_back();
    if (path.empty() || path.front() != '/')
        url += '/';
    url += path;
    return url;
}

CognitoAuthClient::ErrorBody CognitoAuthClient::readErrorBody(const Json& map)
{
    ErrorBody body;
    if (! map.is_object())
        return body;
    body.code = cognitoText(map, { "code", "Code", "__type" });
    // Searched from the end, so "prefix#Name" gives "Name" and a code without "#" stays whole.
    if (const auto hash = body.code.rfind('#'); hash != std::string::npos)
        body.code = body.code.substr(hash + 1);
    body.message = trimmed(cognitoText(map, { "error", "message", "Message" }));
    if (const auto details = map.find("details"); details != map.end() && details->is_object())
        body.details = *details;
    return body;
}

// The fallback name keeps the code of a thrown CognitoApiException from being empty when the reply
// names none.
std::string CognitoAuthClient::extractErrorCode(const Json& map)
{
    auto code = readErrorBody(map).code;
    return code.empty() ? "UnknownException" : code;
}

// Falls back to the code, and through it to the fixed name: an empty object yields
// "UnknownException" as both code and message.
std::string CognitoAuthClient::extractErrorMessage(const Json& map)
{
    auto message = readErrorBody(map).message;
    return message.empty() ? extractErrorCode(map) : message;
}

// The result is an object whenever it returns, so callers can look up keys directly. An empty 2xx
// body therefore passes as an object without fields, and the lack of tokens shows only when the
// session is checked.
Json CognitoAuthClient::decodeBody(std::string_view body)
{
    if (isBlank(body))
        return Json::object();
    auto parsed = parseJsonText(body);
    if (! parsed.ok())
        throw BackendFormatError();
    if (! parsed.value().is_object())
        return Json::object();
    return std::move(parsed).value();
}

CognitoSession CognitoAuthClient::sessionFromPayload(const Json& payload) const
{
    CognitoSession session;
    const auto tokens = payload.find("tokens");
    // A missing or wrongly typed "tokens" becomes an empty object instead of an error. The current
    // time goes along for the token values that depend on it.
    session.tokens = CognitoTokens::fromJson(tokens != payload.end() && tokens->is_object() ? *tokens : Json::object(), now());
    const auto user = payload.find("user");
    if (user != payload.end() && user->is_object())
    {
        session.user.userId = cognitoText(*user, { "userId", "user_id" });
        session.user.email = lowerTrimmed(cognitoText(*user, { "email" }));
        session.user.emailVerified = cognitoTrue(*user, "emailVerified") || cognitoTrue(*user, "email_verified");
        session.user.name = cognitoNameOrNone(cognitoText(*user, { "displayName", "display_name" }));
    }
    return session;
}

// The one path to the network for the operations below. It throws CognitoApiException for
// configuration, network and status failures, and BackendFormatError for a body that is not JSON,
// so callers have two types to expect.
async::Task<Json> CognitoAuthClient::request(std::optional<std::string> token, std::string method, std::string path,
                                             std::optional<Json> body)
{
    // Kept as a string of its own, because joinUrl takes a view that must stay valid during the
    // call.
    const auto base = baseUrl ? baseUrl() : std::string();
    if (isBlank(base))
        throw CognitoApiException("BackendNotConfigured", "APP_API_BASE_URL is not configured for authentication.");

    HttpRequest request;
    request.url = joinUrl(base, path);
    // Passwords and bearer tokens go nowhere else: refused before any traffic.
    if (! isAllowedHttpUrl(request.url))
        throw CognitoApiException("InsecureBackendUrl",
                                  "The sign-in server address must use https. Please check the app's server setting.");
    request.timeout = requestTimeout;
    // GET, PATCH and DELETE pass through, and another name is sent as POST. A POST or PATCH
    // without a body carries an empty object, a DELETE carries a body only when given one, and a
    // GET drops it.
    request.method = method == "GET" || method == "PATCH" || method == "DELETE" ? method : "POST";
    if (request.method == "PATCH" || request.method == "POST")
        request.body = writeJsonText(body.value_or(Json::object()));
    else if (request.method == "DELETE" && body.has_value())
        request.body = writeJsonText(*body);

    request.headers.emplace_back("Accept", "application/json");
    if (request.body.has_value())
        request.headers.emplace_back("Content-Type", "application/json");
    // A blank token sends no Authorization header at all, rather than "Bearer " with nothing after
    // it.
    if (token.has_value() && ! isBlank(*token))
        request.headers.emplace_back("Authorization", "Bearer " + trimmed(*token));

    HttpResponse response;
    try
    {
        response = co_await http.send(std::move(request));
    }
    catch (const HttpError&)
    {
        throw CognitoApiException("NetworkError", cognitoNetworkErrorMessage);
    }
    // Decoded before the status is looked at: an HTML page sent with status 502 ends in
    // BackendFormatError, while a 502 with a JSON body gives a CognitoApiException with its code
    // and message.
    auto decoded = decodeBody(response.body);
    if (response.status >= 200 && response.status <= 299)
        co_return decoded;
    throw CognitoApiException(extractErrorCode(decoded), extractErrorMessage(decoded));
}

// Seven strings in a row, so swapped arguments still compile; check the order at the call.
async::Task<CognitoSignUpResult> CognitoAuthClient::signUpEmail(std::string birthDate, std::string email, std::string familyName,
                                                                std::string givenName, std::string languageCode, std::string name,
                                                                std::string password)
{
    Json body = Json::object();
    body["email"] = email;
    body["password"] = password;
    body["name"] = name;
    body["given_name"] = givenName;
    body["family_name"] = familyName;
    body["birthdate"] = birthDate;
    cognitoPutWhenGiven(body, "locale", languageCode);
    const auto reply = co_await request(std::nullopt, "POST", "/v1/auth/sign-up", std::move(body));
    std::string username;
    if (const auto user = reply.find("user"); user != reply.end() && user->is_object())
        username = trimmed(cognitoText(*user, { "email" }));
    // The address the backend reports takes precedence, as it may differ in form from the typed
    // one. Without it the typed address is returned, so the name is empty only if that was.
    co_return CognitoSignUpResult { username.empty() ? email : username };
}

async::Task<CognitoSession> CognitoAuthClient::confirmSignUp(std::string code, std::string password, std::string email)
{
    Json body = Json::object();
    body["email"] = email;
    body["code"] = code;
    cognitoPutWhenGiven(body, "password", password);
    const auto reply = co_await request(std::nullopt, "POST", "/v1/auth/confirm-sign-up", std::move(body));
    co_return sessionFromPayload(reply);
}

async::Task<> CognitoAuthClient::resendSignUpCode(std::string languageCode, std::string email)
{
    Json body = Json::object();
    body["email"] = email;
    cognitoPutWhenGiven(body, "locale", languageCode);
    co_await request(std::nullopt, "POST", "/v1/auth/resend-sign-up-code", std::move(body));
}

// There is no address in the body here: the bearer token tells the backend whose e-mail is meant,
// whereas resendSignUpCode has no token and must name the address.
async::Task<> CognitoAuthClient::resendEmailVerification(std::string token, std::string languageCode)
{
    Json body = Json::object();
    cognitoPutWhenGiven(body, "locale", languageCode);
    co_await request(std::move(token), "POST", "/v1/auth/resend-email-verification", std::move(body));
}

async::Task<> CognitoAuthClient::requestPasswordReset(std::string email, std::string languageCode)
{
    Json body = Json::object();
    body["email"] = email;
    cognitoPutWhenGiven(body, "locale", languageCode);
    co_await request(std::nullopt, "POST", "/v1/auth/password-reset/request", std::move(body));
}

async::Task<> CognitoAuthClient::confirmPasswordReset(std::string code, std::string email, std::string newPassword)
{
    Json body = Json::object();
    body["email"] = email;
    body["code"] = code;
    body["new_password"] = newPassword;
    co_await request(std::nullopt, "POST", "/v1/auth/password-reset/confirm", std::move(body));
}

async::Task<> CognitoAuthClient::changePassword(std::string token, std::string currentPassword, std::string newPassword)
{
    Json body = Json::object();
    body["current_password"] = currentPassword;
    body["new_password"] = newPassword;
    co_await request(std::move(token), "POST", "/v1/auth/change-password", std::move(body));
}

// The id token comes first and both are strings, so a swapped call compiles. The tokens travel in
// the body without an Authorization header, and a blank id token is left out.
async::Task<CognitoSession> CognitoAuthClient::refreshSession(std::string fallbackIdToken, std::string refreshToken)
{
    Json body = Json::object();
    body["refresh_token"] = refreshToken;
    cognitoPutWhenGiven(body, "fallback_id_token", fallbackIdToken);
    const auto reply = co_await request(std::nullopt, "POST", "/v1/auth/refresh", std::move(body));
    co_return sessionFromPayload(reply);
}

async::Task<> CognitoAuthClient::signOut(std::string token)
{
    co_await request(std::move(token), "POST", "/v1/auth/sign-out", Json::object());
}

async::Task<CognitoSession> CognitoAuthClient::signInWithEmail(std::string identifier, std::string password)
{
    Json body = Json::object();
    body["identifier"] = identifier;
    body["password"] = password;
    const auto reply = co_await request(std::nullopt, "POST", "/v1/auth/sign-in", std::move(body));
    co_return sessionFromPayload(reply);
}

// The fields sit at the top level of this reply, not under "user" as in a session. Missing ones
// come back empty and raise no error.
async::Task<CognitoUserAttributes> CognitoAuthClient::getCurrentUser(std::string token)
{
    const auto reply = co_await request(std::move(token), "GET", "/v1/users/me");
    CognitoUserAttributes user;
    user.userId = trimmed(cognitoText(reply, { "user_id", "userId" }));
    user.email = lowerTrimmed(cognitoText(reply, { "email" }));
    user.emailVerified = cognitoTrue(reply, "email_verified") || cognitoTrue(reply, "emailVerified");
    user.name = cognitoNameOrNone(cognitoText(reply, { "display_name", "displayName" }));
    co_return user;
}

async::Task<> CognitoAuthClient::updateUserAttributes(std::string token, std::string displayName)
{
    Json body = Json::object();
    body["display_name"] = displayName;
    co_await request(std::move(token), "PATCH", "/v1/users/me", std::move(body));
}

// The confirmation text is sent in each case, the two proofs of identity only when given. The
// password is tested for emptiness without trimming and sent unchanged; a socialReauth that is not
// an object, or has no fields, is left out.
async::Task<> CognitoAuthClient::deleteUser(std::string token, std::string confirmationText, std::string currentPassword,
                                            Json socialReauth)
{
    Json body = Json::object();
    body["confirmation_text"] = confirmationText;
    if (! currentPassword.empty())
        body["current_password"] = currentPassword;
    if (socialReauth.is_object() && ! socialReauth.empty())
        body["social_reauth"] = std::move(socialReauth);
    co_await request(std::move(token), "DELETE", "/v1/users/me", std::move(body));
}

} // namespace tramelo

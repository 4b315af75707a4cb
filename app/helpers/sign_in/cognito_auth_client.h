#pragma once

// The client of the account backend's authentication and user endpoints: one
// request per operation, JSON in and out, every refusal a CognitoApiException.
// Stateless: the caller passes the bearer token where one is needed. Requests
// go only to an https base URL or plain http on a loopback address, since they
// carry passwords and tokens.

#include "app/core/http_client.h"
#include "app/core/json_text.h"
#include "app/models/auth_user_profile.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace tramelo
{

class CognitoApiException : public std::runtime_error
{
public:
    CognitoApiException(std::string codeToUse, std::string messageToUse)
        : std::runtime_error(messageToUse), code(std::move(codeToUse)), message(std::move(messageToUse))
    {
    }

    std::string code; // never empty
    std::string message;
};

// A reply body that is not JSON (a proxy's HTML error page, say).
class BackendFormatError : public std::runtime_error
{
public:
    BackendFormatError() : std::runtime_error("The server sent a reply that could not be read. Please try again later.") {}
};

struct CognitoUserAttributes
{
    std::string userId;
    std::string email; // trimmed, lower case
    bool emailVerified = false;
    std::optional<std::string> name; // trimmed; none when blank
};

struct CognitoSession
{
    CognitoTokens tokens;
    CognitoUserAttributes user;
};

struct CognitoSignUpResult
{
    std::string username;
};

class CognitoAuthClient
{
public:
    static constexpr std::chrono::seconds requestTimeout { 20 };

    // baseUrl is asked on every request (a setting that may change).
    CognitoAuthClient(HttpClient& http, std::function<std::string()> baseUrl, std::function<AuthClock::time_point()> now = {});

    async::Task<CognitoSignUpResult> signUpEmail(std::string birthDate, std::string email, std::string familyName,
                                                 std::string givenName, std::string languageCode, std::string name,
                                                 std::string password);
    async::Task<CognitoSession> confirmSignUp(std::string code, std::string password, std::string email);
    async::Task<> resendSignUpCode(std::string languageCode, std::string email);
    async::Task<> resendEmailVerification(std::string token, std::string languageCode);
    async::Task<> requestPasswordReset(std::string email, std::string languageCode);
    async::Task<> confirmPasswordReset(std::string code, std::string email, std::string newPassword);
    async::Task<> changePassword(std::string token, std::string currentPassword, std::string newPassword);
    async::Task<CognitoSession> refreshSession(std::string fallbackIdToken, std::string refreshToken);
    async::Task<> signOut(std::string token);
    async::Task<CognitoSession> signInWithEmail(std::string identifier, std::string password);
    async::Task<CognitoUserAttributes> getCurrentUser(std::string token);
    async::Task<> updateUserAttributes(std::string token, std::string displayName);
    async::Task<> deleteUser(std::string token, std::string confirmationText, std::string currentPassword, Json socialReauth);

    // One request: the decoded reply object of a 2xx status. Also used by
    // AuthService for the sign-in requests with its own retry rules.
    async::Task<Json> request(std::optional<std::string> token, std::string method, std::string path,
                              std::optional<Json> body = std::nullopt);

    // The trimmed base URL without one trailing "/", then the path with a leading "/".
    static std::string joinUrl(std::string_view baseUrl, std::string_view path);
    static std::string extractErrorCode(const Json& map);
    static std::string extractErrorMessage(const Json& map);
    // The one reader of a backend refusal's body: the code (the first of
    // "code", "Code", "__type", the part after a "#"), the message (the first
    // of "error", "message", "Message", trimmed) and the "details" object;
    // each empty when absent.
    struct ErrorBody
    {
        std::string code;
        std::string message;
        Json details = Json::object();
    };
    static ErrorBody readErrorBody(const Json& map);
    // Blank: an empty object; an object: itself; other JSON: an empty object; not JSON: BackendFormatError.
    static Json decodeBody(std::string_view body);

    CognitoSession sessionFromPayload(const Json& payload) const;

private:
    HttpClient& http;
    std::function<std::string()> baseUrl;
    std::function<AuthClock::time_point()> now;
};

} // namespace tramelo

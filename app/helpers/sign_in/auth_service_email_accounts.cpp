#include "app/helpers/sign_in/auth_service.h"

#include "app/config/app_api_config.h"
#include "app/core/json_fields.h"
#include "app/core/regex_pattern.h"
#include "app/core/text_units.h"
#include "app/helpers/sign_in/auth_service_detail.h"
#include "app/helpers/sign_in/password_policy.h"
#include "app/models/auth_session_document.h"
#include "embedding/async/waits.h"
#include "embedding/async/with_timeout.h"

#include <juce_core/juce_core.h>

#include <locale>

namespace tramelo
{
using namespace auth_service_detail;

// --- E-mail accounts -------------------------------------------------------

async::Task<HttpResponse> AuthService::postWithAuthResilience(Json body, std::string url)
{
    // Passwords go nowhere else: refused before any traffic.
    if (! isAllowedHttpUrl(url))
        throw AuthStateError("The sign-in server address must use https. Please check the app's server setting.");
    bool timedOut = false;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (attempt > 0)
            co_await async::delay(signInRetryPause);
        HttpRequest request;
        request.method = "POST";
        request.url = url;
        request.headers = { { "Accept", "application/json" }, { "Content-Type", "application/json" } };
        request.body = writeJsonText(body);
        request.timeout = signInAttemptLimit;
        try
        {
            co_return co_await async::withTimeout(http->send(std::move(request)),
                                                   std::chrono::duration_cast<std::chrono::milliseconds>(signInAttemptLimit));
        }
        catch (const async::TimeoutError&)
        {
            timedOut = true;
        }
        catch (const HttpError& error)
        {
            timedOut = error.kind == HttpError::Kind::timedOut;
        }
    }
    throw AuthStateError(timedOut ? authSlowConnectionMessage
                                  : "Network error. Please check your connection and try again.");
}

std::optional<AuthService::ParsedSignIn> AuthService::parseSignInPayload(const Json& reply, AuthProviderType provider) const
{
    const auto tokensMap = authNonEmptyObjectAt(reply, "tokens");
    const auto userMap = authNonEmptyObjectAt(reply, "user");
    ParsedSignIn parsed { CognitoTokens::fromJson(tokensMap.empty() ? reply : tokensMap, now()),
                          AuthUserProfile::fromJson(userMap.empty() ? reply : userMap, now()) };
    if (! hasUsableSessionTokens(parsed.tokens))
        return std::nullopt;
    auto& profile = parsed.user;
    if (profile.provider == AuthProviderType::email)
        profile.provider = provider;
    profile.email = lowerTrimmed(profile.email);
    profile.displayName = trimmed(profile.displayName);
    if (profile.displayName.empty())
        profile.displayName = nameFromEmail(profile.email);
    if (profile.provider != AuthProviderType::email)
        profile.emailVerified = true;
    return parsed;
}

async::Task<> AuthService::signInWithEmail(std::string identifier, std::string password)
{
    const auto self = shared_from_this();
    auto normalized = normalizeLoginIdentifier(identifier);
    if (normalized.empty() || password.empty())
        throw AuthStateError("Please enter both email/username and password.");
    std::function<async::Task<>()> body = [this, normalized, password] { return passwordSignIn(normalized, password); };
    co_await runBusyTask(std::move(body));
}

async::Task<> AuthService::adoptSignInReply(Json map, AuthProviderType provider, const char* invalidShape, const char* incomplete)
{
    if (! map.is_object())
        throw AuthFormatError(invalidShape);
    const auto parsed = parseSignInPayload(map, provider);
    if (! parsed.has_value())
        throw AuthFormatError(incomplete);
    invalidateSessionOperations();
    tokens = parsed->tokens;
    user = parsed->user;
    co_await persistSession();
    syncObservabilityUser();
    telemetry->track(AccountTelemetry::userLoggedIn, authEventProperties("login_method", std::string(AuthProviderTypeX::wireName(provider)).c_str()));
}

async::Task<> AuthService::passwordSignIn(std::string identifier, std::string password)
{
    const auto base = baseUrl();
    if (isBlank(base))
        throw AuthStateError("APP_API_BASE_URL is not configured for authentication.");
    Json body = Json::object();
    body["identifier"] = identifier;
    body["password"] = password;
    const auto response = co_await postWithAuthResilience(std::move(body), CognitoAuthClient::joinUrl(base, "/v1/auth/sign-in"));

    const auto parsedBody = parseJsonText(response.body);
    const Json map = parsedBody.ok() && parsedBody.value().is_object() ? parsedBody.value() : Json();
    if (response.status >= 200 && response.status <= 299)
    {
        co_await adoptSignInReply(map, AuthProviderType::email, "Sign-in response shape is invalid.", "Sign-in response is incomplete.");
        co_return;
    }

    const auto error = CognitoAuthClient::readErrorBody(map);
    const auto& code = error.code;
    auto message = error.message;
    if (message.empty())
        message = "Sign-in failed (" + std::to_string(response.status) + "). Please try again.";
    if (code == "EMAIL_CONFIRMATION_REQUIRED")
    {
        const auto& details = error.details;
        const auto email = looksLikeEmail(identifier) ? lowerTrimmed(identifier) : lowerTrimmed(authBackendErrorText(details, "email"));
        auto pendingName = authBackendErrorText(details, "pending_username");
        if (pendingName.empty())
            pendingName = email;
        setPendingEmailSession(nameFromEmail(email), email, pendingName);
        co_await persistSession();
        syncObservabilityUser();
        throw AuthEmailConfirmationRequiredException(message);
    }
    if (code == "INVALID_CREDENTIALS")
        throw AuthStateError("Incorrect email, username, or password.");
    if (code == "AUTH_FLOW_NOT_ENABLED")
        throw AuthStateError("Authentication is not configured correctly yet. Please try again later.");
    throw AuthStateError(messageForBackendCode(code).value_or(message));
}

void AuthService::setPendingEmailSession(const std::string& displayName, const std::string& email, const std::string& username)
{
    invalidateSessionOperations();
    tokens.reset();
    const auto normalizedEmail = lowerTrimmed(email);
    pendingEmailUsername = isBlank(username) ? normalizedEmail : trimmed(username);
    AuthUserProfile pending;
    pending.userId = user.has_value() ? user->userId : "pending-email:" + normalizedEmail;
    pending.email = normalizedEmail;
    pending.displayName = isBlank(displayName) ? nameFromEmail(normalizedEmail) : trimmed(displayName);
    pending.provider = AuthProviderType::email;
    pending.emailVerified = false;
    pending.createdAt = user.has_value() ? user->createdAt : now();
    user = std::move(pending);
}

std::string AuthService::resolvePendingEmailUsername(std::string_view email) const
{
    const auto normalized = lowerTrimmed(email);
    if (user.has_value() && lowerTrimmed(user->email) == normalized && pendingEmailUsername.has_value())
        return *pendingEmailUsername;
    return normalized;
}

async::Task<> AuthService::registerWithEmail(std::string birthDate, std::string email, std::string familyName, std::string givenName,
                                             std::string languageCode, std::string name, std::string password)
{
    const auto self = shared_from_this();
    const auto normalizedEmail = lowerTrimmed(email);
    if (normalizedEmail.empty() || password.empty())
        throw AuthStateError("Please enter email and password.");
    authRefuseWeakPassword(password);
    std::function<async::Task<>()> body = [=, this] {
        return registration(birthDate, normalizedEmail, familyName, givenName, languageCode, name, password);
    };
    co_await runBusyTask(std::move(body));
}

async::Task<> AuthService::registration(std::string birthDate, std::string email, std::string familyName, std::string givenName,
                                        std::string languageCode, std::string name, std::string password)
{
    CognitoSignUpResult result;
    try
    {
        result = co_await client.signUpEmail(trimmed(birthDate), email, trimmed(familyName), trimmed(givenName), languageCode,
                                             trimmed(name), password);
    }
    catch (const CognitoApiException& error)
    {
        if (error.code == "UsernameExistsException")
            throw AuthStateError("An account with this email already exists.");
        throw AuthStateError(friendlyErrorMessage(error));
    }
    telemetry->track(AccountTelemetry::userSignedUp, authEventProperties("signup_method", "email"));
    setPendingEmailSession(trimmed(name), email, result.username);
    co_await persistSession();
    syncObservabilityUser();
    // A registration always ends here: the caller moves on to the code.
    throw AuthEmailConfirmationRequiredException("Account created. Verify your email before you can use Tramelo.");
}

async::Task<> AuthService::confirmEmailSignUp(std::string code, std::string email, std::string password)
{
    const auto self = shared_from_this();
    if (lowerTrimmed(email).empty() || isBlank(code))
        throw AuthStateError("Please provide both email and verification code.");
    std::function<async::Task<>()> body = [this, code, email, password] { return confirmation(code, email, password); };
    co_await runBusyTask(std::move(body));
}

async::Task<> AuthService::confirmation(std::string code, std::string email, std::string password)
{
    // Named first: a conditional's temporary inside co_await is destroyed twice by g++ 12.
    const auto sentCode = trimmed(code);
    const auto sentPassword = isBlank(password) ? std::string() : trimmed(password);
    const auto username = resolvePendingEmailUsername(email);
    CognitoSession session;
    try
    {
        session = co_await client.confirmSignUp(sentCode, sentPassword, username);
    }
    catch (const CognitoApiException& error)
    {
        throw AuthStateError(error.code == "INVALID_VERIFICATION_CODE" ? authInvalidCodeMessage : friendlyErrorMessage(error));
    }
    // A reply naming no user (no body, a portal's page) would replace the
    // pending account with nobody and lose the e-mail that waits for its code.
    if (isBlank(session.user.userId))
        throw AuthFormatError("Confirmation response is incomplete.");
    setSession(session, now(), AuthProviderType::email);
    co_await persistSession();
    syncObservabilityUser();
    telemetry->track(AccountTelemetry::userLoggedIn, authEventProperties("login_method", "email"));
}

async::Task<> AuthService::resendSignUpCode(std::string email, std::string languageCode)
{
    const auto self = shared_from_this();
    if (lowerTrimmed(email).empty())
        throw AuthStateError("Please enter your email address.");
    const auto username = resolvePendingEmailUsername(email);
    std::function<async::Task<>()> body = [this, username, languageCode] {
        return authRefusalsAs(client.resendSignUpCode(languageCode, username), &AuthService::friendlyErrorMessage);
    };
    co_await runBusyTask(std::move(body));
}

async::Task<> AuthService::resendEmailVerification(std::string languageCode)
{
    const auto self = shared_from_this();
    if (! user.has_value())
        throw AuthStateError(authNoActiveAccountMessage);
    if (user->provider != AuthProviderType::email || user->emailVerified)
        co_return;
    std::function<async::Task<>()> body = [this, languageCode] { return verificationResend(languageCode); };
    co_await runBusyTask(std::move(body));
}

async::Task<> AuthService::verificationResend(std::string languageCode)
{
    try
    {
        if (! tokens.has_value())
        {
            const auto username = resolvePendingEmailUsername(user.has_value() ? user->email : std::string());
            co_await client.resendSignUpCode(languageCode, username);
        }
        else
        {
            const auto token = co_await requireAccessToken();
            co_await client.resendEmailVerification(token, languageCode);
        }
    }
    catch (const CognitoApiException& error)
    {
        throw AuthStateError(friendlyErrorMessage(error));
    }
}

async::Task<> AuthService::requestPasswordReset(std::string email, std::string languageCode)
{
    const auto self = shared_from_this();
    const auto normalized = lowerTrimmed(email);
    if (normalized.empty())
        throw AuthStateError("Please enter your email address.");
    std::function<async::Task<>()> body = [this, normalized, languageCode] {
        return authRefusalsAs(client.requestPasswordReset(normalized, languageCode), &passwordResetRefusal);
    };
    co_await runBusyTask(std::move(body));
}

async::Task<> AuthService::confirmPasswordReset(std::string code, std::string email, std::string newPassword)
{
    const auto self = shared_from_this();
    const auto normalized = lowerTrimmed(email);
    if (normalized.empty())
        throw AuthStateError("Please enter your email address.");
    if (isBlank(code))
        throw AuthStateError("Please enter the verification code.");
    authRefuseWeakPassword(newPassword);
    std::function<async::Task<>()> body = [this, code, normalized, newPassword] {
        return authRefusalsAs(client.confirmPasswordReset(trimmed(code), normalized, newPassword), [](const CognitoApiException& error) {
            return error.code == "INVALID_RESET_CODE" ? std::string(authInvalidCodeMessage) : passwordResetRefusal(error);
        });
    };
    co_await runBusyTask(std::move(body));
}

async::Task<> AuthService::changePassword(std::string currentPassword, std::string newPassword)
{
    const auto self = shared_from_this();
    if (! user.has_value())
        throw AuthStateError(authNoActiveAccountMessage);
    if (user->provider != AuthProviderType::email)
        throw AuthStateError("This account uses " + std::string(AuthProviderTypeX::displayLabel(user->provider))
                             + " sign-in. Password login is not available for it yet.");
    if (isBlank(currentPassword))
        throw AuthStateError("Please enter your current password.");
    authRefuseWeakPassword(newPassword);
    std::function<async::Task<>()> body = [this, currentPassword, newPassword] { return passwordChange(currentPassword, newPassword); };
    co_await runBusyTask(std::move(body));
}

async::Task<> AuthService::passwordChange(std::string currentPassword, std::string newPassword)
{
    try
    {
        const auto token = co_await requireAccessToken();
        co_await client.changePassword(token, currentPassword, newPassword);
    }
    catch (const CognitoApiException& error)
    {
        throw AuthStateError(error.code == "NotAuthorizedException" ? "Current password is incorrect." : friendlyErrorMessage(error));
    }
}

async::Task<> AuthService::updateProfile(AuthUserProfile profile)
{
    const auto self = shared_from_this();
    std::function<async::Task<>()> body = [this, name = profile.displayName] { return displayNameChange(name); };
    co_await runBusyTask(std::move(body));
}

async::Task<> AuthService::displayNameChange(std::string displayName)
{
    if (! user.has_value())
        throw AuthStateError(authNoActiveAccountMessage);
    try
    {
        const auto token = co_await requireAccessToken();
        // Taken after the token, whose refresh may change the held user. A
        // refresh that only moves to another backend session (raising the
        // generation) still leaves the reply this user's.
        const auto ended = sessionsEnded;
        const auto renamedId = user.has_value() ? user->userId : std::string();
        co_await client.updateUserAttributes(token, displayName);
        const auto attributes = co_await client.getCurrentUser(token);
        // Signed out or another account meanwhile: the reply is not this session's.
        if (sessionsEnded != ended || ! user.has_value() || user->userId != renamedId)
            co_return;
        // A reply naming no user (no body, a portal's page) is not this profile.
        if (isBlank(attributes.userId))
            throw AuthFormatError("Profile response is incomplete.");
        user = mapUser(attributes, user->createdAt, user->provider);
    }
    catch (const CognitoApiException& error)
    {
        throw AuthStateError(friendlyErrorMessage(error));
    }
    co_await persistSession();
}

async::Task<> AuthService::deleteAccount(std::string confirmationText, std::string currentPassword, Json socialReauth)
{
    const auto self = shared_from_this();
    std::function<async::Task<>()> body = [this, confirmationText, currentPassword, socialReauth] {
        return accountDeletion(confirmationText, currentPassword, socialReauth);
    };
    co_await runBusyTask(std::move(body));
}

async::Task<> AuthService::accountDeletion(std::string confirmationText, std::string currentPassword, Json socialReauth)
{
    const auto held = user;
    const auto ended = sessionsEnded;
    try
    {
        const auto token = co_await requireAccessToken();
        const auto reauth = socialReauth.is_object() ? socialReauth : Json::object();
        co_await client.deleteUser(token, trimmed(confirmationText), currentPassword, reauth);
    }
    catch (const CognitoApiException& error)
    {
        throw AuthStateError(friendlyErrorMessage(error));
    }
    // A sign-out and another account's sign-in may have come while the
    // backend answered: that account's session is not the one that ended.
    // The deletion's own refresh may change the held id without either.
    if (sessionsEnded != ended && user.has_value() && held.has_value() && user->userId != held->userId)
        co_return;
    if (held.has_value())
        co_await socialSignIn->signOut(held->provider);
    co_await clearSession();
    syncObservabilityUser();
}

} // namespace tramelo

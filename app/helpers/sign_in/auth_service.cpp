#include "app/helpers/sign_in/auth_service.h"

#include "app/config/app_api_config.h"
#include "app/core/json_fields.h"
#include "app/core/regex_pattern.h"
#include "app/core/text_units.h"
#include "app/helpers/sign_in/password_policy.h"
#include "app/models/auth_session_document.h"
#include "embedding/async/waits.h"
#include "embedding/async/with_timeout.h"

#include <juce_core/juce_core.h>

#include <locale>

namespace tramelo
{
namespace
{
const char* const authSessionExpiredMessage = "Session expired. Please sign in again.";
const char* const authNoActiveAccountMessage = "No active account.";
const char* const authInvalidCodeMessage = "Invalid or expired verification code.";
const char* const authSocialResetMessage = "Password reset is not available for this account. Try signing in with Google, Apple, or Kakao instead.";

std::string authJoinedIssues(const std::vector<std::string>& issues)
{
    std::string joined;
    for (const auto& issue : issues)
        joined += (joined.empty() ? "" : "\n") + issue;
    return joined;
}

void authRefuseWeakPassword(std::string_view password)
{
    if (const auto issues = PasswordPolicy::validateIssues(password); ! issues.empty())
        throw AuthStateError(authJoinedIssues(issues));
}

bool authIsNativeRefreshToken(std::string_view refreshToken)
{
    return trimmed(refreshToken).rfind("rt_", 0) == 0;
}

bool authNeedsNativeSessionUpgrade(const CognitoTokens& tokens)
{
    return ! authIsNativeRefreshToken(tokens.refreshToken);
}

bool authHasSessionUserAccess(const std::optional<AuthUserProfile>& profile)
{
    return profile.has_value() && (profile->provider != AuthProviderType::email || profile->emailVerified);
}

Json authNonEmptyObjectAt(const Json& map, const char* key)
{
    if (const auto found = map.find(key); found != map.end() && found->is_object() && ! found->empty())
        return *found;
    return Json::object();
}

std::string authBackendErrorText(const Json& map, const char* key)
{
    if (! map.is_object())
        return {};
    if (const auto found = map.find(key); found != map.end() && ! found->is_null())
        return trimmed(textOfValue(*found));
    return {};
}

bool looksLikeSocialPasswordFlowError(const CognitoApiException& error)
{
    if (error.code != "InvalidParameterException" && error.code != "NotAuthorizedException")
        return false;
    const auto message = lowerTrimmed(error.message);
    for (const auto* phrase : { "cannot reset password", "password reset is not supported", "no registered/verified email",
                                "external provider", "federated" })
        if (message.find(phrase) != std::string::npos)
            return true;
    return false;
}

std::string passwordResetRefusal(const CognitoApiException& error)
{
    if (error.code == "PASSWORD_RESET_UNAVAILABLE" || looksLikeSocialPasswordFlowError(error))
        return authSocialResetMessage;
    return AuthService::friendlyErrorMessage(error);
}

// Upper case beyond ASCII: the C locale of the process would leave "é" as it is.
juce::juce_wchar authUpperCase(juce::juce_wchar character)
{
    static const auto* facet = []() -> const std::ctype<wchar_t>* {
        try
        {
            static const std::locale unicode("C.UTF-8");
            return &std::use_facet<std::ctype<wchar_t>>(unicode);
        }
        catch (const std::exception&)
        {
            return nullptr;
        }
    }();
    if (facet == nullptr)
        return juce::CharacterFunctions::toUpperCase(character);
    return static_cast<juce::juce_wchar>(facet->toupper(static_cast<wchar_t>(character)));
}

// Awaits the request, turning a backend refusal into the sentence to show.
async::Task<> authRefusalsAs(async::Task<> request, std::string (*sentence)(const CognitoApiException&))
{
    try
    {
        co_await request;
    }
    catch (const CognitoApiException& error)
    {
        throw AuthStateError(sentence(error));
    }
}

Json authEventProperties(const char* key, const char* value)
{
    Json properties = Json::object();
    properties[key] = value;
    return properties;
}
} // namespace

// --- Construction and state -------------------------------------------------

AuthService::AuthService(Dependencies dependencies)
    : http(dependencies.http != nullptr ? std::move(dependencies.http) : std::make_shared<CurlHttpClient>()),
      apiBaseUrl(dependencies.apiBaseUrl ? std::move(dependencies.apiBaseUrl)
                                         : std::function<std::string()>([] { return AppApiConfig::apiBaseUrl(); })),
      storage(dependencies.storage.has_value() ? *dependencies.storage : SensitiveStorage::instance()),
      clock(dependencies.now ? std::move(dependencies.now) : std::function<AuthClock::time_point()>([] { return AuthClock::now(); })),
      telemetry(dependencies.telemetry != nullptr ? std::move(dependencies.telemetry) : std::make_shared<AccountTelemetry>()),
      socialSignIn(dependencies.socialSignIn != nullptr ? std::move(dependencies.socialSignIn)
                                                        : std::make_shared<NativeSocialSignInClient>()),
      client(*http, [this] { return baseUrl(); }, [this] { return now(); })
{
}

AuthService::~AuthService() = default;

std::shared_ptr<AuthService> AuthService::create(Dependencies dependencies)
{
    std::shared_ptr<AuthService> service(new AuthService(std::move(dependencies)));
    service->restoreTask = service->restoreSession();
    return service;
}

std::optional<AuthUserProfile> AuthService::signedInUser() const
{
    if (authHasSessionUserAccess(user) && hasRecoverableSessionTokens(tokens))
        return user;
    return std::nullopt;
}

std::optional<std::string> AuthService::signedInUserId() const
{
    if (const auto signedIn = signedInUser())
        return signedIn->userId;
    return std::nullopt;
}

bool AuthService::hasActiveSessionTokens() const
{
    return hasRecoverableSessionTokens(tokens);
}

int AuthService::addListener(std::function<void()> listener)
{
    const int id = ++lastListenerId;
    listenerIds.emplace(id, listen(std::move(listener)));
    return id;
}

void AuthService::removeListener(int id)
{
    listenerIds.erase(id);
}

bool AuthService::hasUsableAccessTokens(const CognitoTokens& held) const
{
    return held.expiresAt > now();
}

bool AuthService::hasUsableSessionTokens(const CognitoTokens& held) const
{
    return ! isBlank(held.accessToken) && ! isBlank(held.idToken) && hasUsableAccessTokens(held);
}

bool AuthService::hasRecoverableSessionTokens(const std::optional<CognitoTokens>& held) const
{
    return held.has_value() && ! isBlank(held->accessToken) && ! isBlank(held->idToken)
           && (hasUsableAccessTokens(*held) || ! isBlank(held->refreshToken));
}

std::optional<AuthUserProfile> AuthService::sessionUserOrNull() const
{
    return authHasSessionUserAccess(user) ? user : std::nullopt;
}

std::vector<std::string> AuthService::tokenCandidates(const CognitoTokens& held) const
{
    std::vector<std::string> candidates;
    if (! hasUsableAccessTokens(held))
        return candidates;
    if (auto access = trimmed(held.accessToken); ! access.empty())
        candidates.push_back(std::move(access));
    if (auto id = trimmed(held.idToken); ! id.empty() && (candidates.empty() || candidates.front() != id))
        candidates.push_back(std::move(id));
    return candidates;
}

void AuthService::setBusy(bool isNowBusy)
{
    busy = isNowBusy;
    notifyListeners();
}

void AuthService::invalidateSessionOperations()
{
    ++generation;
    notifyListeners();
}

std::string AuthService::sessionIdentity(const std::optional<CognitoTokens>& held)
{
    if (! held.has_value())
        return {};
    auto refreshToken = trimmed(held->refreshToken);
    if (refreshToken.rfind("rt_", 0) == 0)
        if (const auto cut = refreshToken.find('_', 3); cut != std::string::npos && cut > 3)
            return refreshToken.substr(0, cut);
    return refreshToken;
}

void AuthService::setSession(const CognitoSession& session, AuthClock::time_point createdAt, AuthProviderType provider, bool isTokenRefresh)
{
    auto mapped = mapUser(session.user, createdAt, provider);
    const bool sameBackendSession = isTokenRefresh && user.has_value() && user->userId == mapped.userId
                                    && sessionIdentity(tokens) == sessionIdentity(session.tokens);
    if (! sameBackendSession)
        invalidateSessionOperations();
    pendingEmailUsername.reset();
    tokens = session.tokens;
    user = std::move(mapped);
}

AuthUserProfile AuthService::mapUser(const CognitoUserAttributes& attributes, AuthClock::time_point createdAt, AuthProviderType provider) const
{
    AuthUserProfile mapped;
    mapped.email = lowerTrimmed(attributes.email);
    mapped.userId = trimmed(attributes.userId);
    if (mapped.userId.empty())
        mapped.userId = "unknown-user";
    const auto name = trimmed(attributes.name.value_or(std::string()));
    mapped.displayName = name.empty() ? nameFromEmail(mapped.email) : name;
    mapped.emailVerified = provider == AuthProviderType::email ? attributes.emailVerified : true;
    mapped.provider = provider;
    mapped.createdAt = createdAt;
    return mapped;
}

std::string AuthService::nameFromEmail(std::string_view email)
{
    const auto local = trimmed(email.substr(0, std::min(email.find('@'), email.size())));
    if (local.empty())
        return "Tramelo User";
    std::string spaced;
    for (const char c : local)
    {
        const bool separator = c == '.' || c == '_' || c == '-' || juce::CharacterFunctions::isWhitespace(c);
        if (! separator)
            spaced += c;
        else if (! spaced.empty() && spaced.back() != ' ')
            spaced += ' ';
    }
    spaced = trimmed(spaced);
    if (spaced.empty())
        return "Tramelo User";
    std::string result;
    bool wordStart = true;
    for (std::size_t i = 0; i < spaced.size();)
    {
        if (spaced[i] == ' ')
        {
            result += ' ';
            wordStart = true;
            ++i;
            continue;
        }
        if (wordStart)
        {
            // The first character may be several bytes long.
            auto* start = spaced.data() + i;
            auto pointer = juce::CharPointer_UTF8(start);
            const auto first = pointer.getAndAdvance();
            const auto length = static_cast<std::size_t>(pointer.getAddress() - start);
            result += juce::String::charToString(authUpperCase(first)).toStdString();
            i += length;
            wordStart = false;
            continue;
        }
        result += spaced[i++];
    }
    return result;
}

std::string AuthService::normalizeLoginIdentifier(std::string_view identifier)
{
    auto text = trimmed(identifier);
    if (looksLikeEmail(text))
        return lowerTrimmed(text);
    if (! text.empty() && text.front() == '@')
        text = trimmed(std::string_view(text).substr(1));
    return text;
}

bool AuthService::looksLikeEmail(std::string_view text)
{
    static const RegexPattern pattern(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)");
    return pattern.find(trimmed(text)).has_value();
}

std::optional<std::string> AuthService::messageForBackendCode(std::string_view code)
{
    static const std::map<std::string, const char*, std::less<>> messages = {
        { "UserNotFoundException", "Incorrect email or password." },
        { "NotAuthorizedException", "Incorrect email or password." },
        { "INVALID_CREDENTIALS", "Incorrect email or password." },
        { "UserNotConfirmedException", "Please verify your email first." },
        { "EMAIL_CONFIRMATION_REQUIRED", "Please verify your email first." },
        { "ACCOUNT_ALREADY_VERIFIED", "This email is already verified. Sign in instead." },
        { "DELETE_CONFIRMATION_REQUIRED", "Type DELETE to confirm account deletion." },
        { "DELETE_PASSWORD_REQUIRED", "Enter your current password to delete this account." },
        { "SOCIAL_REAUTH_REQUIRED", "Re-authenticate with your social provider to delete this account." },
        { "SOCIAL_REAUTH_MISMATCH", "That re-authentication did not match your Tramelo account. Please try again." },
        { "EMAIL_DELIVERY_UNAVAILABLE", "Email delivery is not configured yet. Please try again later." },
        { "EMAIL_SUPPRESSED", "That email address cannot receive verification emails right now. Try another email or contact support." },
        { "PASSWORD_RESET_UNAVAILABLE", "Password reset is not available for this account." },
        { "INVALID_VERIFICATION_CODE", authInvalidCodeMessage },
        { "INVALID_RESET_CODE", authInvalidCodeMessage },
        { "SESSION_INVALID", authSessionExpiredMessage },
        { "SESSION_EXPIRED", authSessionExpiredMessage },
        { "LimitExceededException", "Too many attempts. Please try again shortly." },
        { "TooManyRequestsException", "Too many attempts. Please try again shortly." },
        { "UnsupportedPlatform", "Social sign-in is only supported on iOS and Android." },
        { "UserCancelledException", "Social sign-in was cancelled." },
        { "AuthorizationFailed", "Social sign-in did not complete. Please try again." },
        { "NetworkError", "Network error. Please check your connection and try again." },
        // The local backend's own refusals: its English words never reach the user.
        { "AUTH_METHOD_CONFLICT", "This email already uses another sign-in method." },
        { "INVALID_GRANT", "Social sign-in failed. Please try again." },
        { "InvalidPasswordException", "Password does not meet the requirements." },
        { "INVALID_FEEDBACK", "The feedback could not be read." },
        { "CONSENT_REQUIRED", "Please agree to the Terms of Service and Privacy Policy." },
    };
    if (const auto found = messages.find(code); found != messages.end())
        return found->second;
    return std::nullopt;
}

std::string AuthService::friendlyErrorMessage(const CognitoApiException& error)
{
    if (auto known = messageForBackendCode(error.code))
        return std::move(*known);
    auto message = trimmed(error.message);
    return message.empty() ? "Authentication failed. Please try again." : message;
}

void AuthService::syncObservabilityUser()
{
    if (! user.has_value())
    {
        telemetry->resetUser();
        telemetry->clearCrashReportingUser();
        return;
    }
    telemetry->setMusicProfile(std::nullopt);
    telemetry->identifyUser(user->email, user->displayName, user->userId);
    telemetry->setCrashReportingUser(user->userId);
}

// --- Restore, refresh and tokens ---------------------------------------------

async::Task<> AuthService::restoreSession()
{
    const auto self = shared_from_this();
    try
    {
        std::optional<std::string> text;
        try
        {
            text = co_await async::withTimeout(storage.readWithMigration(AuthSessionDocument::storageKey),
                                               std::chrono::duration_cast<std::chrono::milliseconds>(restoreReadLimit));
        }
        catch (const async::TimeoutError&)
        {
        }
        if (text.has_value() && ! text->empty())
        {
            const auto document = AuthSessionDocument::fromText(*text, now());
            if (! document.has_value())
                throw AuthFormatError("The stored session could not be read.");
            user = document->user;
            tokens = document->tokens;
            pendingEmailUsername = document->pendingEmailUsername;
        }
        if (user.has_value() && tokens.has_value())
        {
            const bool neededUpgrade = authNeedsNativeSessionUpgrade(*tokens);
            bool refreshFailed = false;
            try
            {
                co_await async::withTimeout(refreshSessionIfNeeded(user->provider),
                                            std::chrono::duration_cast<std::chrono::milliseconds>(restoreRefreshLimit));
            }
            catch (const async::TimeoutError&)
            {
                // The refresh goes on and is adopted if it still completes.
            }
            catch (...)
            {
                refreshFailed = true;
            }
            // A legacy session that could not be exchanged cannot be used any more; a
            // native one that failed to refresh (network at start) stays signed in.
            const bool stillLegacy = ! tokens.has_value() || ! authIsNativeRefreshToken(tokens->refreshToken);
            if (neededUpgrade && (stillLegacy || refreshFailed))
                co_await clearSession();
        }
    }
    catch (...)
    {
        user.reset();
        tokens.reset();
        pendingEmailUsername.reset();
    }
    syncObservabilityUser();
    initializing = false;
    notifyListeners();
}

async::Task<std::optional<CognitoSession>> AuthService::refreshSessionIfNeeded(AuthProviderType provider, bool forceRefresh)
{
    if (! tokens.has_value() || ! sessionUserOrNull().has_value())
        co_return std::nullopt;
    if (! forceRefresh && ! authNeedsNativeSessionUpgrade(*tokens) && ! tokens->isExpiringSoon(now()) && hasUsableAccessTokens(*tokens))
        co_return std::nullopt;
    if (isBlank(tokens->refreshToken))
        throw AuthStateError(authSessionExpiredMessage);
    if (refreshInFlight.has_value())
    {
        const auto running = *refreshInFlight;
        co_return co_await running;
    }

    const auto refresh = performSessionRefresh(user->createdAt, tokens->refreshToken, user->userId, tokens->idToken, provider);
    refreshInFlight = refresh;
    const auto serial = ++refreshSerial;
    std::optional<CognitoSession> result;
    std::exception_ptr failure;
    try
    {
        result = co_await refresh;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (refreshSerial == serial)
        refreshInFlight.reset();
    if (failure != nullptr)
        std::rethrow_exception(failure);
    co_return result;
}

async::Task<std::optional<CognitoSession>> AuthService::performSessionRefresh(AuthClock::time_point createdAt, std::string refreshToken,
                                                                              std::string userId, std::string idToken,
                                                                              AuthProviderType provider)
{
    const auto self = shared_from_this();
    const auto session = co_await client.refreshSession(idToken, refreshToken);
    // A sign-out or another session meanwhile: the reply belongs to nobody.
    if (! user.has_value() || ! tokens.has_value() || user->userId != userId || tokens->refreshToken != refreshToken)
        co_return std::nullopt;
    setSession(session, createdAt, provider, true);
    co_await persistSession();
    co_return session;
}

async::Task<std::vector<std::string>> AuthService::collectAuthTokenCandidates(bool forceRefresh)
{
    const auto sessionUser = sessionUserOrNull();
    if (! sessionUser.has_value() || ! tokens.has_value())
        co_return std::vector<std::string>();
    const auto remembered = *tokens;
    bool refreshFailed = false;
    try
    {
        co_await refreshSessionIfNeeded(sessionUser->provider, forceRefresh);
    }
    catch (...)
    {
        refreshFailed = true;
    }
    if (refreshFailed || ! tokens.has_value())
        co_return tokenCandidates(remembered);
    co_return tokenCandidates(*tokens);
}

async::Task<std::vector<std::string>> AuthService::getRequestTokenCandidates(bool forceRefresh)
{
    const auto self = shared_from_this();
    co_return co_await collectAuthTokenCandidates(forceRefresh);
}

async::Task<HttpResponse> AuthService::authorizedRequest(BearerRequest request)
{
    const auto self = shared_from_this();
    const auto candidates = co_await collectAuthTokenCandidates(false);
    if (candidates.empty())
        throw AuthStateError(authSessionExpiredMessage);
    HttpResponse last;
    for (const auto& token : candidates)
    {
        last = co_await request(token);
        if (last.status != 401)
            co_return last;
    }
    const auto refreshed = co_await collectAuthTokenCandidates(true);
    for (const auto& token : refreshed)
    {
        last = co_await request(token);
        if (last.status != 401)
            co_return last;
    }
    co_return last;
}

async::Task<std::string> AuthService::requireAccessToken()
{
    const auto sessionUser = sessionUserOrNull();
    if (! tokens.has_value() || ! sessionUser.has_value())
        throw AuthStateError(authNoActiveAccountMessage);
    const auto remembered = trimmed(tokens->accessToken);
    const bool rememberedUsable = ! remembered.empty() && hasUsableAccessTokens(*tokens);
    std::exception_ptr failure;
    try
    {
        co_await refreshSessionIfNeeded(sessionUser->provider);
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (failure != nullptr)
    {
        if (rememberedUsable)
            co_return remembered;
        std::rethrow_exception(failure);
    }
    if (tokens.has_value() && ! isBlank(tokens->accessToken))
        co_return trimmed(tokens->accessToken);
    throw AuthStateError(authSessionExpiredMessage);
}

async::Task<std::optional<std::string>> AuthService::getIdTokenOrNull()
{
    const auto self = shared_from_this();
    const auto sessionUser = sessionUserOrNull();
    if (! sessionUser.has_value() || ! tokens.has_value())
        co_return std::nullopt;
    auto remembered = trimmed(tokens->idToken);
    const bool rememberedUsable = ! remembered.empty() && hasUsableAccessTokens(*tokens);
    bool refreshFailed = false;
    try
    {
        co_await refreshSessionIfNeeded(sessionUser->provider);
    }
    catch (...)
    {
        refreshFailed = true;
    }
    if (refreshFailed)
        co_return rememberedUsable ? std::optional<std::string>(remembered) : std::nullopt;
    if (! tokens.has_value() || isBlank(tokens->idToken))
        co_return std::nullopt;
    co_return trimmed(tokens->idToken);
}

async::Task<std::optional<std::string>> AuthService::refreshIdTokenOrNull()
{
    const auto self = shared_from_this();
    const auto sessionUser = sessionUserOrNull();
    if (! sessionUser.has_value())
        co_return std::nullopt;
    bool refreshFailed = false;
    try
    {
        co_await refreshSessionIfNeeded(sessionUser->provider, true);
    }
    catch (...)
    {
        refreshFailed = true;
    }
    if (refreshFailed || ! tokens.has_value() || isBlank(tokens->idToken))
        co_return std::nullopt;
    co_return trimmed(tokens->idToken);
}

// --- Storage ----------------------------------------------------------------

async::Task<> AuthService::storeDocument(std::optional<std::string> text)
{
    // The secure store runs each call on a worker; chaining keeps a delete
    // from overtaking an earlier write of the same document.
    const auto previous = storageTail;
    auto write = [](async::Task<> before, SensitiveStorage store, std::optional<std::string> value) -> async::Task<> {
        if (before.isValid())
        {
            try
            {
                co_await before;
            }
            catch (...)
            {
            }
        }
        if (value.has_value())
            co_await store.write(AuthSessionDocument::storageKey, *value);
        else
            co_await store.remove(AuthSessionDocument::storageKey);
    };
    storageTail = write(previous, storage, std::move(text));
    const auto mine = storageTail;
    co_await mine;
}

async::Task<> AuthService::persistSession()
{
    if (! user.has_value())
        co_return;
    AuthSessionDocument document;
    document.user = *user;
    document.tokens = tokens;
    if (pendingEmailUsername.has_value() && ! isBlank(*pendingEmailUsername))
        document.pendingEmailUsername = trimmed(*pendingEmailUsername);
    co_await storeDocument(document.toText());
    notifyListeners();
}

async::Task<> AuthService::clearSession()
{
    invalidateSessionOperations();
    user.reset();
    tokens.reset();
    pendingEmailUsername.reset();
    // Listeners hear of the signed-out state before the store catches up.
    notifyListeners();
    co_await storeDocument(std::nullopt);
}

async::Task<> AuthService::runBusyTask(std::function<async::Task<>()> task)
{
    setBusy(true);
    std::exception_ptr failure;
    try
    {
        co_await task();
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    setBusy(false);
    if (failure != nullptr)
        std::rethrow_exception(failure);
}

// --- Sign-out ----------------------------------------------------------------

async::Task<> AuthService::signOut()
{
    const auto self = shared_from_this();
    // Work of the old session stops before anything else happens.
    invalidateSessionOperations();
    std::exception_ptr failure;
    try
    {
        co_await runBusyTask([this] { return signOutRequests(); });
    }
    catch (const CognitoApiException&)
    {
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (user.has_value())
    {
        telemetry->track(AccountTelemetry::userLoggedOut, Json::object());
        const auto provider = user->provider;
        try
        {
            co_await socialSignIn->signOut(provider);
        }
        catch (...)
        {
            if (failure == nullptr)
                failure = std::current_exception();
        }
    }
    co_await clearSession();
    syncObservabilityUser();
    if (failure != nullptr)
        std::rethrow_exception(failure);
}

async::Task<> AuthService::signOutRequests()
{
    if (user.has_value() && tokens.has_value())
    {
        try
        {
            co_await refreshSessionIfNeeded(user->provider);
        }
        catch (...)
        {
        }
    }
    if (tokens.has_value() && ! isBlank(tokens->accessToken))
        co_await client.signOut(trimmed(tokens->accessToken));
}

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
    throw AuthStateError(timedOut ? "Connection is slow right now. Please try again in a moment."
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
    const auto startedFor = generation;
    try
    {
        const auto token = co_await requireAccessToken();
        co_await client.updateUserAttributes(token, displayName);
        const auto attributes = co_await client.getCurrentUser(token);
        // Signed out or another account meanwhile: the reply is not this session's.
        if (generation != startedFor || ! user.has_value())
            co_return;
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
    if (held.has_value())
        co_await socialSignIn->signOut(held->provider);
    co_await clearSession();
    syncObservabilityUser();
}

// --- Social sign-in --------------------------------------------------------

async::Task<> AuthService::signInWithGoogle()
{
    return signInWithNativeSocial([client = socialSignIn] { return client->signInWithGoogle(); });
}

async::Task<> AuthService::signInWithKakao()
{
    return signInWithNativeSocial([client = socialSignIn] { return client->signInWithKakao(); });
}

async::Task<> AuthService::signInWithApple()
{
    return signInWithNativeSocial([client = socialSignIn] { return client->signInWithApple(); });
}

async::Task<NativeSocialSignInPayload> AuthService::beginDeleteAccountSocialReauth()
{
    const auto self = shared_from_this();
    if (! user.has_value())
        throw AuthStateError("No active account.");
    switch (user->provider)
    {
        case AuthProviderType::google: co_return co_await socialSignIn->signInWithGoogle();
        case AuthProviderType::kakao: co_return co_await socialSignIn->signInWithKakao();
        case AuthProviderType::apple: co_return co_await socialSignIn->signInWithApple();
        case AuthProviderType::email: break;
    }
    throw AuthStateError("Enter your current password to delete this account.");
}

async::Task<> AuthService::signInWithNativeSocial(std::function<async::Task<NativeSocialSignInPayload>()> authorize)
{
    const auto self = shared_from_this();
    if (isBlank(baseUrl()))
        throw AuthStateError("Social sign-in backend is not configured in this build. Rebuild with APP_API_BASE_URL before testing Google, "
                             "Apple, or Kakao sign-in.");
    std::function<async::Task<>()> body = [this, authorize = std::move(authorize)]() -> async::Task<> {
        auto payload = co_await authorize();
        co_await socialExchange(std::move(payload));
    };
    co_await runBusyTask(std::move(body));
}

async::Task<> AuthService::socialExchange(NativeSocialSignInPayload payload)
{
    const auto url = CognitoAuthClient::joinUrl(baseUrl(), "/v1/auth/social/sign-in");
    if (! isAllowedHttpUrl(url))
        throw AuthStateError("The sign-in server address must use https. Please check the app's server setting.");
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = { { "Accept", "application/json" }, { "Content-Type", "application/json" } };
    request.body = writeJsonText(payload.payload);
    request.timeout = signInAttemptLimit;
    const auto response = co_await async::withTimeout(http->send(std::move(request)),
                                                      std::chrono::duration_cast<std::chrono::milliseconds>(signInAttemptLimit));
    const auto parsedBody = parseJsonText(response.body);
    const Json map = parsedBody.ok() && parsedBody.value().is_object() ? parsedBody.value() : Json();
    if (response.status >= 200 && response.status <= 299)
    {
        co_await adoptSignInReply(map, payload.provider, "Social sign-in response shape is invalid.", "Social sign-in response is incomplete.");
        co_return;
    }
    const auto error = CognitoAuthClient::readErrorBody(map);
    const auto& code = error.code;
    auto message = messageForBackendCode(code).value_or(error.message);
    if (message.empty())
        message = "Social sign-in failed (" + std::to_string(response.status) + "). Please try again.";
    if (code == "AUTH_METHOD_CONFLICT")
    {
        const auto& details = error.details;
        auto email = lowerTrimmed(authBackendErrorText(details, "email"));
        if (email.empty())
            email = lowerTrimmed(authBackendErrorText(payload.payload, "email"));
        std::optional<AuthProviderType> existing;
        const auto existingName = authBackendErrorText(details, "existing_provider");
        for (const auto candidate : { AuthProviderType::email, AuthProviderType::google, AuthProviderType::apple, AuthProviderType::kakao })
            if (existingName == AuthProviderTypeX::wireName(candidate))
                existing = candidate;
        const auto flag = [&details](const char* key) {
            const auto found = details.find(key);
            return found != details.end() && found->is_boolean() && found->get<bool>();
        };
        throw AuthSocialAccountConflictException(email, message, existing, authBackendErrorText(details, "existing_provider_label"),
                                                 flag("verification_required"), flag("password_reset_available"));
    }
    throw AuthStateError(message);
}

} // namespace tramelo

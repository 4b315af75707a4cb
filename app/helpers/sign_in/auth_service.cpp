/*
 * Keeps the signed-in user and tokens in memory and answers who is signed in, which tokens can be
 * sent and when they are due for renewal. create() has the dependencies checked, builds the
 * service and then starts the restore. setSession replaces tokens and user together, and raises
 * the generation unless a refresh stays within the same backend session. Sign-in checks need both
 * halves: a user with access, and tokens that are usable or can be refreshed.
 */
#include "app/helpers/sign_in/auth_service.h"

#include "app/core/json_fields.h"
#include "app/core/regex_pattern.h"
#include "embedding/common/required_services.h"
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

// --- Construction and state -------------------------------------------------

namespace
{
// Must run before the private constructor, which dereferences storage and http without testing
// them.
AuthServiceDependencies checked(AuthServiceDependencies dependencies)
{
    requireServices("The account session", {
        { dependencies.http != nullptr, "http" },
        { static_cast<bool>(dependencies.apiBaseUrl), "apiBaseUrl" },
        { dependencies.storage.has_value(), "storage" },
        { static_cast<bool>(dependencies.now), "now" },
        { dependencies.telemetry != nullptr, "telemetry" },
        { dependencies.socialSignIn != nullptr, "socialSignIn" },
    });
    return dependencies;
}
} // namespace

// The 0 only selects the private overload; without it this constructor would delegate to itself.
AuthService::AuthService(Dependencies given)
    : AuthService(checked(std::move(given)), 0)
{
}

// Members are built in declaration order, so client has to stay declared after http, which its
// initialiser dereferences. It reads the member because the pointer in dependencies has been moved
// from by then.
AuthService::AuthService(Dependencies dependencies, int)
    : http(std::move(dependencies.http)),
      apiBaseUrl(std::move(dependencies.apiBaseUrl)),
      storage(std::move(*dependencies.storage)),
      clock(std::move(dependencies.now)),
      telemetry(std::move(dependencies.telemetry)),
      socialSignIn(std::move(dependencies.socialSignIn)),
      client(*http, [this] { return baseUrl(); }, [this] { return now(); })
{
}

AuthService::~AuthService() = default;

std::shared_ptr<AuthService> AuthService::create(Dependencies dependencies)
{
    // shared_from_this works only once a shared_ptr owns the object, so the restore starts here
    // and not in the constructor. make_shared cannot reach the protected constructor.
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
    // Ids start at 1 and are not reused after removal, so an old id cannot remove a newer
    // listener.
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
    // Strictly later than now: a token that expires at this very moment no longer counts.
    return held.expiresAt > now();
}

bool AuthService::isDueForRenewal(const CognitoTokens& held) const
{
    // A refresh token without the "rt_" prefix, an empty one included, makes the tokens due
    // however far off their expiry is.
    return authNeedsNativeSessionUpgrade(held) || held.isExpiringSoon(now()) || ! hasUsableAccessTokens(held);
}

bool AuthService::heldSessionIs(const std::string& userId, const std::string& refreshToken) const
{
    // Compares the whole refresh token, not its sessionIdentity, so a token replaced within the
    // same backend session also counts as no longer held.
    return user.has_value() && tokens.has_value() && user->userId == userId && tokens->refreshToken == refreshToken;
}

bool AuthService::hasUsableSessionTokens(const CognitoTokens& held) const
{
    return ! isBlank(held.accessToken) && ! isBlank(held.idToken) && hasUsableAccessTokens(held);
}

bool AuthService::hasRecoverableSessionTokens(const std::optional<CognitoTokens>& held) const
{
    // An expired pair still counts while a refresh token is held, but a refresh token without both
    // other tokens does not.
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
    // One expiry covers both tokens, so an expired set gives an empty list. Otherwise the access
    // token comes first, and an identical id token is not offered twice.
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
    // "rt_abc_123" is cut at the underscore at index 6 and gives "rt_abc". "rt_abc" has no second
    // underscore and "rt__x" has it at index 3, so both stay whole.
    if (refreshToken.rfind("rt_", 0) == 0)
        if (const auto cut = refreshToken.find('_', 3); cut != std::string::npos && cut > 3)
            return refreshToken.substr(0, cut);
    return refreshToken;
}

void AuthService::setSession(const CognitoSession& session, AuthClock::time_point createdAt, AuthProviderType provider, bool isTokenRefresh)
{
    auto mapped = mapUser(session.user, createdAt, provider);
    // Has to be worked out before tokens and user are overwritten below. Exchanging a legacy
    // refresh token for an "rt_" one changes the identity, so the generation rises even though the
    // user is the same.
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
    // Only an e-mail account depends on the backend's flag; accounts of other providers count as
    // verified.
    mapped.emailVerified = provider == AuthProviderType::email ? attributes.emailVerified : true;
    mapped.provider = provider;
    mapped.createdAt = createdAt;
    return mapped;
}

void AuthService::syncObservabilityUser()
{
    // Tests the held profile and not signedInUser(), so an e-mail account still awaiting its code
    // is identified too. With no profile, both the telemetry and the crash reporting user are
    // dropped.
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

} // namespace tramelo

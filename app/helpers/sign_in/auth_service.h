#pragma once

// The one place that knows who is signed in. AuthService restores the stored
// session at start, holds the user's profile and tokens, renews the tokens
// 120 seconds before they expire (one refresh at a time, shared by every
// caller), hands bearer tokens to the backend clients, runs the e-mail account
// operations and signs out. It notifies its listeners on every change.
//
// The session generation rises with every sign-in, sign-out and change of
// backend session: work that belongs to one account records it at its start
// and drops its result once it has moved on. A refresh reply is adopted only
// while the same user and refresh token are still held, so a late reply never
// brings back a session that ended meanwhile.
//
// Everything runs on the message thread; network and storage work run as
// tasks (the HTTP client and the secure store use worker threads). Refusals
// are AuthStateError with the English sentence to show.

#include "app/core/analytics/account_telemetry.h"
#include "app/core/http_client.h"
#include "app/core/security/sensitive_storage.h"
#include "app/helpers/sign_in/cognito_auth_client.h"
#include "app/helpers/sign_in/auth_social_account_conflict.h"
#include "app/helpers/sign_in/native_social_sign_in.h"
#include "app/models/auth_user_profile.h"
#include "app/ui/change_notifier.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// A refusal of the account services; the message is the sentence to show.
class AuthStateError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A backend reply that cannot be used.
class AuthFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The e-mail account exists but must be confirmed with its code first; the
// pending session is already stored.
class AuthEmailConfirmationRequiredException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Every service is required: a missing one is a construction error.
struct AuthServiceDependencies
{
    std::shared_ptr<HttpClient> http;
    std::function<std::string()> apiBaseUrl;
    std::optional<SensitiveStorage> storage;
    std::function<AuthClock::time_point()> now;
    std::shared_ptr<AccountTelemetry> telemetry;
    std::shared_ptr<NativeSocialSignInClient> socialSignIn;
};

class AuthService : public ui::ChangeNotifier, public std::enable_shared_from_this<AuthService>
{
public:
    using Dependencies = AuthServiceDependencies;
    using BearerRequest = std::function<async::Task<HttpResponse>(std::string token)>;

    static constexpr std::chrono::seconds restoreReadLimit { 4 };
    static constexpr std::chrono::seconds restoreRefreshLimit { 5 };
    static constexpr std::chrono::seconds signInAttemptLimit { 20 };
    static constexpr std::chrono::milliseconds signInRetryPause { 350 };

    // Creates the service and starts restoring the stored session; throws
    // std::invalid_argument naming a missing service.
    static std::shared_ptr<AuthService> create(Dependencies dependencies);
    ~AuthService() override;

    bool isInitializing() const noexcept { return initializing; }
    bool isBusy() const noexcept { return busy; }
    // Virtual, like signedInUserId, so consumers' tests can stand in for the session.
    virtual std::int64_t sessionGeneration() const { return generation; }
    // Sessions cleared so far (sign-outs, deletions). Unlike the generation it
    // stays when a refresh only moves the same user to another backend
    // session, so work that must not outlive its user's session compares it.
    std::uint64_t endedSessionCount() const noexcept { return sessionsEnded; }

    // The held profile without any access test (also an account awaiting its code).
    const std::optional<AuthUserProfile>& currentUser() const noexcept { return user; }
    // The profile when the session may use the application.
    std::optional<AuthUserProfile> signedInUser() const;
    virtual std::optional<std::string> signedInUserId() const;
    bool isSignedIn() const { return signedInUser().has_value(); }
    bool hasActiveSessionTokens() const;

    // Listener ids for consumers that keep an id rather than a subscription.
    int addListener(std::function<void()> listener);
    void removeListener(int id);

    // Calls the request with each bearer token candidate until one is not
    // answered 401, then once more with freshly refreshed candidates; gives the
    // last 401 when all are refused. Failures of the request pass on at once.
    async::Task<HttpResponse> authorizedRequest(BearerRequest request);
    async::Task<std::vector<std::string>> getRequestTokenCandidates(bool forceRefresh = false);
    async::Task<std::optional<std::string>> refreshIdTokenOrNull();
    async::Task<std::optional<std::string>> getIdTokenOrNull();
    async::Task<> signOut();

    // E-mail accounts and account operations.
    async::Task<> signInWithEmail(std::string identifier, std::string password);
    async::Task<> registerWithEmail(std::string birthDate, std::string email, std::string familyName, std::string givenName,
                                    std::string languageCode, std::string name, std::string password);
    async::Task<> confirmEmailSignUp(std::string code, std::string email, std::string password);
    async::Task<> resendSignUpCode(std::string email, std::string languageCode);
    async::Task<> resendEmailVerification(std::string languageCode);
    async::Task<> requestPasswordReset(std::string email, std::string languageCode);
    async::Task<> confirmPasswordReset(std::string code, std::string email, std::string newPassword);
    async::Task<> changePassword(std::string currentPassword, std::string newPassword);
    async::Task<> updateProfile(AuthUserProfile profile);
    async::Task<> deleteAccount(std::string confirmationText, std::string currentPassword, Json socialReauth = Json::object());

    // Social sign-in: the provider's authorisation, then the backend's
    // exchange; an e-mail held by another method fails with
    // AuthSocialAccountConflictException.
    async::Task<> signInWithGoogle();
    async::Task<> signInWithKakao();
    async::Task<> signInWithApple();
    // One more sign-in with the held account's provider, for account deletion's
    // "social_reauth": the payload as the provider gave it, with no busy flag
    // and the session untouched.
    async::Task<NativeSocialSignInPayload> beginDeleteAccountSocialReauth();

    // Rules shared with the screens and tests.
    static std::string nameFromEmail(std::string_view email);
    static std::string friendlyErrorMessage(const CognitoApiException& error);
    // The application's own text (one the tables translate) for a backend
    // error code; none for a code it has no text of.
    static std::optional<std::string> messageForBackendCode(std::string_view code);
    // The refresh token, cut to "rt_<session>" for a native one: two token
    // sets of one identity belong to one backend session.
    static std::string sessionIdentity(const std::optional<CognitoTokens>& tokens);
    static std::string normalizeLoginIdentifier(std::string_view identifier);
    static bool looksLikeEmail(std::string_view text);

protected:
    // Without the restore: for create() and for stand-ins in consumers' tests.
    explicit AuthService(Dependencies dependencies);

private:
    // Takes dependencies the public constructor has checked.
    AuthService(Dependencies checkedDependencies, int);

    struct ParsedSignIn
    {
        CognitoTokens tokens;
        AuthUserProfile user;
    };

    AuthClock::time_point now() const { return clock(); }
    std::string baseUrl() const { return apiBaseUrl(); }

    bool hasUsableAccessTokens(const CognitoTokens& tokens) const;
    bool hasUsableSessionTokens(const CognitoTokens& tokens) const;
    // A legacy session to exchange, or tokens expiring soon or expired.
    bool isDueForRenewal(const CognitoTokens& tokens) const;
    // Still the session a renewal began for: no sign-out or other sign-in since.
    bool heldSessionIs(const std::string& userId, const std::string& refreshToken) const;
    bool hasRecoverableSessionTokens(const std::optional<CognitoTokens>& tokens) const;
    std::optional<AuthUserProfile> sessionUserOrNull() const;
    std::vector<std::string> tokenCandidates(const CognitoTokens& tokens) const;

    void setBusy(bool isNowBusy);
    void invalidateSessionOperations();
    void setSession(const CognitoSession& session, AuthClock::time_point createdAt, AuthProviderType provider, bool isTokenRefresh = false);
    AuthUserProfile mapUser(const CognitoUserAttributes& attributes, AuthClock::time_point createdAt, AuthProviderType provider) const;
    void setPendingEmailSession(const std::string& displayName, const std::string& email, const std::string& username);
    std::string resolvePendingEmailUsername(std::string_view email) const;
    std::optional<ParsedSignIn> parseSignInPayload(const Json& reply, AuthProviderType provider) const;
    void syncObservabilityUser();

    async::Task<> restoreSession();
    async::Task<std::optional<CognitoSession>> refreshSessionIfNeeded(AuthProviderType provider, bool forceRefresh = false);
    async::Task<std::optional<CognitoSession>> performSessionRefresh(AuthClock::time_point createdAt, std::string refreshToken,
                                                                     std::string userId, std::string idToken, AuthProviderType provider);
    // The stored tokens when another running copy renewed the same backend
    // session of the user since this copy's token was stored: taken up as
    // they are, or renewed with when they are due.
    async::Task<std::optional<CognitoTokens>> renewedElsewhere(std::string userId, std::string refreshToken);
    // With a count of ended sessions: none once a session has ended since.
    async::Task<std::vector<std::string>> collectAuthTokenCandidates(bool forceRefresh, std::optional<std::uint64_t> endedBefore = std::nullopt);
    async::Task<std::string> requireAccessToken();
    async::Task<> persistSession();
    async::Task<> clearSession();
    // Storage writes and deletes run one after another, in the order asked.
    async::Task<> storeDocument(std::optional<std::string> text);
    // A quit while a sign-out still waits for the backend: the stored copy
    // goes now, and no later write of this run brings it back.
    static async::Task<> forgetStoredSessionForQuit(std::shared_ptr<AuthService> self);
    async::Task<> runBusyTask(std::function<async::Task<>()> task);
    async::Task<HttpResponse> postWithAuthResilience(Json body, std::string url);

    async::Task<> signOutRequests();
    // Holds a sign-in reply's session: the tokens, the profile, the stored copy.
    async::Task<> adoptSignInReply(Json map, AuthProviderType provider, const char* invalidShape, const char* incomplete);
    async::Task<> passwordSignIn(std::string identifier, std::string password);
    async::Task<> registration(std::string birthDate, std::string email, std::string familyName, std::string givenName,
                               std::string languageCode, std::string name, std::string password);
    async::Task<> confirmation(std::string code, std::string email, std::string password);
    async::Task<> verificationResend(std::string languageCode);
    async::Task<> passwordChange(std::string currentPassword, std::string newPassword);
    async::Task<> displayNameChange(std::string displayName);
    async::Task<> accountDeletion(std::string confirmationText, std::string currentPassword, Json socialReauth);
    async::Task<> signInWithNativeSocial(std::function<async::Task<NativeSocialSignInPayload>()> authorize);
    async::Task<> socialExchange(NativeSocialSignInPayload payload);

    std::shared_ptr<HttpClient> http;
    std::function<std::string()> apiBaseUrl;
    SensitiveStorage storage;
    std::function<AuthClock::time_point()> clock;
    std::shared_ptr<AccountTelemetry> telemetry;
    std::shared_ptr<NativeSocialSignInClient> socialSignIn;
    CognitoAuthClient client;

    bool initializing = true;
    bool busy = false;
    std::int64_t generation = 0;
    std::optional<AuthUserProfile> user;
    std::optional<CognitoTokens> tokens;
    std::optional<std::string> pendingEmailUsername;
    std::optional<async::Task<std::optional<CognitoSession>>> refreshInFlight;
    std::uint64_t refreshSerial = 0;
    // Sessions cleared so far (sign-outs, deletions): work begun in a session
    // never goes on with the tokens of one begun after it ended.
    std::uint64_t sessionsEnded = 0;
    async::Task<> storageTail;
    bool sessionStoreClosed = false;
    async::Task<> restoreTask;
    std::map<int, Subscription> listenerIds;
    int lastListenerId = 0;
};

} // namespace tramelo

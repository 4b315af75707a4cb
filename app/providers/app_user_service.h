#pragma once

// The application's one source of the signed-in user's app profile: the
// backend's record at "/v1/users/me", primed from a per-user cache at sign-in,
// then loaded from the backend, with a fallback built from the session's
// identity. It also finishes a sign-up, carries the sign-up data and language
// staged before the backend could take them, and keeps the welcome mark.
//
// It follows its AuthService by itself. Every request and cache read belongs
// to the account bound when it started: each carries that user id and the
// binding's generation, and a reply that arrives after an account change
// touches no profile, cache or telemetry of the account bound now.
//
// Message thread only; preference reads and writes run on worker threads, one
// after another, and requests go through AuthService.authorizedRequest.

#include "app/core/analytics/account_telemetry.h"
#include "app/core/http_client.h"
#include "app/core/quit_flush.h"
#include "app/core/serial_task_queue.h"
#include "app/models/app_user_snapshot.h"
#include "app/providers/auth_bound_service.h"
#include "app/ui/change_notifier.h"
#include "embedding/async/completer.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

// The key-value preferences the profile service keeps its cache and staged
// data in. Calls may block and may throw; they run on worker threads.
class AppUserPreferences
{
public:
    virtual ~AppUserPreferences() = default;

    virtual std::optional<std::string> getString(const std::string& key) = 0;
    virtual std::optional<bool> getBool(const std::string& key) = 0;
    virtual void setString(const std::string& key, const std::string& value) = 0;
    virtual void setBool(const std::string& key, bool value) = 0;
    virtual void remove(const std::string& key) = 0;

    // The application's preferences file.
    static std::shared_ptr<AppUserPreferences> inFile(std::filesystem::path file);
};

// Every service is required: a missing one is a construction error.
struct AppUserServiceDependencies
{
    std::shared_ptr<AppUserPreferences> preferences;
    std::shared_ptr<HttpClient> http;
    std::function<std::string()> apiBaseUrl;
    std::function<AuthClock::time_point()> now;
    std::shared_ptr<AccountTelemetry> telemetry;
};

class AppUserService final : public AuthBoundService, public ui::ChangeNotifier, public std::enable_shared_from_this<AppUserService>
{
public:
    using Dependencies = AppUserServiceDependencies;

    static constexpr const char* profileCachePrefix = "tramelo.app_user.profile.v1";
    static constexpr const char* signupConsentPrefix = "tramelo.app_user.signup_legal_consent.v1";
    static constexpr const char* localeSyncPrefix = "tramelo.app_user.locale_sync.v1";
    static constexpr const char* welcomeSeenPrefix = "tramelo.app_user.welcome_seen.v1";
    static constexpr std::chrono::seconds staleAfter { 900 };
    static constexpr std::chrono::seconds requestTimeout { 20 };

    // Throws std::invalid_argument naming a missing service.
    explicit AppUserService(Dependencies dependencies);
    ~AppUserService() override;

    const std::optional<AppUserSnapshot>& snapshot() const noexcept { return profile; }
    bool isLoading() const noexcept { return loading; }
    bool hasLoaded() const noexcept { return loaded; }
    const std::optional<std::string>& lastError() const noexcept { return errorMessage; }
    bool hasPendingSignupProfileSync() const noexcept { return pendingSignupSync; }
    bool isResolvingPostSignIn() const noexcept { return resolvingPostSignIn; }

    // Loads the profile from the backend; never fails towards the caller.
    async::Task<> refresh(bool force = false);
    void beginPostSignInResolution();
    void completePostSignInResolution();

    struct SignupProfile
    {
        std::optional<std::string> bio;
        std::optional<std::string> birthdate;
        std::string displayName;
        std::string email;
        std::optional<std::string> familyName;
        std::optional<std::string> givenName;
        std::string languageCode;
        std::optional<std::string> musicProfile;
        bool newsletterOptIn = false;
        std::string username;
    };
    // Sends the sign-up profile and the legal consents; fails with the sentence to show.
    async::Task<> completeSignupProfile(SignupProfile signup);

    struct StagedSignup
    {
        std::optional<std::string> birthdate;
        std::optional<std::string> displayName;
        std::string email;
        std::optional<std::string> familyName;
        std::optional<std::string> givenName;
        std::string languageCode;
        bool newsletterOptIn = false;
        // Whether the terms of service and privacy policy were ticked: only
        // then are this build's versions recorded as accepted.
        bool acceptedLegalTerms = false;
        std::optional<std::string> username;
        std::optional<std::string> bio;
        std::optional<std::string> musicProfile;
        bool syncImmediately = true;
    };
    // Stores the sign-up data until the backend has taken it.
    async::Task<> stageSignupConsents(StagedSignup staged);
    async::Task<> stageLocalePreference(std::string languageCode);
    async::Task<> stageWelcomeOnboardingSeen();
    async::Task<bool> hasSeenWelcomeOnboardingLocally(std::string userId);

    // The reply's "error" text (session words as "Session expired. Please sign
    // in again."), else the fallback.
    static std::string extractErrorMessage(const std::string& body, const std::string& fallback);

private:
    // Takes dependencies the public constructor has checked.
    AppUserService(Dependencies checkedDependencies, int);

    // The account a piece of work belongs to.
    struct Binding
    {
        std::string userId;
        std::uint64_t generation = 0;
        AuthUserProfile identity;
    };

    void handleAuthState(AuthService& auth) override;
    std::optional<Binding> currentBinding() const;
    bool isCurrent(const Binding& binding) const;
    AuthClock::time_point now() const { return clock(); }
    std::string baseUrl() const { return apiBaseUrl(); }
    bool isStale() const;
    void resetLoadState();
    void setFallbackFromAuth(const AuthUserProfile& identity);
    void applyRecord(const AppUserSnapshot& record, const Binding& binding);
    void setPendingSignupFlag(bool pending);
    void abandonRunningRefresh();

    async::Task<> runRefresh(Binding binding);
    async::Task<HttpResponse> sendProfileRequest(std::string method, std::optional<Json> body);
    async::Task<AppUserSnapshot> parseProfileResponse(HttpResponse response, AuthUserProfile identity);
    async::Task<bool> primeCachedProfile(Binding binding);
    async::Task<> loadPendingSignupProfileSyncFlag(Binding binding);
    async::Task<std::optional<AppUserSnapshot>> syncPendingSignupConsent(AppUserSnapshot record, Binding binding);
    async::Task<std::optional<AppUserSnapshot>> syncPendingLocalePreference(AppUserSnapshot record, Binding binding);
    async::Task<> applyTelemetryPreferenceFromProfile(AppUserSnapshot record);
    async::Task<> signupCompletion(SignupProfile signup, Binding binding);

    // Preference work, serialised on worker threads.
    async::Task<std::optional<std::string>> readString(std::string key);
    async::Task<std::optional<bool>> readBool(std::string key);
    async::Task<> writeString(std::string key, std::string value);
    async::Task<> writeBool(std::string key, bool value);
    async::Task<> removeKey(std::string key);
    // Removes the key only while it still holds the text given; true when it did.
    async::Task<bool> removeIfStill(std::string key, std::string text);
    // Removes the staged sign-up text read and clears the pending mark, unless
    // it was staged again meanwhile.
    async::Task<> dropStagedSignup(std::string key, std::string text, Binding binding);
    async::Task<Json> onPreferences(std::string label, std::function<Json(AppUserPreferences&)> operation);
    // Runs the task to its end, its failure dropped.
    template <typename T>
    static void quietly(async::Task<T> task);

    std::shared_ptr<AppUserPreferences> preferences;
    std::shared_ptr<HttpClient> http;
    std::function<std::string()> apiBaseUrl;
    std::function<AuthClock::time_point()> clock;
    std::shared_ptr<AccountTelemetry> telemetry;

    std::optional<AppUserSnapshot> profile;
    bool loading = false;
    bool loaded = false;
    std::optional<std::string> errorMessage;
    std::optional<AuthClock::time_point> fetchTime;
    std::optional<std::string> boundUserId;
    std::optional<std::string> identitySignature;
    std::uint64_t bindingGeneration = 0;
    bool signupSyncRunning = false;
    bool localeSyncRunning = false;
    bool pendingSignupSync = false;
    bool resolvingPostSignIn = false;
    std::optional<async::Completer<>> runningRefresh;
    bool loadingForRefresh = false;
    SerialTaskQueue preferenceJobs;
    // The welcome mark or a language staged just before the quit, queued
    // behind another write, would never be written once the loop ends.
    QuitFlush::Registration quitFlushRegistration = QuitFlush::shared().add([this] { return preferenceJobs.settled(); });
};

} // namespace tramelo

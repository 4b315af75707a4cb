/*
 * Keeps the signed-in account's profile in step with the backend, with a cache in the preferences
 * file for the next start. An auth change binds the service to an account, shows a profile built
 * from the sign-in, then the cached one, and then fetches the real one. Sign-up data and language
 * choices are staged in the preferences and sent during a refresh. Each binding carries a
 * generation number, and work resumed after a wait must check it before touching shared state.
 * Preference access goes through one queue, so reads, writes and removals keep their order.
 */
#include "app/providers/app_user_service.h"

#include "app/core/json_fields.h"
#include "embedding/common/required_services.h"
#include "app/core/preferences_store.h"
#include "app/core/text_units.h"
#include "app/helpers/sign_in/auth_service.h"
#include "app/helpers/sign_in/cognito_auth_client.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/async/when_all.h"

#include <juce_core/juce_core.h>

namespace tramelo
{
namespace
{
// Used for a 401 or 403 on refresh and for error texts that speak of missing authorisation, so the
// user reads the same sentence in both cases.
const char* const appUserSessionExpired = "Session expired. Please sign in again.";

// Holds nothing but the path, so there is no cached state here that could disagree with the file.
class FileAppUserPreferences final : public AppUserPreferences
{
public:
    explicit FileAppUserPreferences(std::filesystem::path fileToUse) : file(std::move(fileToUse)) {}

    // Opened on every call: the store re-reads the file, so other writers' keys survive.
    std::optional<std::string> getString(const std::string& key) override { return PreferencesStore::open(file).getString(key); }
    std::optional<bool> getBool(const std::string& key) override { return PreferencesStore::open(file).getBool(key); }
    void setString(const std::string& key, const std::string& value) override { PreferencesStore::open(file).setString(key, value); }
    void setBool(const std::string& key, bool value) override { PreferencesStore::open(file).setBool(key, value); }
    void remove(const std::string& key) override { PreferencesStore::open(file).remove(key); }

private:
    std::filesystem::path file;
};

// Joins prefix and suffix with a dot. The suffix is a user id, or the lower-cased email for staged
// sign-ups; writer and reader must build it the same way or the entry is not found.
std::string appUserKey(const char* prefix, const std::string& suffix)
{
    return std::string(prefix) + "." + suffix;
}

// Compared for equality only, to notice that the same user's sign-in data changed. A new display
// name alone does not change it, so it triggers no forced refresh.
std::string appUserSignature(const AuthUserProfile& identity)
{
    return identity.userId + "|" + identity.email + "|" + std::string(AuthProviderTypeX::wireName(identity.provider)) + "|"
           + (identity.emailVerified ? "true" : "false");
}

// An exception pointer can be read only by throwing it again, hence the rethrow inside the try.
// Something that is not a std::exception gets a general text, so the result is never a missing
// message.
std::string appUserErrorText(const std::exception_ptr& error)
{
    std::string text;
    try
    {
        std::rethrow_exception(error);
    }
    catch (const std::exception& e)
    {
        text = e.what();
    }
    catch (...)
    {
        text = "Unknown error.";
    }
    // "Bad state: No active account." becomes "No active account."; the first occurrence is cut
    // wherever it stands in the text.
    static const std::string prefix = "Bad state: ";
    if (const auto at = text.find(prefix); at != std::string::npos)
        text.erase(at, prefix.size());
    return text;
}

// Empty text means "not given" in this service, and the wire form of that is null.
Json appUserTextOrNull(const std::string& text)
{
    return text.empty() ? Json(nullptr) : Json(text);
}

std::string appUserTrimmedOr(const std::optional<std::string>& text)
{
    return trimmed(text.value_or(std::string()));
}

// The fields a sign-up completion and a staged sign-up send, in wire order.
struct SignupPatch
{
    // Empty text stands for a value that was not given; body() decides for each field whether that
    // means leaving the key out or sending null.
    std::string displayName, username, givenName, familyName, birthdate, musicProfile, bio;
    std::string acceptedTermsVersion, acceptedPrivacyVersion, acceptedAt;
    bool newsletterOptIn = false;
    std::string newsletterOptInAt;
    std::string localeCode;

    Json body() const
    {
        Json map = Json::object();
        // An omitted key and a null are different requests. Names, username and locale are left
        // out when empty, while birthdate, music profile and bio go out as null.
        const auto putWhenGiven = [&map](const char* key, const std::string& value) {
            if (! value.empty())
                map[key] = value;
        };
        putWhenGiven("display_name", displayName);
        putWhenGiven("username", username);
        putWhenGiven("given_name", givenName);
        putWhenGiven("family_name", familyName);
        map["birthdate"] = appUserTextOrNull(birthdate);
        map["music_profile"] = appUserTextOrNull(musicProfile);
        map["bio"] = appUserTextOrNull(bio);
        // Terms never accepted go out as null, never as an empty version.
        map["accepted_terms_version"] = appUserTextOrNull(acceptedTermsVersion);
        map["accepted_privacy_version"] = appUserTextOrNull(acceptedPrivacyVersion);
        map["accepted_at"] = appUserTextOrNull(acceptedAt);
        map["newsletter_opt_in"] = newsletterOptIn;
        // The date is sent only with an opt-in, so a caller may fill newsletterOptInAt without
        // looking at the flag, as signupCompletion() does.
        map["newsletter_opt_in_at"] = newsletterOptIn ? appUserTextOrNull(newsletterOptInAt) : Json(nullptr);
        putWhenGiven("locale_code", localeCode);
        return map;
    }
};

// A missing key and a null both read as empty text, which undoes what appUserTextOrNull() did when
// the data was staged.
std::string stagedText(const Json& staged, const char* key)
{
    if (const auto found = staged.find(key); found != staged.end() && ! found->is_null())
        return trimmed(textOfValue(*found));
    return {};
}

// Gives a time the same text form that staging writes, so that a record's dates can be compared
// with staged ones as strings.
std::string isoOrEmpty(const std::optional<AuthClock::time_point>& time)
{
    return time.has_value() ? authIso8601Utc(*time) : std::string();
}

// True when the record needs no update for this value. An empty staged text asks for nothing and
// so counts as carried. With lowerCase only the held value is lowered; the staged one must already
// be lower case.
bool carriesStagedValue(const std::optional<std::string>& held, const std::string& staged, bool lowerCase = false)
{
    if (staged.empty())
        return true;
    const auto value = lowerCase ? lowerTrimmed(held.value_or(std::string())) : appUserTrimmedOr(held);
    return value == staged;
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}
} // namespace

std::shared_ptr<AppUserPreferences> AppUserPreferences::inFile(std::filesystem::path file)
{
    return std::make_shared<FileAppUserPreferences>(std::move(file));
}

namespace
{
// Runs before any member is moved from, so an incomplete set of services is reported by name here
// and not by a failing call later on.
AppUserServiceDependencies checkedAppUserServices(AppUserServiceDependencies dependencies)
{
    requireServices("The profile service", {
        { dependencies.preferences != nullptr, "preferences" },
        { dependencies.http != nullptr, "http" },
        { static_cast<bool>(dependencies.apiBaseUrl), "apiBaseUrl" },
        { static_cast<bool>(dependencies.now), "now" },
        { dependencies.telemetry != nullptr, "telemetry" },
    });
    return dependencies;
}
} // namespace

// Delegates to the private constructor; the unused int only tells the two overloads apart, so the
// checks happen before the members are initialised.
AppUserService::AppUserService(Dependencies given) : AppUserService(checkedAppUserServices(std::move(given)), 0)
{
}

AppUserService::AppUserService(Dependencies dependencies, int)
    : preferences(std::move(dependencies.preferences)),
      http(std::move(dependencies.http)),
      apiBaseUrl(std::move(dependencies.apiBaseUrl)),
      clock(std::move(dependencies.now)),
      telemetry(std::move(dependencies.telemetry))
{
}

AppUserService::~AppUserService() = default;

// --- Account binding -----------------------------------------------------------

std::optional<AppUserService::Binding> AppUserService::currentBinding() const
{
    // Needs the bound id and the AuthService to agree. The two can differ when the sign-in has
    // changed and handleAuthState() has not yet run; there is no binding then, and nothing is
    // started for the wrong user.
    auto* auth = getBoundAuth();
    if (auth == nullptr || ! boundUserId.has_value())
        return std::nullopt;
    const auto signedIn = auth->signedInUser();
    if (! signedIn.has_value() || signedIn->userId != *boundUserId)
        return std::nullopt;
    return Binding { *boundUserId, bindingGeneration, *signedIn };
}

// The user id alone is not enough: after signing out and in again as the same user the id matches,
// but the generation has moved on, so work from the earlier session is still recognised as old.
bool AppUserService::isCurrent(const Binding& binding) const
{
    return boundUserId == binding.userId && bindingGeneration == binding.generation;
}

// Without a fetch time the profile counts as stale. At an age of exactly staleAfter it is still
// fresh.
bool AppUserService::isStale() const
{
    return ! fetchTime.has_value() || now() - *fetchTime > staleAfter;
}

// Leaves the profile and the loading flags alone; those belong to handleAuthState() and
// abandonRunningRefresh().
void AppUserService::resetLoadState()
{
    fetchTime.reset();
    errorMessage.reset();
    loaded = false;
    pendingSignupSync = false;
    resolvingPostSignIn = false;
}

void AppUserService::abandonRunningRefresh()
{
    // The work of the former account goes on, but its results are dropped;
    // whoever waits for it is released now.
    ++bindingGeneration;
    // The flags are cleared here because the abandoned work no longer does so: it finds its
    // binding out of date and leaves them alone, as they may already describe the next account's
    // work.
    loading = false;
    loadingForRefresh = false;
    signupSyncRunning = false;
    localeSyncRunning = false;
    if (runningRefresh.has_value())
        runningRefresh->complete();
    runningRefresh.reset();
}

// Handles three cases: signed out, the same user again, and another user. Listeners are told once
// the new state is complete and before any refresh starts, so they see a consistent fallback
// profile first.
void AppUserService::handleAuthState(AuthService& auth)
{
    const auto signedIn = auth.signedInUser();
    if (! signedIn.has_value())
    {
        // Already unbound, so there is nothing to clear and no reason to notify.
        if (! boundUserId.has_value())
            return;
        // Copied before the reset, because the cache key below still needs the former id.
        const auto former = *boundUserId;
        boundUserId.reset();
        identitySignature.reset();
        abandonRunningRefresh();
        profile.reset();
        telemetry->setMusicProfile(std::nullopt);
        resetLoadState();
        notifyListeners();
        // Only the cached profile goes. The welcome mark, a staged language and a staged sign-up
        // stay in the preferences for the next sign-in.
        quietly(removeKey(appUserKey(profileCachePrefix, former)));
        return;
    }

    const auto signature = appUserSignature(*signedIn);
    if (boundUserId == signedIn->userId)
    {
        if (identitySignature == signature)
        {
            // The same sign-in reported again must not cause a request each time: a fresh profile
            // or a running load is left as it is.
            if ((profile.has_value() && ! isStale()) || loading)
                return;
            quietly(refresh(false));
            return;
        }
        identitySignature = signature;
        // Shows the changed sign-in data at once, on top of the profile already held; the forced
        // refresh then replaces it.
        setFallbackFromAuth(*signedIn);
        resolvingPostSignIn = false;
        notifyListeners();
        quietly(refresh(true));
        return;
    }

    // The new id is set before abandonRunningRefresh() raises the generation, so the Binding built
    // below carries the new pair of both.
    boundUserId = signedIn->userId;
    identitySignature = signature;
    abandonRunningRefresh();
    // The former account's profile must not seed this one's fallback.
    profile.reset();
    setFallbackFromAuth(*signedIn);
    // Must come after the fallback, which sets fetchTime: the reset clears it again, so sign-in
    // data alone does not pass for a fresh profile.
    resetLoadState();
    notifyListeners();

    // The lambda captures nothing and takes the service as a parameter, because a coroutine keeps
    // its parameters in its frame, while captures would end with the lambda object. The order is
    // cache, then sign-up flag, then request, so that the request's result comes last and wins.
    // After each wait the binding is checked, as the account may have changed.
    auto startAccount = [](std::shared_ptr<AppUserService> self, Binding binding) -> async::Task<> {
        co_await self->primeCachedProfile(binding);
        if (! self->isCurrent(binding))
            co_return;
        co_await self->loadPendingSignupProfileSyncFlag(binding);
        if (self->isCurrent(binding))
            co_await self->refresh(true);
    };
    quietly(startAccount(shared_from_this(), Binding { *boundUserId, bindingGeneration, *signedIn }));
}

void AppUserService::setFallbackFromAuth(const AuthUserProfile& identity)
{
    // Starts from the profile already held, so fields the sign-in knows nothing about, such as the
    // music profile, survive. Identity fields are then overwritten. On an account change the
    // caller must clear the profile first.
    Json map = profile.has_value() ? profile->toJson() : Json::object();
    map["user_id"] = identity.userId;
    map["email"] = identity.email;
    map["display_name"] = identity.displayName;
    map["email_verified"] = identity.emailVerified;
    map["cognito_username"] = identity.email;
    map["auth_provider"] = std::string(AuthProviderTypeX::wireName(identity.provider));
    map["created_at"] = authIso8601Utc(profile.has_value() ? profile->createdAt : identity.createdAt);
    map["updated_at"] = authIso8601Utc(now());
    try
    {
        profile = AppUserSnapshot::fromJson(map, identity, now());
    }
    catch (const AppUserSnapshotFormatError&)
    {
        // The merged data did not form a valid profile, so the fallback is built from the sign-in
        // alone; the fields carried over are given up.
        profile = AppUserSnapshot::fromAuthUser(identity, now());
    }
    telemetry->setMusicProfile(profile->musicProfile);
    // The fallback counts as fetched now, so an unforced refresh waits until it is stale. Callers
    // who want otherwise clear the time or force the refresh.
    fetchTime = now();
}

// Notifies only on a real change, so repeated calls are harmless. Signing out, switching accounts
// or changed sign-in data also ends the state, though without completePostSignInResolution() being
// called.
void AppUserService::beginPostSignInResolution()
{
    if (resolvingPostSignIn)
        return;
    resolvingPostSignIn = true;
    notifyListeners();
}

void AppUserService::completePostSignInResolution()
{
    if (! resolvingPostSignIn)
        return;
    resolvingPostSignIn = false;
    notifyListeners();
}

// Listeners hear only of changes, so a refresh that finds the same state again does not notify a
// second time.
void AppUserService::setPendingSignupFlag(bool pending)
{
    if (pendingSignupSync == pending)
        return;
    pendingSignupSync = pending;
    notifyListeners();
}

// Makes a server record the current one. It does not check the binding itself, so callers must do
// that directly before, with no wait in between. The cache write and the telemetry change run in
// the background, and their failure does not undo the record.
void AppUserService::applyRecord(const AppUserSnapshot& record, const Binding& binding)
{
    profile = record;
    telemetry->setMusicProfile(record.musicProfile);
    telemetry->setProductEmailsEnabled(record.newsletterOptIn);
    fetchTime = now();
    errorMessage.reset();
    loaded = true;
    quietly(writeString(appUserKey(profileCachePrefix, binding.userId), writeJsonText(record.toJson())));
    quietly(applyTelemetryPreferenceFromProfile(record));
}

async::Task<> AppUserService::applyTelemetryPreferenceFromProfile(AppUserSnapshot record)
{
    // Keeps the service alive until the wait below ends, since nobody holds on to a task started
    // through quietly(). The record is taken by value for the same reason.
    const auto self = shared_from_this();
    // The profile never switches comment training on by itself.
    if (! record.commentTrainingEnabled)
        telemetry->setCommentTrainingEnabled(record.userId, false);
    co_await telemetry->applyTelemetryPreference(record.telemetryEnabled);
}

// --- Requests ------------------------------------------------------------------

async::Task<HttpResponse> AppUserService::sendProfileRequest(std::string method, std::optional<Json> body)
{
    auto* auth = getBoundAuth();
    if (auth == nullptr)
        throw AuthStateError("No active account.");
    const auto url = CognitoAuthClient::joinUrl(baseUrl(), "/v1/users/me");
    // Encoded once, outside the callback, so each attempt sends identical text. A GET has no body
    // and gets no Content-Type either.
    const auto bodyText = body.has_value() ? std::optional<std::string>(writeJsonText(*body)) : std::nullopt;
    // The callback owns copies of all it needs and builds a complete request per call, so it can
    // run again with another token.
    AuthService::BearerRequest request = [client = http, url, method, bodyText](std::string token) {
        HttpRequest call;
        call.method = method;
        call.url = url;
        call.headers = { { "Authorization", "Bearer " + token }, { "Accept", "application/json" } };
        if (bodyText.has_value())
        {
            call.headers.emplace_back("Content-Type", "application/json");
            call.body = bodyText;
        }
        call.timeout = requestTimeout;
        return client->send(std::move(call));
    };
    co_return co_await auth->authorizedRequest(std::move(request));
}

async::Task<AppUserSnapshot> AppUserService::parseProfileResponse(HttpResponse response, AuthUserProfile identity)
{
    // Anything but a JSON object is an error here. Callers treat it like a failed request, so a
    // success status with an unreadable body does not replace the profile.
    const auto parsed = parseJsonText(response.body);
    if (! parsed.ok() || ! parsed.value().is_object())
        throw AuthFormatError("User profile response shape is invalid.");
    co_return AppUserSnapshot::fromJson(parsed.value(), identity, now());
}

// Tries the sources in order: a known backend code, then the message in the body, then the
// fallback. The fallback also covers bodies that are not a JSON object and empty messages.
std::string AppUserService::extractErrorMessage(const std::string& body, const std::string& fallback)
{
    const auto parsed = parseJsonText(body);
    if (! parsed.ok() || ! parsed.value().is_object())
        return fallback;
    const auto read = CognitoAuthClient::readErrorBody(parsed.value());
    // A refusal the application knows reaches the user in its own, translated words.
    if (auto known = AuthService::messageForBackendCode(read.code))
        return std::move(*known);
    const auto& error = read.message;
    if (error.empty())
        return fallback;
    const auto lower = lowerTrimmed(error);
    // "User is not authorized" contains "not authorized" and becomes the session text, while
    // "unauthorized" must be the whole message to match.
    if (lower == "unauthorized" || lower.find("not authorized") != std::string::npos || lower.find("forbidden") != std::string::npos)
        return appUserSessionExpired;
    return error;
}

// --- Refresh -------------------------------------------------------------------

async::Task<> AppUserService::refresh(bool force)
{
    // Held for the whole refresh, including runRefresh(), which takes no reference of its own.
    const auto self = shared_from_this();
    auto* auth = getBoundAuth();
    if (auth == nullptr || ! auth->signedInUser().has_value())
        co_return;
    // Only one load runs at a time. A second caller joins a running refresh, even when it asked
    // for a forced one, but returns at once during a sign-up completion, which has no completer to
    // wait on.
    if (loading)
    {
        if (loadingForRefresh && runningRefresh.has_value())
        {
            // Copied out first, because runningRefresh can be reset while this caller is waiting
            // on it.
            const auto running = runningRefresh->task();
            co_await running;
        }
        co_return;
    }
    if (! force && ! isStale())
        co_return;
    const auto binding = currentBinding();
    if (! binding.has_value())
        co_return;
    co_await runRefresh(*binding);
}

async::Task<> AppUserService::runRefresh(Binding binding)
{
    // The local copy stays usable to the end of the run, even when an account change has reset the
    // member in the meantime.
    const async::Completer<> signal("app profile refresh");
    runningRefresh = signal;
    loadingForRefresh = true;
    loading = true;
    // The flags are set before the first wait, so no second refresh can slip in between the check
    // in refresh() and this one.
    notifyListeners();

    // Without a backend address the sign-in data is the final answer: the profile counts as
    // loaded, with no error and no request.
    if (isBlank(baseUrl()))
    {
        setFallbackFromAuth(binding.identity);
        errorMessage.reset();
        loaded = true;
    }
    else
    {
        std::exception_ptr failure;
        try
        {
            const auto response = co_await sendProfileRequest("GET", std::nullopt);
            // A late reply for a former account is ignored altogether, even when it reports an
            // error.
            if (isCurrent(binding))
            {
                if (response.status == 401 || response.status == 403)
                    throw AuthStateError(appUserSessionExpired);
                if (! isSuccess(response.status))
                    throw AuthStateError(extractErrorMessage(
                        response.body, "User bootstrap request failed (" + std::to_string(response.status) + ")."));
                // The fetched record passes through two optional updates before it is shown:
                // staged sign-up data first, then a staged language. Each returns the server's
                // newer record, or nothing to keep the one at hand, so listeners see just the
                // final state.
                auto record = co_await parseProfileResponse(response, binding.identity);
                if (auto newer = co_await syncPendingSignupConsent(record, binding))
                    record = std::move(*newer);
                if (isCurrent(binding))
                    if (auto newer = co_await syncPendingLocalePreference(record, binding))
                        record = std::move(*newer);
                // Checked again because both updates wait on requests and the account may have
                // changed meanwhile.
                if (isCurrent(binding))
                {
                    applyRecord(record, binding);
                    // Also kept locally, so hasSeenWelcomeOnboardingLocally() can answer without
                    // the backend.
                    if (record.hasSeenWelcomeOnboarding())
                        quietly(writeBool(appUserKey(welcomeSeenPrefix, binding.userId), true));
                }
            }
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        // A failed refresh does not throw; callers find the text in errorMessage. A profile
        // already held stays visible and keeps its fetch time, so its age goes on counting. The
        // sign-in fallback is used only when there is no profile at all.
        if (failure != nullptr && isCurrent(binding))
        {
            errorMessage = appUserErrorText(failure);
            loaded = true;
            if (! profile.has_value())
                setFallbackFromAuth(binding.identity);
        }
    }

    // For an outdated binding the flags were already cleared and may now belong to the next
    // account's refresh, so they are left alone.
    if (isCurrent(binding))
    {
        loading = false;
        loadingForRefresh = false;
        runningRefresh.reset();
        notifyListeners();
    }
    // Comes last and in every case: whoever waits must be released, and must find loading already
    // cleared, because completeSignupProfile() tests it after its wait.
    signal.complete();
}

// Returns true only when a cached profile was put in place. An unreadable, blank or damaged cache
// gives false and changes nothing, as the request that follows supplies the profile anyway.
async::Task<bool> AppUserService::primeCachedProfile(Binding binding)
{
    const auto self = shared_from_this();
    std::optional<std::string> text;
    try
    {
        text = co_await readString(appUserKey(profileCachePrefix, binding.userId));
    }
    catch (...)
    {
        co_return false;
    }
    // The read took time: if the account changed during it, using the text would show one user's
    // profile to another.
    if (! isCurrent(binding) || ! text.has_value() || isBlank(*text))
        co_return false;
    const auto parsed = parseJsonText(*text);
    if (! parsed.ok() || ! parsed.value().is_object())
        co_return false;
    try
    {
        profile = AppUserSnapshot::fromJson(parsed.value(), binding.identity, now());
    }
    catch (...)
    {
        co_return false;
    }
    telemetry->setMusicProfile(profile->musicProfile);
    telemetry->setProductEmailsEnabled(profile->newsletterOptIn);
    // The cached profile counts as fresh from here on, whatever its age; handleAuthState()
    // therefore forces the refresh that follows.
    fetchTime = now();
    errorMessage.reset();
    loaded = true;
    notifyListeners();
    co_return true;
}

// --- Sign-up completion and staged data --------------------------------------

async::Task<> AppUserService::completeSignupProfile(SignupProfile signup)
{
    // Keeps the service alive while it waits for a refresh and for the request made by
    // signupCompletion().
    const auto self = shared_from_this();
    auto* auth = getBoundAuth();
    if (auth == nullptr || ! auth->signedInUser().has_value())
        throw AuthStateError("No active account.");
    if (isBlank(baseUrl()))
        throw AuthStateError("App profile backend is not configured yet.");
    // The form's data belongs to the account it was filled in for: when another
    // one is signed in by the time it arrives, or while the wait below runs,
    // none of it goes to that account.
    const auto binding = currentBinding();
    // Both addresses are trimmed and lowered, so a difference in case or in surrounding spaces is
    // not taken for another account.
    if (! binding.has_value() || lowerTrimmed(signup.email) != lowerTrimmed(binding->identity.email))
        throw AuthStateError("No active account.");
    if (loading)
    {
        if (runningRefresh.has_value())
        {
            const auto running = runningRefresh->task();
            co_await running;
        }
        // The binding from before the wait is tested, not a new one, so an account that signed in
        // meanwhile does not receive this form.
        if (! isCurrent(*binding))
            throw AuthStateError("No active account.");
        if (loading)
            co_return;
    }
    co_await signupCompletion(std::move(signup), *binding);
}

async::Task<> AppUserService::signupCompletion(SignupProfile signup, Binding binding)
{
    const auto email = lowerTrimmed(signup.email);
    // Taken once, so the acceptance of the terms and the newsletter opt-in carry the same time.
    const auto acceptedAt = authIso8601Utc(now());
    SignupPatch patch;
    patch.displayName = trimmed(signup.displayName);
    // Username and music profile are lowered here and in stageSignupConsents(), so a direct
    // completion and a staged one send the same form.
    patch.username = lowerTrimmed(signup.username);
    patch.givenName = appUserTrimmedOr(signup.givenName);
    patch.familyName = appUserTrimmedOr(signup.familyName);
    patch.birthdate = appUserTrimmedOr(signup.birthdate);
    patch.musicProfile = lowerTrimmed(signup.musicProfile.value_or(std::string()));
    patch.bio = appUserTrimmedOr(signup.bio);
    patch.acceptedTermsVersion = AppUserSnapshot::acceptedTermsVersionOfBuild;
    patch.acceptedPrivacyVersion = AppUserSnapshot::acceptedPrivacyVersionOfBuild;
    patch.acceptedAt = acceptedAt;
    patch.newsletterOptIn = signup.newsletterOptIn;
    patch.newsletterOptInAt = acceptedAt;
    patch.localeCode = trimmed(signup.languageCode);

    loading = true;
    // Marks the load as no refresh: a refresh() called meanwhile returns at once and does not look
    // for a completer.
    loadingForRefresh = false;
    notifyListeners();

    std::exception_ptr failure;
    try
    {
        const auto response = co_await sendProfileRequest("PATCH", patch.body());
        if (response.status == 401 || response.status == 403)
            throw AuthStateError("Session expired. Please sign in again and finish account setup.");
        if (! isSuccess(response.status))
            throw AuthStateError(extractErrorMessage(response.body, "Failed to finish creating your account."));
        const auto record = co_await parseProfileResponse(response, binding.identity);
        // If the account changed during the request, the server has the data but nothing is shown
        // or removed here.
        if (isCurrent(binding))
        {
            applyRecord(record, binding);
            // The completed sign-up replaces whatever was staged for this address; left in place,
            // older values could be sent by a later refresh.
            quietly(removeKey(appUserKey(signupConsentPrefix, email)));
            // Set directly, without setPendingSignupFlag(), because the notification further down
            // covers it.
            pendingSignupSync = false;
            // Reported only when the server's own record says the sign-up is complete; a success
            // status alone does not count.
            if (record.isSignupComplete())
                telemetry->completedSignup(std::string(AuthProviderTypeX::wireName(binding.identity.provider)), binding.userId);
        }
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // State is tidied before the error is passed on, so listeners do not see a load that never
    // ends.
    if (isCurrent(binding))
    {
        if (failure != nullptr)
        {
            errorMessage = appUserErrorText(failure);
            loaded = true;
        }
        loading = false;
        notifyListeners();
    }
    // Unlike a refresh, the failure is thrown to the caller too, since a form is waiting for the
    // result. It is thrown even when the account has changed.
    if (failure != nullptr)
        std::rethrow_exception(failure);
}

// Stores sign-up data until an account with this email is signed in. The entry is keyed by email,
// which is what the refresh looks it up by; without an email it could not be found again, so
// nothing is stored.
async::Task<> AppUserService::stageSignupConsents(StagedSignup staged)
{
    const auto self = shared_from_this();
    const auto email = lowerTrimmed(staged.email);
    if (email.empty())
        co_return;
    // One time for both the terms and the newsletter. It is the moment of staging, and
    // syncPendingSignupConsent() later sends it unchanged.
    const auto stagedAt = authIso8601Utc(now());
    Json object = Json::object();
    object["email"] = email;
    object["username"] = appUserTextOrNull(lowerTrimmed(staged.username.value_or(std::string())));
    object["display_name"] = appUserTextOrNull(appUserTrimmedOr(staged.displayName));
    object["given_name"] = appUserTextOrNull(appUserTrimmedOr(staged.givenName));
    object["family_name"] = appUserTextOrNull(appUserTrimmedOr(staged.familyName));
    object["birthdate"] = appUserTextOrNull(appUserTrimmedOr(staged.birthdate));
    object["music_profile"] = appUserTextOrNull(lowerTrimmed(staged.musicProfile.value_or(std::string())));
    object["bio"] = appUserTextOrNull(appUserTrimmedOr(staged.bio));
    // Only terms the user ticked are recorded as accepted.
    object["accepted_terms_version"] = staged.acceptedLegalTerms ? Json(AppUserSnapshot::acceptedTermsVersionOfBuild) : Json(nullptr);
    object["accepted_privacy_version"] = staged.acceptedLegalTerms ? Json(AppUserSnapshot::acceptedPrivacyVersionOfBuild) : Json(nullptr);
    object["accepted_at"] = staged.acceptedLegalTerms ? Json(stagedAt) : Json(nullptr);
    object["newsletter_opt_in"] = staged.newsletterOptIn;
    object["newsletter_opt_in_at"] = staged.newsletterOptIn ? Json(stagedAt) : Json(nullptr);
    object["locale_code"] = appUserTextOrNull(trimmed(staged.languageCode));
    // Written before the flag is set, so a failed write reaches the caller and the service does
    // not claim pending data that is not there.
    co_await writeString(appUserKey(signupConsentPrefix, email), writeJsonText(object));

    telemetry->setProductEmailsEnabled(staged.newsletterOptIn);
    pendingSignupSync = true;
    notifyListeners();

    auto* auth = getBoundAuth();
    // Sending at once needs a signed-in user with live tokens and the same email. In all other
    // cases the data waits for a later refresh of that account.
    if (! staged.syncImmediately || auth == nullptr)
        co_return;
    const auto signedIn = auth->signedInUser();
    if (signedIn.has_value() && auth->hasActiveSessionTokens() && lowerTrimmed(signedIn->email) == email)
        quietly(refresh(true));
}

// Tells listeners early whether sign-up data is waiting, before the first request. A failed read
// counts as nothing waiting; the refresh reads the entry again for itself.
async::Task<> AppUserService::loadPendingSignupProfileSyncFlag(Binding binding)
{
    const auto self = shared_from_this();
    std::optional<std::string> text;
    try
    {
        text = co_await readString(appUserKey(signupConsentPrefix, lowerTrimmed(binding.identity.email)));
    }
    catch (...)
    {
    }
    if (isCurrent(binding))
        setPendingSignupFlag(text.has_value() && ! isBlank(*text));
}

async::Task<std::optional<AppUserSnapshot>> AppUserService::syncPendingSignupConsent(AppUserSnapshot record, Binding binding)
{
    // An empty result means "keep the record you have". One sync runs at a time, and one for a
    // former account does not start.
    if (isBlank(baseUrl()) || signupSyncRunning || ! isCurrent(binding))
        co_return std::nullopt;
    const auto email = lowerTrimmed(binding.identity.email);
    const auto key = appUserKey(signupConsentPrefix, email);
    std::optional<std::string> text;
    try
    {
        text = co_await readString(key);
    }
    catch (...)
    {
        co_return std::nullopt;
    }
    if (! isCurrent(binding))
        co_return std::nullopt;
    if (! text.has_value() || isBlank(*text))
    {
        setPendingSignupFlag(false);
        co_return std::nullopt;
    }
    const auto parsed = parseJsonText(*text);
    if (! parsed.ok() || ! parsed.value().is_object())
        co_return std::nullopt;
    const Json& staged = parsed.value();
    // The address inside the data must match as well as the key; otherwise it is neither sent nor
    // removed.
    if (lowerTrimmed(stagedText(staged, "email")) != email)
        co_return std::nullopt;
    // The account is complete already, so the staged data is out of date and is dropped unsent;
    // sending it could overwrite newer values.
    if (record.isSignupComplete())
    {
        co_await dropStagedSignup(key, *text, binding);
        if (isCurrent(binding))
            errorMessage.reset();
        co_return std::nullopt;
    }

    SignupPatch patch;
    // Null entries read as empty text, so terms that were not ticked stay empty here and go out as
    // null again.
    patch.acceptedTermsVersion = stagedText(staged, "accepted_terms_version");
    patch.acceptedPrivacyVersion = stagedText(staged, "accepted_privacy_version");
    patch.acceptedAt = stagedText(staged, "accepted_at");
    patch.displayName = stagedText(staged, "display_name");
    patch.givenName = stagedText(staged, "given_name");
    patch.familyName = stagedText(staged, "family_name");
    patch.birthdate = stagedText(staged, "birthdate");
    patch.musicProfile = lowerTrimmed(stagedText(staged, "music_profile"));
    patch.bio = stagedText(staged, "bio");
    patch.username = lowerTrimmed(stagedText(staged, "username"));
    patch.newsletterOptInAt = stagedText(staged, "newsletter_opt_in_at");
    patch.localeCode = stagedText(staged, "locale_code");
    patch.newsletterOptIn = trueField(staged, "newsletter_opt_in");

    // Asks whether the server already has everything staged, for instance when an earlier request
    // arrived but its reply was lost. Personal fields left empty are ignored, but terms,
    // newsletter choice and dates must match exactly: a staged empty terms version matches only a
    // record without one.
    const bool carried = record.acceptedTermsVersion.value_or(std::string()) == patch.acceptedTermsVersion
                         && carriesStagedValue(record.displayName, patch.displayName)
                         && carriesStagedValue(record.username, patch.username, true)
                         && carriesStagedValue(record.givenName, patch.givenName)
                         && carriesStagedValue(record.familyName, patch.familyName)
                         && carriesStagedValue(record.birthdate, patch.birthdate)
                         && carriesStagedValue(record.musicProfile, patch.musicProfile, true)
                         && carriesStagedValue(record.bio, patch.bio)
                         && record.acceptedPrivacyVersion.value_or(std::string()) == patch.acceptedPrivacyVersion
                         && isoOrEmpty(record.acceptedAt) == patch.acceptedAt && record.newsletterOptIn == patch.newsletterOptIn
                         && isoOrEmpty(record.newsletterOptInAt) == patch.newsletterOptInAt;
    if (carried)
    {
        co_await dropStagedSignup(key, *text, binding);
        co_return std::nullopt;
    }

    // Set only after the reads, directly before the request; each way out below either clears it
    // or leaves that to the account change that already did.
    signupSyncRunning = true;
    try
    {
        const auto response = co_await sendProfileRequest("PATCH", patch.body());
        // signupSyncRunning is not touched here: abandonRunningRefresh() has cleared it, and it
        // may now belong to the next account's sync.
        if (! isCurrent(binding))
            co_return std::nullopt;
        // A refused update is not an error for the refresh: the fetched record is still shown, and
        // the staged data stays for another try.
        if (! isSuccess(response.status))
        {
            signupSyncRunning = false;
            co_return std::nullopt;
        }
        // Read before the staged data goes: a reply that cannot be read keeps it for the next refresh.
        auto newer = co_await parseProfileResponse(response, binding.identity);
        // Passes the text that was sent, so data staged anew during the request is not removed.
        co_await dropStagedSignup(key, *text, binding);
        if (! isCurrent(binding))
            co_return newer;
        errorMessage.reset();
        notifyListeners();
        signupSyncRunning = false;
        co_return newer;
    }
    catch (...)
    {
    }
    // The request or its reply failed, so the data is still waiting; the flag says so, and a later
    // refresh tries again.
    if (isCurrent(binding))
    {
        setPendingSignupFlag(true);
        signupSyncRunning = false;
    }
    co_return std::nullopt;
}

async::Task<std::optional<AppUserSnapshot>> AppUserService::syncPendingLocalePreference(AppUserSnapshot record, Binding binding)
{
    // Follows the same rules as the sign-up sync: one at a time, and an empty result keeps the
    // caller's record.
    if (isBlank(baseUrl()) || localeSyncRunning || ! isCurrent(binding))
        co_return std::nullopt;
    const auto key = appUserKey(localeSyncPrefix, binding.userId);
    std::string stored;
    try
    {
        stored = (co_await readString(key)).value_or(std::string());
    }
    catch (...)
    {
        co_return std::nullopt;
    }
    // The lowered code is for comparing and sending. The raw text is kept as well, because
    // removeIfStill() compares it exactly with what is stored.
    const auto code = lowerTrimmed(stored);
    if (code.empty() || ! isCurrent(binding))
        co_return std::nullopt;
    // The server already has this language, so the request is saved and only the staged entry is
    // cleaned up.
    if (lowerTrimmed(record.localeCode.value_or(std::string())) == code)
    {
        quietly(removeIfStill(key, stored));
        co_return std::nullopt;
    }
    localeSyncRunning = true;
    try
    {
        Json body = Json::object();
        body["locale_code"] = code;
        const auto response = co_await sendProfileRequest("PATCH", std::move(body));
        if (! isCurrent(binding))
            co_return std::nullopt;
        // Cleared as soon as the reply is in, before it is judged, so neither a refusal nor an
        // unreadable body leaves the sync blocked.
        localeSyncRunning = false;
        if (! isSuccess(response.status))
            co_return std::nullopt;
        auto newer = co_await parseProfileResponse(response, binding.identity);
        // Removed only after the reply was parsed; a failure before this point keeps the choice
        // for the next refresh.
        quietly(removeIfStill(key, stored));
        co_return newer;
    }
    catch (...)
    {
    }
    if (isCurrent(binding))
        localeSyncRunning = false;
    co_return std::nullopt;
}

async::Task<> AppUserService::stageLocalePreference(std::string languageCode)
{
    const auto self = shared_from_this();
    const auto code = lowerTrimmed(languageCode);
    const auto binding = currentBinding();
    // Without an account, a code or a backend there is nowhere to send the choice, so it is not
    // stored.
    if (! binding.has_value() || code.empty() || isBlank(baseUrl()))
        co_return;
    // Stored before the refresh below starts, because that refresh reads the code from the
    // preferences and sends it.
    co_await writeString(appUserKey(localeSyncPrefix, binding->userId), code);
    if (! isCurrent(*binding))
        co_return;
    // Shows the choice at once without waiting for the server. The change goes through JSON, so
    // the snapshot is built by the same reader as a server record.
    if (profile.has_value() && profile->localeCode.value_or(std::string()) != code)
    {
        auto map = profile->toJson();
        map["locale_code"] = code;
        map["updated_at"] = authIso8601Utc(now());
        profile = AppUserSnapshot::fromJson(map, binding->identity, now());
        notifyListeners();
    }
    // Without live tokens the entry simply stays stored, and a later refresh picks it up.
    if (auto* auth = getBoundAuth(); auth != nullptr && auth->hasActiveSessionTokens())
        quietly(refresh(true));
}

// Marks the welcome as seen in the local profile, the cache and the separate mark; no request is
// sent from here. A profile that already has the mark is left alone, so calling again writes
// nothing.
async::Task<> AppUserService::stageWelcomeOnboardingSeen()
{
    const auto self = shared_from_this();
    const auto binding = currentBinding();
    if (! binding.has_value() || ! profile.has_value() || profile->hasSeenWelcomeOnboarding())
        co_return;
    auto map = profile->toJson();
    map["onboarding_state"] = "signup_complete_welcome_seen";
    map["updated_at"] = authIso8601Utc(now());
    profile = AppUserSnapshot::fromJson(map, binding->identity, now());
    telemetry->setMusicProfile(profile->musicProfile);
    fetchTime = now();
    errorMessage.reset();
    loaded = true;
    notifyListeners();
    // Both queued at once, so a quit waits for the mark as well as the cache.
    auto caching = writeString(appUserKey(profileCachePrefix, binding->userId), writeJsonText(profile->toJson()));
    auto marking = writeBool(appUserKey(welcomeSeenPrefix, binding->userId), true);
    co_await async::whenAll(std::vector<async::Task<>> { caching, marking });
}

// Answers from the preferences alone, for any user id, bound or not. A missing mark counts as not
// seen.
async::Task<bool> AppUserService::hasSeenWelcomeOnboardingLocally(std::string userId)
{
    const auto self = shared_from_this();
    co_return (co_await readBool(appUserKey(welcomeSeenPrefix, userId))).value_or(false);
}

// --- Preferences ----------------------------------------------------------------

async::Task<Json> AppUserService::onPreferences(std::string label, std::function<Json(AppUserPreferences&)> operation)
{
    // Worker jobs may run side by side; queued, a removal never overtakes an
    // earlier write of the same key.
    return preferenceJobs.enqueue<Json>([store = preferences, label = std::move(label), operation = std::move(operation)] {
        // The job holds its own shared pointer to the store and a copy of the operation, so it
        // does not depend on the service. Json is the common result type: reads return a value or
        // null, and removals may return a flag.
        return async::runOnWorker(label, [store, operation] { return operation(*store); });
    });
}

template <typename T>
void AppUserService::quietly(async::Task<T> task)
{
    // Cache and clean-up writes: a failure only costs the next start its cache.
    [](async::Task<T> work) -> async::Task<> {
        // The task is passed as a parameter, so the coroutine frame owns it; a capture would end
        // with the temporary lambda. Exceptions stop here because nobody waits for the result.
        try
        {
            co_await work;
        }
        catch (...)
        {
        }
    }(std::move(task));
}

async::Task<std::optional<std::string>> AppUserService::readString(std::string key)
{
    std::function<Json(AppUserPreferences&)> operation = [key](AppUserPreferences& store) {
        const auto value = store.getString(key);
        // A missing key travels through the queue as null and becomes an empty optional again
        // below.
        return value.has_value() ? Json(*value) : Json(nullptr);
    };
    const auto value = co_await onPreferences("app profile preference read", std::move(operation));
    co_return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

async::Task<std::optional<bool>> AppUserService::readBool(std::string key)
{
    std::function<Json(AppUserPreferences&)> operation = [key](AppUserPreferences& store) {
        const auto value = store.getBool(key);
        return value.has_value() ? Json(*value) : Json(nullptr);
    };
    const auto value = co_await onPreferences("app profile preference read", std::move(operation));
    // Anything but a boolean counts as missing, so callers choose the default themselves.
    co_return value.is_boolean() ? std::optional<bool>(value.get<bool>()) : std::nullopt;
}

async::Task<> AppUserService::writeString(std::string key, std::string value)
{
    // Key and value are copied into the operation, which runs later on a worker.
    std::function<Json(AppUserPreferences&)> operation = [key, value](AppUserPreferences& store) {
        store.setString(key, value);
        return Json();
    };
    co_await onPreferences("app profile preference write", std::move(operation));
}

async::Task<> AppUserService::writeBool(std::string key, bool value)
{
    std::function<Json(AppUserPreferences&)> operation = [key, value](AppUserPreferences& store) {
        store.setBool(key, value);
        return Json();
    };
    co_await onPreferences("app profile preference write", std::move(operation));
}

async::Task<bool> AppUserService::removeIfStill(std::string key, std::string text)
{
    // Whatever was staged again while the former text was on its way stays for
    // the next refresh.
    std::function<Json(AppUserPreferences&)> operation = [key, text](AppUserPreferences& store) {
        // A key that is already gone also differs from the text and gives false. Comparing and
        // removing happen in one job, so no queued write can fall between the two.
        if (store.getString(key) != text)
            return Json(false);
        store.remove(key);
        return Json(true);
    };
    co_return (co_await onPreferences("app profile preference removal", std::move(operation))).get<bool>();
}

async::Task<> AppUserService::dropStagedSignup(std::string key, std::string text, Binding binding)
{
    // Stays false when the removal fails, so the sign-up remains marked as pending and a later
    // refresh looks at it again.
    bool removed = false;
    try
    {
        removed = co_await removeIfStill(std::move(key), std::move(text));
    }
    catch (...)
    {
    }
    // Staged again meanwhile: still pending.
    if (removed && isCurrent(binding))
        setPendingSignupFlag(false);
}

// Removes the key whatever it holds; use removeIfStill() where newer data may have been staged in
// the meantime.
async::Task<> AppUserService::removeKey(std::string key)
{
    std::function<Json(AppUserPreferences&)> operation = [key](AppUserPreferences& store) {
        store.remove(key);
        return Json();
    };
    co_await onPreferences("app profile preference removal", std::move(operation));
}

} // namespace tramelo

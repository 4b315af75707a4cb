#pragma once

// The signed-in user's app profile: the backend's user record at
// "/v1/users/me", in the same 27 keys on the wire, in the profile cache and
// in toJson. Read leniently over defaults taken from the session's identity.

#include "app/core/json_text.h"
#include "app/models/auth_user_profile.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace tramelo
{

// A record whose text fields hold another JSON type: the whole record is refused.
class AppUserSnapshotFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct AppUserSnapshot
{
    static constexpr const char* acceptedTermsVersionOfBuild = "2026-03-22";
    static constexpr const char* acceptedPrivacyVersionOfBuild = "2026-10-26";

    std::string userId;
    std::string email;
    std::string displayName;
    bool emailVerified = false;
    std::string cognitoUsername;
    std::string authProvider;
    std::optional<std::string> username;
    std::optional<std::string> givenName;
    std::optional<std::string> familyName;
    std::optional<std::string> birthdate;
    std::optional<std::string> musicProfile;
    std::optional<std::string> avatarUrl;
    std::optional<std::string> bio;
    std::string profileStatus = "active";
    std::string onboardingState = "bootstrap_only";
    std::optional<std::string> acceptedTermsVersion;
    std::optional<std::string> acceptedPrivacyVersion;
    std::optional<AuthClock::time_point> acceptedAt;
    bool newsletterOptIn = false;
    std::optional<AuthClock::time_point> newsletterOptInAt;
    bool telemetryEnabled = true;
    bool commentTrainingEnabled = false;
    std::optional<AuthClock::time_point> telemetryEnabledAt;
    std::optional<std::string> localeCode;
    AuthClock::time_point createdAt {};
    AuthClock::time_point updatedAt {};
    std::optional<AuthClock::time_point> lastSeenAt;

    static AppUserSnapshot fromAuthUser(const AuthUserProfile& identity, AuthClock::time_point now = AuthClock::now());
    // Throws AppUserSnapshotFormatError when a text field holds another JSON type.
    static AppUserSnapshot fromJson(const Json& map, const AuthUserProfile& identity, AuthClock::time_point now = AuthClock::now());
    Json toJson() const;

    bool isSignupComplete() const;
    bool hasSeenWelcomeOnboarding() const;

    bool operator==(const AppUserSnapshot&) const = default;
};

} // namespace tramelo

#pragma once

// The records of a signed-in session: the sign-in method, the user's profile
// and the bearer tokens, with their readers and writers. Readers take backend
// or stored JSON in camelCase or snake_case, tolerate missing keys and values
// of the wrong type, and never throw.

#include "app/core/json_text.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tramelo
{

using AuthClock = std::chrono::system_clock;

enum class AuthProviderType
{
    email,
    google,
    apple,
    kakao,
};

struct AuthProviderTypeX
{
    // The value whose wire name equals the text exactly; email when none does.
    static AuthProviderType fromValue(std::string_view text);
    // "email", "google", "apple", "kakao": also the login method analytics report.
    static std::string_view wireName(AuthProviderType provider);
    // "Email", "Google", "Apple", "KakaoTalk".
    static std::string_view displayLabel(AuthProviderType provider);
};

struct AuthUserProfile
{
    // "unknown-user" when a backend reply had none; "pending-email:<e-mail>"
    // for an unconfirmed account that never signed in.
    std::string userId;
    std::string email; // trimmed, lower case
    std::string displayName;
    AuthProviderType provider = AuthProviderType::email;
    bool emailVerified = false;
    AuthClock::time_point createdAt {};

    static AuthUserProfile fromJson(const Json& map, AuthClock::time_point now = AuthClock::now());
    Json toJson() const;

    // A copy with the given display name and, where given, the other fields;
    // the user id never changes.
    AuthUserProfile copyWith(std::string newDisplayName,
                             std::optional<std::string> newEmail = std::nullopt,
                             std::optional<AuthProviderType> newProvider = std::nullopt,
                             std::optional<bool> newEmailVerified = std::nullopt,
                             std::optional<AuthClock::time_point> newCreatedAt = std::nullopt) const;

    // Initials of the first and last word of the display name; "T" without one.
    std::string initials() const;

    bool operator==(const AuthUserProfile&) const = default;
};

struct CognitoTokens
{
    std::string accessToken;
    std::string idToken;
    std::string refreshToken; // a native backend session's begins with "rt_"
    AuthClock::time_point expiresAt {};

    static CognitoTokens fromJson(const Json& map, AuthClock::time_point now = AuthClock::now());
    Json toJson() const;

    // Within 120 seconds of the expiry, or past it.
    bool isExpiringSoon(AuthClock::time_point now = AuthClock::now()) const;

    bool operator==(const CognitoTokens&) const = default;
};

// "Z"-terminated ISO-8601 text of an instant, with milliseconds.
std::string authIso8601Utc(AuthClock::time_point time);
// An ISO-8601 date-time (without a zone: local time); none when unparsable.
std::optional<AuthClock::time_point> parseAuthIso8601(const std::string& text);

} // namespace tramelo

/*
 * Converts a user profile between JSON and a snapshot. Reading starts from the signed-in identity
 * and lays the stored fields over it, so a missing or null field keeps the value already there.
 * Writing puts every optional out as null when it is empty, which reading treats like a missing
 * field. The sign-up queries at the end derive their answers from the onboarding text alone.
 */
#include "app/models/app_user_snapshot.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"

namespace tramelo
{
namespace
{
// Folds a missing key and an explicit null into one null pointer. The result points into the map,
// so it must not outlive it.
const Json* snapshotPresent(const Json& map, const char* key)
{
    const auto found = map.find(key);
    return found == map.end() || found->is_null() ? nullptr : &*found;
}

// Accepts values that are not strings too, through textOfValue, whereas the optional reader below
// refuses them.
void snapshotReadText(const Json& map, const char* key, std::string& field)
{
    if (const auto* value = snapshotPresent(map, key))
        field = textOfValue(*value);
}

// A value of another type, such as the text "true" or the number 1, is ignored and the field stays
// as it was.
void snapshotReadBool(const Json& map, const char* key, bool& field)
{
    if (const auto* value = snapshotPresent(map, key); value != nullptr && value->is_boolean())
        field = value->get<bool>();
}

// Has three outcomes: a missing or null value leaves the field alone, blank text empties it, and
// other text is stored untrimmed. A number or other non-text value throws, which abandons the
// whole fromJson call.
void snapshotReadOptionalText(const Json& map, const char* key, std::optional<std::string>& field)
{
    const auto* value = snapshotPresent(map, key);
    if (value == nullptr)
        return;
    if (! value->is_string())
        throw AppUserSnapshotFormatError(std::string("User profile field \"") + key + "\" is not text.");
    const auto& text = value->get_ref<const std::string&>();
    field = isBlank(text) ? std::nullopt : std::optional<std::string>(text);
}

// Gives nothing for a missing, null or blank value, so callers need only one test to decide
// whether to overwrite.
std::optional<AuthClock::time_point> snapshotParsedTime(const Json& map, const char* key)
{
    const auto* value = snapshotPresent(map, key);
    if (value == nullptr)
        return std::nullopt;
    const auto text = trimmed(textOfValue(*value));
    return text.empty() ? std::nullopt : parseAuthIso8601(text);
}

void snapshotReadTime(const Json& map, const char* key, std::optional<AuthClock::time_point>& field)
{
    if (const auto parsed = snapshotParsedTime(map, key))
        field = parsed;
}

// For times that must have a value: without a parsed one, the time taken from the identity or from
// now remains.
void snapshotReadTime(const Json& map, const char* key, AuthClock::time_point& field)
{
    if (const auto parsed = snapshotParsedTime(map, key))
        field = *parsed;
}

Json snapshotOptional(const std::optional<std::string>& value)
{
    return value.has_value() ? Json(*value) : Json(nullptr);
}

Json snapshotOptional(const std::optional<AuthClock::time_point>& value)
{
    return value.has_value() ? Json(authIso8601Utc(*value)) : Json(nullptr);
}

// Evens out case and outer spaces, so " Signup_Complete " compares as "signup_complete".
std::string snapshotOnboardingState(const std::string& state)
{
    return lowerAscii(trimmed(state));
}
} // namespace

AppUserSnapshot AppUserSnapshot::fromAuthUser(const AuthUserProfile& identity, AuthClock::time_point now)
{
    AppUserSnapshot snapshot;
    snapshot.userId = identity.userId;
    snapshot.email = identity.email;
    snapshot.displayName = identity.displayName;
    snapshot.emailVerified = identity.emailVerified;
    // The email serves as the username until a stored "cognito_username" replaces it.
    snapshot.cognitoUsername = identity.email;
    snapshot.authProvider = std::string(AuthProviderTypeX::wireName(identity.provider));
    snapshot.createdAt = identity.createdAt;
    snapshot.updatedAt = now;
    return snapshot;
}

AppUserSnapshot AppUserSnapshot::fromJson(const Json& map, const AuthUserProfile& identity, AuthClock::time_point now)
{
    auto snapshot = fromAuthUser(identity, now);
    // An array, a text or null yields the identity's snapshot instead of an error.
    if (! map.is_object())
        return snapshot;
    // Stored values take precedence over the identity's, including the user id and, further down,
    // the verified flag.
    snapshotReadText(map, "user_id", snapshot.userId);
    snapshotReadText(map, "email", snapshot.email);
    snapshotReadText(map, "display_name", snapshot.displayName);
    snapshotReadText(map, "cognito_username", snapshot.cognitoUsername);
    snapshotReadText(map, "auth_provider", snapshot.authProvider);
    snapshotReadText(map, "profile_status", snapshot.profileStatus);
    snapshotReadText(map, "onboarding_state", snapshot.onboardingState);
    snapshotReadBool(map, "email_verified", snapshot.emailVerified);
    snapshotReadBool(map, "newsletter_opt_in", snapshot.newsletterOptIn);
    snapshotReadBool(map, "telemetry_enabled", snapshot.telemetryEnabled);
    // Assigned in every case, unlike the flags above, so the member's earlier value does not
    // survive a missing field.
    snapshot.commentTrainingEnabled = trueField(map, "comment_training_enabled");
    snapshotReadOptionalText(map, "username", snapshot.username);
    snapshotReadOptionalText(map, "given_name", snapshot.givenName);
    snapshotReadOptionalText(map, "family_name", snapshot.familyName);
    snapshotReadOptionalText(map, "birthdate", snapshot.birthdate);
    snapshotReadOptionalText(map, "music_profile", snapshot.musicProfile);
    snapshotReadOptionalText(map, "avatar_url", snapshot.avatarUrl);
    snapshotReadOptionalText(map, "bio", snapshot.bio);
    snapshotReadOptionalText(map, "accepted_terms_version", snapshot.acceptedTermsVersion);
    snapshotReadOptionalText(map, "accepted_privacy_version", snapshot.acceptedPrivacyVersion);
    snapshotReadOptionalText(map, "locale_code", snapshot.localeCode);
    // These run after the text fields, so a field of the wrong type has already thrown before any
    // time is read.
    snapshotReadTime(map, "accepted_at", snapshot.acceptedAt);
    snapshotReadTime(map, "newsletter_opt_in_at", snapshot.newsletterOptInAt);
    snapshotReadTime(map, "telemetry_enabled_at", snapshot.telemetryEnabledAt);
    snapshotReadTime(map, "last_seen_at", snapshot.lastSeenAt);
    snapshotReadTime(map, "created_at", snapshot.createdAt);
    snapshotReadTime(map, "updated_at", snapshot.updatedAt);
    return snapshot;
}

Json AppUserSnapshot::toJson() const
{
    Json map = Json::object();
    map["user_id"] = userId;
    map["email"] = email;
    map["display_name"] = displayName;
    map["email_verified"] = emailVerified;
    map["cognito_username"] = cognitoUsername;
    map["auth_provider"] = authProvider;
    map["username"] = snapshotOptional(username);
    map["given_name"] = snapshotOptional(givenName);
    map["family_name"] = snapshotOptional(familyName);
    map["birthdate"] = snapshotOptional(birthdate);
    map["music_profile"] = snapshotOptional(musicProfile);
    map["avatar_url"] = snapshotOptional(avatarUrl);
    map["bio"] = snapshotOptional(bio);
    map["profile_status"] = profileStatus;
    map["onboarding_state"] = onboardingState;
    map["accepted_terms_version"] = snapshotOptional(acceptedTermsVersion);
    map["accepted_privacy_version"] = snapshotOptional(acceptedPrivacyVersion);
    map["accepted_at"] = snapshotOptional(acceptedAt);
    map["newsletter_opt_in"] = newsletterOptIn;
    map["newsletter_opt_in_at"] = snapshotOptional(newsletterOptInAt);
    map["telemetry_enabled"] = telemetryEnabled;
    map["comment_training_enabled"] = commentTrainingEnabled;
    map["telemetry_enabled_at"] = snapshotOptional(telemetryEnabledAt);
    map["locale_code"] = snapshotOptional(localeCode);
    // Creation and update times are not optional and are therefore written as text, never as null.
    map["created_at"] = authIso8601Utc(createdAt);
    map["updated_at"] = authIso8601Utc(updatedAt);
    map["last_seen_at"] = snapshotOptional(lastSeenAt);
    return map;
}

bool AppUserSnapshot::isSignupComplete() const
{
    const auto state = snapshotOnboardingState(onboardingState);
    // Accepts the bare state or any state that extends it after an underscore:
    // "signup_complete_welcome_seen" passes, while "signup_completed" does not.
    return state == "signup_complete" || state.rfind("signup_complete_", 0) == 0;
}

bool AppUserSnapshot::hasSeenWelcomeOnboarding() const
{
    // Needs the exact state, so a longer one such as "signup_complete_welcome_seen_2" counts as
    // complete but not as seen.
    return snapshotOnboardingState(onboardingState) == "signup_complete_welcome_seen";
}

} // namespace tramelo

/*
 * Reads and writes the session's profile and token records, and converts between their times and
 * ISO-8601 text. Both readers look fields up through small helpers that try several key spellings
 * in order and turn absent values into empty text or none, so that each reader can choose its own
 * fallback. Times from outside are clamped to what the clock can hold before they become time
 * points, whether they come as a date or as a lifetime counted from now. The writers use the
 * camelCase keys that the readers try first.
 */
#include "app/models/auth_user_profile.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/core/iso8601.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <vector>

namespace tramelo
{
namespace
{
// Both tables are indexed by the value of AuthProviderType, and fromValue casts an index back to
// it, so their order has to match the enum: "google" sits at index 1 and so does
// AuthProviderType::google.
constexpr std::array<std::string_view, 4> authProviderWireNames { "email", "google", "apple", "kakao" };
constexpr std::array<std::string_view, 4> authProviderLabels { "Email", "Google", "Apple", "KakaoTalk" };
constexpr auto authTokenLifetimeWithoutExpiry = std::chrono::seconds(3600);
constexpr auto authTokenRefreshMargin = std::chrono::seconds(120);

// The first key present wins. A missing field and an empty one both come back as empty text, so
// callers can't tell them apart.
std::string authFieldText(const Json& map, std::initializer_list<std::string_view> keys)
{
    if (! map.is_object())
        return {};
    const Json* value = firstPresent(map, keys);
    return value == nullptr ? std::string() : textOfValue(*value);
}

// Takes real JSON booleans only: the number 1 or the text "true" counts as none, which lets the
// caller move on to its next source.
std::optional<bool> authBoolAt(const Json& map, std::string_view key)
{
    if (! map.is_object())
        return std::nullopt;
    const auto found = map.find(std::string(key));
    if (found == map.end() || ! found->is_boolean())
        return std::nullopt;
    return found->get<bool>();
}

// The clock counts nanoseconds in 64 bits (about 1678 to 2262). Times beyond
// are held at its last whole milliseconds, which stored texts give back
// unchanged: converting them would overflow and wrap past now.
constexpr auto authClockEarliest = AuthClock::time_point(std::chrono::ceil<std::chrono::milliseconds>(AuthClock::time_point::min().time_since_epoch()));
constexpr auto authClockLatest = AuthClock::time_point(std::chrono::floor<std::chrono::milliseconds>(AuthClock::time_point::max().time_since_epoch()));

// Clamps while the value is still a count of milliseconds, because the conversion to the clock's
// finer ticks is the step that could overflow.
AuthClock::time_point authClockAt(std::int64_t utcMs)
{
    constexpr auto earliest = std::chrono::duration_cast<std::chrono::milliseconds>(authClockEarliest.time_since_epoch()).count();
    constexpr auto latest = std::chrono::duration_cast<std::chrono::milliseconds>(authClockLatest.time_since_epoch()).count();
    return AuthClock::time_point(std::chrono::milliseconds(std::clamp(utcMs, earliest, latest)));
}

AuthClock::time_point authClockAfter(AuthClock::time_point from, std::int64_t seconds)
{
    // With a numerator of 1, period::den is the number of ticks in a second: on a nanosecond
    // clock, 3600 s become 3600 × 1,000,000,000 ticks.
    static_assert(AuthClock::period::num == 1);
    // In 128 bits: the sum of two in-range counts, each up to 64 bits, cannot overflow there.
    const auto target = static_cast<__int128>(from.time_since_epoch().count()) + static_cast<__int128>(seconds) * AuthClock::period::den;
    const auto earliest = static_cast<__int128>(authClockEarliest.time_since_epoch().count());
    const auto latest = static_cast<__int128>(authClockLatest.time_since_epoch().count());
    return AuthClock::time_point(AuthClock::duration(static_cast<AuthClock::rep>(std::clamp(target, earliest, latest))));
}

// Goes through a JUCE string so that the cut falls after a whole character; cutting the UTF-8
// bytes could split a letter such as "é".
std::string authFirstCharacterUpper(const std::string& word)
{
    const auto text = juce::String::fromUTF8(word.c_str());
    return text.substring(0, 1).toUpperCase().toStdString();
}
} // namespace

// Anything finer than a millisecond is dropped, so a time taken straight from the clock may not
// compare equal to itself after being written and read back.
std::string authIso8601Utc(AuthClock::time_point time)
{
    return formatIso8601Utc(std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

std::optional<AuthClock::time_point> parseAuthIso8601(const std::string& text)
{
    const auto ms = parseIso8601(text);
    if (! ms.has_value())
        return std::nullopt;
    return authClockAt(*ms);
}

AuthProviderType AuthProviderTypeX::fromValue(std::string_view text)
{
    for (std::size_t i = 0; i < authProviderWireNames.size(); ++i)
        if (authProviderWireNames[i] == text)
            return static_cast<AuthProviderType>(i);
    return AuthProviderType::email;
}

std::string_view AuthProviderTypeX::wireName(AuthProviderType provider)
{
    return authProviderWireNames[static_cast<std::size_t>(provider)];
}

std::string_view AuthProviderTypeX::displayLabel(AuthProviderType provider)
{
    return authProviderLabels[static_cast<std::size_t>(provider)];
}

// The provider is read first because the verified flag falls back on it: with no boolean under
// either key, a "google" profile counts as verified and an "email" one does not. Input that is not
// an object gives an unverified email profile with empty texts, created now.
AuthUserProfile AuthUserProfile::fromJson(const Json& map, AuthClock::time_point now)
{
    AuthUserProfile profile;
    const auto providerText = trimmed(authFieldText(map, { "provider", "auth_provider" }));
    profile.provider = providerText.empty() ? AuthProviderType::email : AuthProviderTypeX::fromValue(providerText);
    profile.email = lowerTrimmed(authFieldText(map, { "email", "email_address" }));
    profile.userId = authFieldText(map, { "userId", "user_id" });
    profile.displayName = authFieldText(map, { "displayName", "display_name" });
    if (const auto verified = authBoolAt(map, "emailVerified"))
        profile.emailVerified = *verified;
    else if (const auto snakeVerified = authBoolAt(map, "email_verified"))
        profile.emailVerified = *snakeVerified;
    else
        profile.emailVerified = profile.provider != AuthProviderType::email;
    // A missing date and an unparsable one both become now.
    profile.createdAt = parseAuthIso8601(authFieldText(map, { "createdAt", "created_at" })).value_or(now);
    return profile;
}

Json AuthUserProfile::toJson() const
{
    Json map = Json::object();
    map["userId"] = userId;
    map["email"] = email;
    map["displayName"] = displayName;
    map["provider"] = std::string(AuthProviderTypeX::wireName(provider));
    map["emailVerified"] = emailVerified;
    map["createdAt"] = authIso8601Utc(createdAt);
    return map;
}

// An absent argument keeps the old value, but the display name is replaced even by an empty text.
AuthUserProfile AuthUserProfile::copyWith(std::string newDisplayName,
                                          std::optional<std::string> newEmail,
                                          std::optional<AuthProviderType> newProvider,
                                          std::optional<bool> newEmailVerified,
                                          std::optional<AuthClock::time_point> newCreatedAt) const
{
    AuthUserProfile copy = *this;
    copy.displayName = std::move(newDisplayName);
    if (newEmail.has_value())
        copy.email = std::move(*newEmail);
    if (newProvider.has_value())
        copy.provider = *newProvider;
    if (newEmailVerified.has_value())
        copy.emailVerified = *newEmailVerified;
    if (newCreatedAt.has_value())
        copy.createdAt = *newCreatedAt;
    return copy;
}

std::string AuthUserProfile::initials() const
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The bound includes the size itself: after a trailing space start equals the size, and one
    // last empty piece ends the loop. Repeated spaces give empty pieces that are skipped, so "Ana
    // Maria Silva" yields three pieces and the initials "AS".
    while (start <= displayName.size())
    {
        const auto end = displayName.find(' ', start);
        const auto piece = trimmed(std::string_view(displayName).substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (! piece.empty())
            pieces.push_back(piece);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (pieces.empty())
        return "T";
    if (pieces.size() == 1)
        return authFirstCharacterUpper(pieces.front());
    return authFirstCharacterUpper(pieces.front()) + authFirstCharacterUpper(pieces.back());
}

// A readable expiry date wins over a lifetime, and a lifetime over the default hour. With no date
// and "expires_in" at 900, the tokens expire 15 minutes after now; an unparsable date is treated
// like a missing one.
CognitoTokens CognitoTokens::fromJson(const Json& map, AuthClock::time_point now)
{
    CognitoTokens tokens;
    const auto expiryText = authFieldText(map, { "expiresAtUtc", "expires_at_utc", "expiresAt", "expires_at" });
    std::optional<std::int64_t> lifetimeSeconds;
    if (map.is_object())
        if (const Json* lifetime = firstPresent(map, { "expiresIn", "expires_in" }); lifetime != nullptr && lifetime->is_number())
            lifetimeSeconds = integerFromNumber(*lifetime);
    tokens.accessToken = authFieldText(map, { "accessToken", "access_token" });
    tokens.idToken = authFieldText(map, { "idToken", "id_token" });
    tokens.refreshToken = authFieldText(map, { "refreshToken", "refresh_token" });
    if (const auto expiry = parseAuthIso8601(expiryText))
        tokens.expiresAt = *expiry;
    else
        tokens.expiresAt = authClockAfter(now, lifetimeSeconds.value_or(authTokenLifetimeWithoutExpiry.count()));
    return tokens;
}

Json CognitoTokens::toJson() const
{
    Json map = Json::object();
    map["accessToken"] = accessToken;
    map["idToken"] = idToken;
    map["refreshToken"] = refreshToken;
    // Only the absolute time is stored: a lifetime in seconds would start afresh from now at each
    // reading.
    map["expiresAtUtc"] = authIso8601Utc(expiresAt);
    return map;
}

// The comparison is strict: for an expiry at 12:02:00 the answer is false at exactly 12:00:00 and
// true from just after it.
bool CognitoTokens::isExpiringSoon(AuthClock::time_point now) const
{
    // Added to now, not taken from the expiry: an expiry held at the clock's start has no room below it.
    return now + authTokenRefreshMargin > expiresAt;
}

} // namespace tramelo

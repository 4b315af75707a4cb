/*
 * Checks how a stored sign-in session moves between JSON text and memory at three levels: the user
 * profile, the tokens, and the document that holds both. The tests hand the current time in as an
 * argument, mostly one fixed instant, so results that depend on now do not vary between runs.
 * Reading accepts several key spellings and an older layout, while writing uses one form. The
 * tests therefore feed in loose input, compare the parsed fields, and send the written form back
 * through the reader.
 */
#include "app/models/auth_session_document.h"
#include "app/models/auth_user_profile.h"

#include <gtest/gtest.h>

namespace
{
using tramelo::AuthClock;
using tramelo::AuthProviderType;
using tramelo::AuthSessionDocument;
using tramelo::AuthUserProfile;
using tramelo::CognitoTokens;
using tramelo::Json;
using std::chrono_literals::operator""s;
using std::chrono_literals::operator""h;

// A whole number of milliseconds matters here: the records write times with three decimals, so an
// instant with finer digits would not compare equal after a round trip.
const AuthClock::time_point fixedNow = AuthClock::time_point(std::chrono::milliseconds(1'700'000'000'000));

TEST(AuthUserProfileRecord, ReadsEitherKeyStyleWithDefaultsPerProvider)
{
    // The inputs carry no verified flag, so the provider decides it: google, apple and kakao count
    // as verified, email does not. A name that matches no provider, the empty one included,
    // becomes email and so starts unverified. " apple " still matches because surrounding blanks
    // are dropped first.
    const struct
    {
        const char* provider;
        AuthProviderType expected;
        bool verified;
    } cases[] = {
        { "google", AuthProviderType::google, true },
        { " apple ", AuthProviderType::apple, true },
        { "kakao", AuthProviderType::kakao, true },
        { "email", AuthProviderType::email, false },
        { "Google", AuthProviderType::email, false }, // exact, case-sensitive
        { "myspace", AuthProviderType::email, false },
        { "", AuthProviderType::email, false },
    };
    for (const auto& c : cases)
    {
        // The address is trimmed and lower-cased on reading. The map has no creation time, so
        // createdAt takes the instant passed in.
        Json map = { { "user_id", "u-1" }, { "email_address", "  River@Example.COM " }, { "auth_provider", c.provider } };
        const auto profile = AuthUserProfile::fromJson(map, fixedNow);
        EXPECT_EQ(profile.provider, c.expected) << c.provider;
        EXPECT_EQ(profile.emailVerified, c.verified) << c.provider;
        EXPECT_EQ(profile.userId, "u-1");
        EXPECT_EQ(profile.email, "river@example.com");
        EXPECT_EQ(profile.createdAt, fixedNow);
    }

    // camelCase wins, a verified flag of the wrong type is skipped, numbers read as text.
    Json mixed = { { "userId", 42 }, { "user_id", "other" }, { "emailVerified", "yes" }, { "email_verified", true },
                   { "displayName", " River " }, { "createdAt", "2024-01-02T03:04:05Z" } };
    // Both spellings of a key can be present at once. userId beats user_id, and its number 42
    // becomes "42". emailVerified holds text instead of a boolean, so the reader goes on to
    // email_verified. The display name keeps its outer blanks, unlike the email.
    const auto profile = AuthUserProfile::fromJson(mixed, fixedNow);
    EXPECT_EQ(profile.userId, "42");
    EXPECT_TRUE(profile.emailVerified);
    EXPECT_EQ(profile.displayName, " River ");
    EXPECT_EQ(tramelo::authIso8601Utc(profile.createdAt), "2024-01-02T03:04:05.000Z");

    // Creation times beyond the clock's range hold at its ends.
    EXPECT_EQ(tramelo::authIso8601Utc(AuthUserProfile::fromJson({ { "createdAt", "0001-01-01T00:00:00Z" } }, fixedNow).createdAt),
              "1677-09-21T00:12:43.146Z");
    // Both ends are whole milliseconds inside the 64-bit range. 2^63 ns is about 9223372036.854 s,
    // which after 1970 ends in .854 and before 1970 ends in 1 - .854 = .146.
    EXPECT_EQ(tramelo::authIso8601Utc(AuthUserProfile::fromJson({ { "created_at", "2300-01-01T00:00:00Z" } }, fixedNow).createdAt),
              "2262-04-11T23:47:16.854Z");

    // Wrong shapes never throw.
    EXPECT_EQ(AuthUserProfile::fromJson(Json::array(), fixedNow).userId, "");
}

TEST(AuthUserProfileRecord, WritesItsKeysInOrderAndRoundTrips)
{
    AuthUserProfile profile { "u-1", "a@b.c", "River", AuthProviderType::kakao, true, fixedNow };
    const auto json = profile.toJson();
    std::vector<std::string> keys;
    // Passes only if Json keeps insertion order; a container that sorts its keys would list
    // createdAt first.
    for (const auto& item : json.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "userId", "email", "displayName", "provider", "emailVerified", "createdAt" }));
    EXPECT_EQ(json["provider"], "kakao");
    // The creation time is in the JSON, so leaving out the current time does not affect the
    // result.
    EXPECT_EQ(AuthUserProfile::fromJson(json), profile);

    // The display name comes first and the email second. Fields that are not passed, such as
    // userId and provider, carry over to the copy.
    const auto renamed = profile.copyWith("Stone", std::string("x@y.z"));
    EXPECT_EQ(renamed.displayName, "Stone");
    EXPECT_EQ(renamed.email, "x@y.z");
    EXPECT_EQ(renamed.userId, "u-1");
    EXPECT_EQ(renamed.provider, AuthProviderType::kakao);
}

TEST(AuthUserProfileRecord, Initials)
{
    // The letters come from the first and last words, upper-cased, so "river stone field" gives R
    // and F and skips the middle word. Runs of blanks count as one gap, and a name with no words
    // gives "T" instead of an empty text.
    const struct
    {
        const char* name;
        const char* initials;
    } cases[] = {
        { "  river   stone  field ", "RF" },
        { "river", "R" },
        { "", "T" },
        { "    ", "T" },
    };
    for (const auto& c : cases)
    {
        AuthUserProfile profile;
        profile.displayName = c.name;
        EXPECT_EQ(profile.initials(), c.initials) << '"' << c.name << '"';
    }
}

TEST(CognitoTokensRecord, ExpiryFromTextElseLifetimeElseAnHour)
{
    // The expiry comes from the first usable source: a timestamp that parses, then a numeric
    // lifetime counted from now, then 3600 s. "soon" does not parse, so the 90 s beside it apply,
    // while a valid timestamp beats those 90 s. Fractions of a second are cut, so 600.9 gives 600,
    // and the +09:00 offset moves midnight back to 15:00 UTC on the day before.
    const struct
    {
        Json map;
        AuthClock::time_point expiry;
    } cases[] = {
        { { { "expires_in", 600 } }, fixedNow + 600s },
        { { { "expiresIn", 600.9 } }, fixedNow + 600s },
        { Json::object(), fixedNow + 3600s },
        { { { "expires_in", "600" } }, fixedNow + 3600s }, // not a number
        { { { "expiresAt", "soon" }, { "expires_in", 90 } }, fixedNow + 90s },
        { { { "expires_at_utc", "2030-01-01T00:00:00+09:00" }, { "expires_in", 90 } },
          *tramelo::parseAuthIso8601("2029-12-31T15:00:00Z") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CognitoTokens::fromJson(c.map, fixedNow).expiresAt, c.expiry) << c.map.dump();

    // Snake_case and camelCase keys may be mixed within one response, as each token is looked up
    // separately.
    const auto tokens = CognitoTokens::fromJson({ { "access_token", "a" }, { "idToken", "i" }, { "refresh_token", "rt_1_x" } }, fixedNow);
    EXPECT_EQ(tokens.accessToken, "a");
    EXPECT_EQ(tokens.idToken, "i");
    EXPECT_EQ(tokens.refreshToken, "rt_1_x");
    const auto json = tokens.toJson();
    EXPECT_EQ(json.begin().key(), "accessToken");
    EXPECT_EQ(json["expiresAtUtc"].get<std::string>().back(), 'Z');
    // Reading ten hours later shows that the stored expiry is used. Were it worked out again from
    // now, it would land ten hours too late and the records would differ.
    EXPECT_EQ(CognitoTokens::fromJson(json, fixedNow + 10h), tokens);
}

// The clock counts nanoseconds in 64 bits (about 1678 to 2262): an expiry
// beyond is held at its end, never wrapped to the other side of now.
TEST(CognitoTokensRecord, ExpiriesBeyondTheClocksRangeHoldAtItsEnds)
{
    const struct
    {
        Json map;
        // Whether the expiry must fall after fixedNow; a wrapped value would land on the wrong
        // side.
        bool later;
        const char* stored;
    } cases[] = {
        { { { "expires_in", 1e10 } }, true, "2262-04-11T23:47:16.854Z" },
        { { { "expires_in", 1e300 } }, true, "2262-04-11T23:47:16.854Z" },
        { { { "expires_in", -1e10 } }, false, "1706-12-26T04:26:40.000Z" }, // in range, though the span alone is not
        { { { "expires_in", -1e300 } }, false, "1677-09-21T00:12:43.146Z" },
        { { { "expiresAt", "2300-01-01T00:00:00Z" } }, true, "2262-04-11T23:47:16.854Z" },
        { { { "expiresAt", "+275760-09-13T00:00:00Z" } }, true, "2262-04-11T23:47:16.854Z" },
        { { { "expiresAt", "0001-01-01T00:00:00Z" } }, false, "1677-09-21T00:12:43.146Z" },
    };
    for (const auto& c : cases)
    {
        const auto tokens = CognitoTokens::fromJson(c.map, fixedNow);
        // These expiries lie centuries away from fixedNow, so the two-minute margin plays no part
        // and "expiring soon" is the exact opposite of "later".
        EXPECT_EQ(tokens.expiresAt > fixedNow, c.later) << c.map.dump();
        EXPECT_EQ(tokens.isExpiringSoon(fixedNow), ! c.later) << c.map.dump();
        EXPECT_EQ(tokens.toJson()["expiresAtUtc"], c.stored) << c.map.dump();
        // The text carries three decimals, so equality also requires the held end to be a whole
        // millisecond in memory.
        EXPECT_EQ(CognitoTokens::fromJson(tokens.toJson(), fixedNow), tokens) << c.map.dump();
    }
}

TEST(CognitoTokensRecord, ExpiringSoonWithinTwoMinutes)
{
    CognitoTokens tokens;
    // 100 s is inside the 120 s margin and 121 s is just outside it. A token that has already
    // expired counts as expiring soon too.
    tokens.expiresAt = fixedNow + 100s;
    EXPECT_TRUE(tokens.isExpiringSoon(fixedNow));
    tokens.expiresAt = fixedNow + 121s;
    EXPECT_FALSE(tokens.isExpiringSoon(fixedNow));
    tokens.expiresAt = fixedNow - 1s;
    EXPECT_TRUE(tokens.isExpiringSoon(fixedNow));
}

TEST(AuthSessionDocumentShapes, SignedInAndPendingSessions)
{
    AuthSessionDocument google;
    google.user = { "u-1", "a@b.c", "River", AuthProviderType::google, true, fixedNow };
    google.tokens = CognitoTokens { "a", "i", "r", fixedNow + 1h };
    const auto signedIn = Json::parse(google.toText());
    // A part that is not set leaves its key out altogether, so readers can tell the two kinds of
    // session apart by which keys are present.
    EXPECT_TRUE(signedIn.contains("user"));
    EXPECT_TRUE(signedIn.contains("tokens"));
    EXPECT_FALSE(signedIn.contains("pendingEmailUsername"));

    AuthSessionDocument pending;
    pending.user = { "pending-email:a@b.c", "a@b.c", "", AuthProviderType::email, false, fixedNow };
    // The blanks are trimmed on writing, so the value read back differs from the one set here.
    pending.pendingEmailUsername = " a@b.c ";
    const auto pendingJson = Json::parse(pending.toText());
    EXPECT_EQ(pendingJson["pendingEmailUsername"], "a@b.c");
    EXPECT_FALSE(pendingJson.contains("tokens"));
    const auto readBack = AuthSessionDocument::fromText(pending.toText(), fixedNow);
    ASSERT_TRUE(readBack.has_value());
    EXPECT_EQ(readBack->user, pending.user);
    EXPECT_FALSE(readBack->tokens.has_value());
    EXPECT_EQ(readBack->pendingEmailUsername, "a@b.c");
}

TEST(AuthSessionDocumentShapes, OlderLayoutsAndBrokenDocuments)
{
    // The older layout keeps the user's fields at the top level, beside the tokens, with no "user"
    // object around them.
    const auto older = AuthSessionDocument::fromText(R"({"userId":"u-9","provider":"apple","tokens":{"accessToken":"a"}})", fixedNow);
    ASSERT_TRUE(older.has_value());
    EXPECT_EQ(older->user.userId, "u-9");
    EXPECT_EQ(older->user.provider, AuthProviderType::apple);
    ASSERT_TRUE(older->tokens.has_value());
    EXPECT_EQ(older->tokens->accessToken, "a");

    // Text that is not JSON, a list at the top, a user that is not an object and a document
    // without user fields give an empty result, not an exception.
    for (const char* broken : { "", "not json", "[]", R"({"user":"u-1"})", R"({"user":{},"tokens":[1]})", R"({"other":1})" })
        EXPECT_FALSE(AuthSessionDocument::fromText(broken, fixedNow).has_value()) << broken;
}

TEST(AuthSessionDocumentShapes, AnEmptyOrNullUserFallsBackToTheOlderLayoutAndEmptyTokensAreNone)
{
    struct Case
    {
        const char* text;
        bool hasTokens;
    };
    // A null or empty "user" counts as absent, so the top-level fields are read in its place.
    // Tokens that are null or {} come back as no tokens, which keeps a session without credentials
    // from looking signed in.
    const Case cases[] = {
        { R"({"user":null,"userId":"u-9","provider":"google","tokens":{"accessToken":"a"}})", true },
        { R"({"user":{},"userId":"u-9","provider":"google"})", false },
        { R"({"userId":"u-9","provider":"google","tokens":{}})", false },
        { R"({"user":{"userId":"u-9","provider":"google"},"tokens":{}})", false },
        { R"({"user":{"userId":"u-9","provider":"google"},"tokens":null})", false },
    };
    for (const auto& c : cases)
    {
        const auto document = AuthSessionDocument::fromText(c.text, fixedNow);
        // Stops the test here when nothing was parsed, since the lines below dereference the
        // result.
        ASSERT_TRUE(document.has_value()) << c.text;
        EXPECT_EQ(document->user.userId, "u-9") << c.text;
        EXPECT_EQ(document->user.provider, AuthProviderType::google) << c.text;
        EXPECT_EQ(document->tokens.has_value(), c.hasTokens) << c.text;
    }
}
} // namespace

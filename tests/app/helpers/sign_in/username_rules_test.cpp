/*
 * Covers the life of a username: validating what was typed, suggesting one from a profile,
 * generating one, and asking the server whether it is free. The first three are plain calls
 * checked against tables. The availability tests go through a scripted HTTP object, which supplies
 * replies and records what was sent. Trimming and lower-casing run through the whole set, so many
 * inputs are deliberately untidy.
 */
#include "app/helpers/sign_in/username_rules.h"

#include "tests/app/helpers/sign_in/account_test_fixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace tramelo;
using tramelo::testing::ScriptedHttp;

// The first five are messages of the local validation; the last is the fallback when the server
// says a name is taken without giving a usable reason.
const std::string choose = "Please choose a username.";
const std::string tooLong = "Username must be 30 characters or fewer.";
const std::string reserved = "That username is reserved.";
const std::string separators = "Username cannot contain repeated separators.";
const std::string pattern = "Use lowercase letters, numbers, underscores, or hyphens.";
const std::string taken = "That username is already taken.";

TEST(UsernameRulesValidation, FirstBrokenRuleGivesTheMessage)
{
    // Several names break more than one rule to fix which message wins. Two hyphens and 29 letters
    // make 31 characters with a repeated separator, and the length message is expected. Thirty
    // characters are still accepted, and DJ_MIX passes because case is folded before the pattern
    // is tested.
    const struct
    {
        std::string name;
        std::optional<std::string> message;
    } cases[] = {
        { "", choose },
        { "   ", choose },
        { "  Admin  ", reserved },                  // trimmed and lower-cased first
        { "tramelo", reserved },
        { std::string(31, 'a'), tooLong },
        { "admin" + std::string(26, 'x'), tooLong },  // length before the reserved test
        { "--" + std::string(29, 'a'), tooLong },     // and before the separator test
        { "dj--mix", separators },
        { "dj__mix", separators },
        { "dj-_mix", separators },
        { "dj_-mix", separators },
        { "-dj", pattern },
        { "dj_", pattern },
        { "dj.mix", pattern },
        { "dj mix", pattern },
        { "sün", pattern },
        { "a", std::nullopt },
        { std::string(30, 'z'), std::nullopt },
        { "DJ_MIX", std::nullopt },
        { "dj_mix-2", std::nullopt },
        { "0", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(UsernameRules::validate(c.name), c.message) << "'" << c.name << "'";
}

AuthUserProfile user(std::string id, std::string email, std::string displayName = {})
{
    AuthUserProfile profile;
    profile.userId = std::move(id);
    profile.email = std::move(email);
    profile.displayName = std::move(displayName);
    return profile;
}

TEST(UsernameRulesSuggestion, CandidatesInOrderThenTheIdTail)
{
    const auto snapshot = [](std::optional<std::string> username, std::optional<std::string> given, std::optional<std::string> family,
                             std::string displayName) {
        AppUserSnapshot s;
        s.username = std::move(username);
        s.givenName = std::move(given);
        s.familyName = std::move(family);
        s.displayName = std::move(displayName);
        return s;
    };
    // Suffixes are four characters long. A reserved "admin" takes them from the e-mail, so
    // "sk.yline" gives "skyl"; if that has no letters the id is used, and "AB-9" becomes "ab9"
    // padded with a zero to "ab90". In the last case 29 letters, an underscore and "b" make 31
    // characters; the cut to 30 leaves a trailing underscore, which is dropped too, so 29 remain.
    const struct
    {
        const char* label;
        AuthUserProfile user;
        std::optional<AppUserSnapshot> profile;
        std::string expected;
    } cases[] = {
        { "given and family", user("u1", "a@b.co"), snapshot(std::nullopt, "Sun", "Field", "Other"), "sun_field" },
        { "given only", user("u1", "a@b.co"), snapshot(std::nullopt, " Sun ", "  ", ""), "sun" },
        { "display name runs", user("u1", "a@b.co"), snapshot(std::nullopt, std::nullopt, std::nullopt, "DJ Cool--Cat"), "dj_cool_cat" },
        { "non-Latin given name skipped", user("u1", "a@b.co"), snapshot(std::nullopt, "선", std::nullopt, "Moon Lee"), "moon_lee" },
        { "reserved gets e-mail suffix", user("u1", "sk.yline@x.io"), snapshot(std::nullopt, std::nullopt, std::nullopt, "Admin"), "admin_skyl" },
        { "reserved, short e-mail", user("u1", "k@x.io"), snapshot(std::nullopt, std::nullopt, std::nullopt, "Admin"), "admin_k" },
        { "reserved, no letters in e-mail", user("AB-9", "..@x.io"), snapshot(std::nullopt, std::nullopt, std::nullopt, "Admin"),
          "admin_ab90" },
        { "profile name first", user("u1", "a@b.co"), snapshot("Old.Name", "Sun", "Field", ""), "old_name" },
        { "no profile: user's display name", user("u1", "a@b.co", "  River Stone "), std::nullopt, "river_stone" },
        { "e-mail local part", user("u1", "Night.Owl@x.io"), snapshot(std::nullopt, std::nullopt, std::nullopt, "???"), "night_owl" },
        { "nothing usable: id tail", user("U-7x", "@x.io"), snapshot(std::nullopt, "한", "", "___"), "tramelou7x0" },
        { "long id cut to four", user("abcdefgh", ""), std::nullopt, "tramelo" "abcd" },
        { "long name cut to 30", user("u1", ""), snapshot(std::nullopt, std::nullopt, std::nullopt, std::string(29, 'a') + " b"),
          std::string(29, 'a') },
    };
    for (const auto& c : cases)
        EXPECT_EQ(UsernameRules::suggest(c.user, c.profile), c.expected) << c.label;
}

// An empty result means that nothing usable was left, which is what lets a caller move on to
// another source. A lone hyphen survives, while the run " - " collapses into one underscore.
// "Studio" receives the first four letters of "river" as its suffix.
TEST(UsernameRulesSuggestion, NormalisationKeepsOnlyValidNames)
{
    const auto someone = user("u1", "river@x.io");
    const struct
    {
        const char* candidate;
        std::optional<std::string> expected;
    } cases[] = {
        { "  ", std::nullopt },
        { "-_-", std::nullopt },
        { "한국어", std::nullopt },
        { "a-b", "a-b" },
        { "a - b", "a_b" },
        { "__a__", "a" },
        { "Studio", "studio_rive" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(UsernameRules::normalizeSuggested(c.candidate, someone), c.expected) << c.candidate;
}

TEST(UsernameRulesGeneration, AlwaysTwentyOneCharactersAndValid)
{
    for (int i = 0; i < 50; ++i)
    {
        const auto name = UsernameRules::generate();
        // The prefix has 12 characters, leaving 9 that the test does not pin down. The total stays
        // below the limit of 30, and the name must also pass the same validation as a typed one.
        EXPECT_EQ(name.size(), 21u) << name;
        EXPECT_EQ(name.rfind("tramelo-user", 0), 0u) << name;
        EXPECT_FALSE(UsernameRules::validate(name).has_value()) << name;
    }
}

class UsernameAvailabilityTest : public tramelo::testing::AwaitingTest
{
protected:
    std::optional<std::string> check(const std::string& name, std::optional<std::string> current = std::nullopt)
    {
        // The base address ends in a slash and a space on purpose: the address checked later shows
        // that both are removed before the path is joined on.
        return await(UsernameRules::checkAvailability(http, "http://127.0.0.1:9/prod/ ", name, std::move(current)));
    }

    // The name goes into the query exactly as given, so callers pass the normalised form they
    // expect to see on the wire.
    static std::string path(const std::string& name) { return "/v1/users/username-availability?username=" + name; }

    std::shared_ptr<ScriptedHttp> http = std::make_shared<ScriptedHttp>();
};

// Only a 200 reply holding a JSON object can mark a name as taken; other replies count as free, so
// a failing server does not block the user. Within such an object anything but a boolean true
// means taken, even the text "true".
TEST_F(UsernameAvailabilityTest, RepliesAndFailures)
{
    const struct
    {
        const char* label;
        int status;
        std::string body;
        std::optional<std::string> message;
    } cases[] = {
        { "free", 200, R"({"available":true})", std::nullopt },
        { "taken with reason", 200, R"({"available":false,"reason":"  Taken by a band. "})", "Taken by a band." },
        { "taken without reason", 200, R"({"available":false})", taken },
        { "true as text is taken", 200, R"({"available":"true"})", taken },
        { "blank reason", 200, R"({"available":false,"reason":"  "})", taken },
        { "server error counts as free", 500, R"({"available":false})", std::nullopt },
        { "not an object", 200, R"([false])", std::nullopt },
        { "not JSON", 200, "<html>", std::nullopt },
    };
    for (const auto& c : cases)
    {
        // The handler is registered for the normalised name while the check is given " DJ_Mix ",
        // so it is found only if trimming and lower-casing come before the request. Otherwise the
        // call would count as a network failure, and the taken cases would fail.
        http->handlers = { { path("dj_mix"), [&c](const HttpRequest&) {
                                return async::Task<HttpResponse>::completed(HttpResponse { c.status, c.body, {} });
                            } } };
        EXPECT_EQ(check(" DJ_Mix "), c.message) << c.label;
    }
    // A reference into the record of sent requests, so it is examined before another check is
    // made.
    const auto& last = http->sent.back();
    EXPECT_EQ(last.url, "http://127.0.0.1:9/prod" + path("dj_mix"));
    EXPECT_EQ(last.method, "GET");
    EXPECT_TRUE(last.headers.empty());
    EXPECT_EQ(last.timeout, std::chrono::seconds(20));

    // No handler: a network failure, which counts as free.
    http->handlers.clear();
    EXPECT_EQ(check("dj_mix"), std::nullopt);
}

// " River " equals the current name once normalised, so it needs no request. An empty name gives
// no message here either; reporting it is left to validate.
TEST_F(UsernameAvailabilityTest, OwnNameAndEmptyNameAreNeverSent)
{
    EXPECT_EQ(check(" River ", "river"), std::nullopt);
    EXPECT_EQ(check("   "), std::nullopt);
    EXPECT_TRUE(http->sent.empty());
}

} // namespace

/*
 * Validates, repairs, proposes and draws public user names, and asks the backend whether one is
 * taken. Validation stops at the first broken rule and reports it, whereas the suggestion path
 * rewrites text towards a valid name: lower-case, collapse foreign runs, strip outer separators,
 * add a suffix to a reserved word, cut to length, then test the pattern. The availability request
 * does not validate the name it sends. The random generator is the one piece of changing state
 * that calls share, and a mutex guards it.
 */
#include "app/helpers/sign_in/username_rules.h"

#include "app/core/json_text.h"
#include "app/core/regex_pattern.h"
#include "app/core/text_units.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <random>

namespace tramelo
{
namespace
{
// Entries must be lower-case, since the lookup compares exactly and its callers here pass lowered
// text.
constexpr std::array<std::string_view, 33> reservedNames = {
    "about", "account", "admin", "api", "app", "auth", "billing", "create", "discover", "download", "edit",
    "email", "explore", "feed", "help", "home", "legal", "login", "logout", "me", "tramelo", "privacy",
    "search", "security", "settings", "signup", "studio", "support", "terms", "upload", "user", "users", "verify",
};

const RegexPattern& usernamePattern()
{
    // One character, up to 28 in the middle and one at the end make 30, so the pattern and
    // maxLength must change together. The optional group lets a single letter or digit pass.
    static const RegexPattern pattern("^[a-z0-9](?:[a-z0-9_-]{0,28}[a-z0-9])?$");
    return pattern;
}

bool isLowerAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::string lowerAlnumOnly(std::string_view text)
{
    std::string kept;
    for (const char c : lowerTrimmed(text))
        if (isLowerAlnum(c))
            kept.push_back(c);
    return kept;
}

std::string emailLocalPart(std::string_view email)
{
    // Without an "@" find gives npos, which min turns into the full length, so the whole text
    // comes back.
    return std::string(email.substr(0, std::min(email.find('@'), email.size())));
}

// The user id's first four letters or digits, padded with "0".
std::string userIdTail(const AuthUserProfile& user)
{
    // Growing to at least four before cutting to four covers short ids: "A-7" becomes "a7", then
    // "a700".
    auto tail = lowerAlnumOnly(user.userId);
    tail.resize(std::max<std::size_t>(tail.size(), 4), '0');
    return tail.substr(0, 4);
}

bool isSeparator(char c)
{
    return c == '_' || c == '-';
}

// The result is a view into the caller's text, so it must be copied before that text changes or
// goes away.
std::string_view stripSeparators(std::string_view text)
{
    while (! text.empty() && isSeparator(text.front()))
        text.remove_prefix(1);
    while (! text.empty() && isSeparator(text.back()))
        text.remove_suffix(1);
    return text;
}

// Runs of anything outside a-z, 0-9, "_" and "-" become one "_", then runs of
// two or more separators become one "_".
std::string collapseRuns(std::string_view text)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size())
    {
        const char c = text[i];
        if (isLowerAlnum(c))
        {
            out.push_back(c);
            ++i;
            continue;
        }
        // A run of separators and other characters: one character of it stays
        // only when it is a lone separator.
        std::size_t end = i;
        // Cleared by a character that is no separator or by a second one in the run: "jo-ann"
        // stays as it is, while "jo--ann" and "jo. ann" both become "jo_ann".
        bool onlyOneSeparator = true;
        while (end < text.size() && ! isLowerAlnum(text[end]))
        {
            if (! isSeparator(text[end]) || end > i)
                onlyOneSeparator = false;
            ++end;
        }
        out.push_back(onlyOneSeparator ? c : '_');
        i = end;
    }
    return out;
}
} // namespace

bool UsernameRules::isReserved(std::string_view lowerName)
{
    return std::find(reservedNames.begin(), reservedNames.end(), lowerName) != reservedNames.end();
}

bool UsernameRules::matchesPattern(std::string_view text)
{
    return usernamePattern().find(text).has_value();
}

std::optional<std::string> UsernameRules::validate(std::string_view username)
{
    const auto name = lowerTrimmed(username);
    if (name.empty())
        return "Please choose a username.";
    if (utf16Length(name) > maxLength)
        return "Username must be 30 characters or fewer.";
    if (isReserved(name))
        return "That username is reserved.";
    // The pattern alone would accept "a--b", so this check is what rejects doubled separators.
    for (const char* repeated : { "--", "__", "-_", "_-" })
        if (name.find(repeated) != std::string::npos)
            return "Username cannot contain repeated separators.";
    if (! matchesPattern(name))
        return "Use lowercase letters, numbers, underscores, or hyphens.";
    return std::nullopt;
}

std::optional<std::string> UsernameRules::normalizeSuggested(std::string_view candidate, const AuthUserProfile& user)
{
    const auto lower = lowerTrimmed(candidate);
    if (lower.empty())
        return std::nullopt;
    // Every non-ASCII byte is outside a-z0-9_- too, so working on bytes gives
    // the same runs as working on characters.
    std::string text(stripSeparators(collapseRuns(lower)));
    if (text.empty())
        return std::nullopt;
    if (isReserved(text))
    {
        // A reserved "admin" with the mail name "Jo.Smith" becomes "admin_josm". When the mail
        // name holds no ASCII letter or digit, the user id's tail steps in, so the name does not
        // end in a bare "_".
        auto suffix = lowerAlnumOnly(emailLocalPart(user.email));
        suffix = suffix.substr(0, std::min<std::size_t>(suffix.size(), 4));
        text += "_" + (suffix.empty() ? userIdTail(user) : suffix);
    }
    // The text is plain ASCII by now, so cutting at a byte splits no character. The cut may leave
    // a separator at the end, hence the second strip, and the copy is finished before text, which
    // the view points into, is overwritten.
    if (text.size() > maxLength)
        text = std::string(stripSeparators(std::string_view(text).substr(0, maxLength)));
    if (text.empty() || ! matchesPattern(text))
        return std::nullopt;
    return text;
}

std::string UsernameRules::suggest(const AuthUserProfile& user, const std::optional<AppUserSnapshot>& profile)
{
    // Order is preference: the profile's own names come before the account's display name and mail
    // name. Blank entries may stay in the list because normalizeSuggested turns them down.
    std::vector<std::string> candidates;
    if (profile.has_value())
    {
        candidates.push_back(profile->username.value_or(""));
        std::string joined;
        for (const auto& part : { profile->givenName, profile->familyName })
        {
            const auto piece = trimmed(part.value_or(""));
            if (piece.empty())
                continue;
            joined += (joined.empty() ? "" : "_") + piece;
        }
        candidates.push_back(joined);
        candidates.push_back(trimmed(profile->displayName));
    }
    candidates.push_back(trimmed(user.displayName));
    candidates.push_back(trimmed(emailLocalPart(user.email)));
    for (const auto& candidate : candidates)
        if (auto name = normalizeSuggested(candidate, user))
            return *name;
    // An id of "x9" gives "tramelox900". Nothing here asks the backend whether the proposal is
    // free.
    return "tramelo" + userIdTail(user);
}

std::string UsernameRules::generate()
{
    static std::mutex mutex;
    // The engine changes with each draw and is not thread-safe, so drawing happens under the lock;
    // formatting needs no lock.
    static std::mt19937 random { std::random_device {}() };
    std::uniform_int_distribution<int> digits(0, 999'999'999);
    int drawn = 0;
    {
        const std::lock_guard lock(mutex);
        drawn = digits(random);
    }
    char text[32];
    // Zero padding keeps the length fixed: 42 gives "tramelo-user000000042", 21 characters, which
    // fits both the buffer and maxLength.
    std::snprintf(text, sizeof(text), "tramelo-user%09d", drawn);
    return text;
}

// The parameters are taken by value because the coroutine outlives the call: they live in its
// frame, and the shared pointer keeps the client alive while the request is pending.
async::Task<std::optional<std::string>> UsernameRules::checkAvailability(std::shared_ptr<HttpClient> http, std::string apiBaseUrl,
                                                                          std::string username, std::optional<std::string> currentUsername)
{
    const auto candidate = lowerTrimmed(username);
    if (candidate.empty() || candidate == lowerTrimmed(currentUsername.value_or("")) || http == nullptr)
        co_return std::nullopt;
    auto base = trimmed(apiBaseUrl);
    // Dropping one trailing slash keeps the joined path from starting with "//".
    if (! base.empty() && base.back() == '/')
        base.pop_back();
    HttpRequest request;
    // Escaping matters because the name is unchecked: a raw "a&b" would end the value at "a" and
    // start another parameter.
    request.url = base + "/v1/users/username-availability?username="
                  + juce::URL::addEscapeChars(juce::String::fromUTF8(candidate.c_str()), true).toStdString();
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(availabilityTimeout);
    HttpResponse response;
    try
    {
        response = co_await http->send(std::move(request));
    }
    catch (...)
    {
        // The backend's own check on completion has the last word.
        co_return std::nullopt;
    }
    if (response.status < 200 || response.status > 299)
        co_return std::nullopt;
    const auto decoded = parseJsonText(response.body);
    if (! decoded.ok() || ! decoded.value().is_object())
        co_return std::nullopt;
    const auto& body = decoded.value();
    const auto available = body.find("available");
    if (available != body.end() && available->is_boolean() && available->get<bool>())
        co_return std::nullopt;
    std::string reason;
    // A reason that is not a string is shown as its JSON text, so 7 reads "7"; a missing, null or
    // blank one falls back to the fixed sentence below.
    if (const auto found = body.find("reason"); found != body.end() && ! found->is_null())
        reason = trimmed(found->is_string() ? found->get<std::string>() : writeJsonText(*found));
    co_return reason.empty() ? std::string("That username is already taken.") : reason;
}

} // namespace tramelo

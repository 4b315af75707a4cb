#include "app/l10n/l10n.h"

#include "app/core/iso8601.h"
#include "app/core/regex_pattern.h"
#include "app/core/text_units.h"
#include "app/l10n/l10n_table.h"
#include "app/l10n/locale_config.h"
#include "app/l10n/system_locales.h"
#include "app/providers/locale_provider.h"

#include <ctime>
#include <deque>

namespace tramelo
{
namespace
{
// One line of a project's notice.
std::string recoveryLineMessage(const L10nContext& context, std::string_view text);
// Several lines one by one, else " · " parts, else the text itself.
std::string cloudProjectLines(const L10nContext& context, std::string_view text);

std::optional<std::string_view> findTranslation(const L10nContext& context, std::string_view text)
{
    const auto language = L10n::getDeviceLocale(context).languageCode;
    return L10nTable::lookUp(L10nTable::supplementary(), L10nTable::general(), language, text);
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> parts;
    for (size_t start = 0;;)
    {
        const auto found = text.find(separator, start);
        parts.push_back(text.substr(start, found == std::string_view::npos ? std::string_view::npos : found - start));
        if (found == std::string_view::npos)
            return parts;
        start = found + separator.size();
    }
}

template <typename Transform>
std::string joinTransformed(std::string_view text, std::string_view separator, Transform&& transform)
{
    std::string result;
    bool first = true;
    for (const auto part : split(text, separator))
    {
        if (! first)
            result += separator;
        result += transform(part);
        first = false;
    }
    return result;
}

// Compiled once; the patterns are fixed.
const RegexPattern& pattern(const char* source)
{
    // A deque keeps earlier entries in place while later ones are added.
    static thread_local std::deque<std::pair<std::string_view, RegexPattern>> cache;
    for (const auto& [key, compiled] : cache)
        if (key == source)
            return compiled;
    return cache.emplace_back(source, RegexPattern(source)).second;
}
} // namespace

Locale L10n::getDeviceLocale(const L10nContext& context)
{
    if (context.scopeLocale.has_value())
        return LocaleConfig::resolveLocale(context.scopeLocale);
    if (context.localeProvider != nullptr && context.localeProvider->getLocale().has_value())
        return LocaleConfig::resolveLocale(context.localeProvider->getLocale());

    return LocaleConfig::resolvePreferredLocales(systemPreferredLocales());
}

std::string L10n::translate(const L10nContext& context, std::string_view text)
{
    return std::string(findTranslation(context, text).value_or(text));
}

std::string L10n::translateInContext(const L10nContext& context, std::string_view meaning, std::string_view text)
{
    const auto key = std::string(meaning) + '\x04' + std::string(text);
    // The English map answers every key with the key itself.
    if (const auto found = findTranslation(context, key); found.has_value() && *found != key)
        return std::string(*found);
    return translate(context, text);
}

std::string L10n::translateWithParams(const L10nContext& context, std::string_view text, const L10nParams& params)
{
    auto result = translate(context, text);
    for (const auto& [name, value] : params)
        replaceAll(result, "{" + name + "}", value);
    return result;
}

std::string L10n::timeOfDay(const L10nContext& context, std::int64_t epochMs)
{
    const auto local = localParts(epochMs);
    return timeOfDay(getDeviceLocale(context), local.tm_hour, local.tm_min);
}

std::string L10n::timeOfDay(const Locale& locale, int hour, int minute)
{
    const auto twoDigits = [](int value) { return std::string(value < 10 ? "0" : "") + std::to_string(value); };
    const auto minutes = ":" + twoDigits(minute);
    if (locale.languageCode == "ja")
        return std::to_string(hour) + minutes;
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    if (locale.languageCode == "ko")
        return std::string(hour < 12 ? "오전 " : "오후 ") + std::to_string(twelve) + minutes;
    return std::to_string(twelve) + minutes + (hour < 12 ? " AM" : " PM");
}

std::string L10n::languageName(const Locale& locale)
{
    const auto& code = locale.languageCode;
    if (code == "en")
        return "English";
    if (code == "ko")
        return "한국어";
    if (code == "ja")
        return "日本語";

    return upperAscii(code);
}

async::Task<> L10n::setLocale(const L10nContext& context, const Locale& locale)
{
    const auto resolved = LocaleConfig::resolveLocale(locale);
    if (context.localeProvider == nullptr)
        return async::Task<>::completed();
    return context.localeProvider->setLocale(resolved);
}

namespace
{
// The whole text translated, or a known last ": " suffix with the text before it.
std::optional<std::string> knownCloudMessage(const L10nContext& context, std::string_view text)
{
    if (const auto whole = findTranslation(context, text))
        return std::string(*whole);

    // Only the end can hold a known suffix: a long text is not searched whole.
    const auto& general = L10nTable::general();
    const auto from = text.size() > general.longestKeySize() + 2 ? text.size() - general.longestKeySize() - 2 : 0;
    const auto found = text.substr(from).rfind(": ");
    if (found == std::string_view::npos)
        return std::nullopt;
    const auto colon = from + found;
    const auto suffix = text.substr(colon + 2);
    // Known suffixes are recognised by the Korean map whatever the language,
    // so an English user gets the same cleaned-up text.
    if (! general.find("ko", suffix).has_value())
        return std::nullopt;

    std::string prefix(text.substr(0, colon));
    // Exception names that leak into error texts are dropped.
    if (const auto leaked = pattern("(^|: )(Bad state|FormatException)$").find(prefix))
        prefix.erase(leaked->start, leaked->end - leaked->start);

    if (prefix.empty())
        return L10n::translate(context, suffix);
    return L10n::translate(context, prefix) + ": " + L10n::translate(context, suffix);
}

std::string_view leadingDigits(std::string_view text)
{
    size_t count = 0;
    while (count < text.size() && text[count] >= '0' && text[count] <= '9')
        ++count;
    return text.substr(0, count);
}

// "Publishing mix 2 of 5…", or "Publishing mix 2 of 5: " and a status.
struct PublishingPiece
{
    std::string current;
    std::string total;
    std::optional<std::string_view> status;
};

// For one line of valid UTF-8.
std::optional<PublishingPiece> publishingPiece(std::string_view line)
{
    constexpr std::string_view lead = "Publishing mix ";
    constexpr std::string_view of = " of ";
    if (! line.starts_with(lead))
        return std::nullopt;
    line.remove_prefix(lead.size());
    const auto current = leadingDigits(line);
    if (current.empty() || ! line.substr(current.size()).starts_with(of))
        return std::nullopt;
    line.remove_prefix(current.size() + of.size());
    const auto total = leadingDigits(line);
    if (total.empty())
        return std::nullopt;
    line.remove_prefix(total.size());
    if (line == "…")
        return PublishingPiece { std::string(current), std::string(total), std::nullopt };
    if (line.starts_with(": "))
        return PublishingPiece { std::string(current), std::string(total), line.substr(2) };
    return std::nullopt;
}

// A text and a final " Retry in 5s.".
struct RetryPiece
{
    std::string_view before;
    std::string seconds;
};

// For one line of valid UTF-8.
std::optional<RetryPiece> retryPiece(std::string_view line)
{
    constexpr std::string_view lead = " Retry in ";
    if (! line.ends_with("s."))
        return std::nullopt;
    line.remove_suffix(2);
    size_t digits = 0;
    while (digits < line.size() && line[line.size() - 1 - digits] >= '0' && line[line.size() - 1 - digits] <= '9')
        ++digits;
    const auto seconds = line.substr(line.size() - digits);
    line.remove_suffix(digits);
    if (digits == 0 || ! line.ends_with(lead))
        return std::nullopt;
    return RetryPiece { line.substr(0, line.size() - lead.size()), std::string(seconds) };
}
} // namespace

std::string L10n::cloudProjectMessage(const L10nContext& context, std::string_view text)
{
    // Nested progress prefixes and trailing retry pieces are taken off in a
    // loop, not a call each: the text may carry a server's message, which can
    // repeat them any number of times. Both need one line of valid UTF-8, and
    // what they leave of such a line is one too.
    const bool oneLine = pattern("^.*$").find(text).has_value();

    // What each piece puts around the translation of the text it encloses,
    // outermost first: text before and after, or a template whose every
    // "{status}" takes it.
    struct Enclosing
    {
        std::string before;
        std::string after;
        std::optional<std::string> filledTemplate;
    };
    std::vector<Enclosing> enclosing;
    std::string inner;
    for (;;)
    {
        if (auto known = knownCloudMessage(context, text))
        {
            inner = std::move(*known);
            break;
        }
        if (auto publishing = oneLine ? publishingPiece(text) : std::nullopt)
        {
            if (! publishing->status.has_value())
            {
                inner = translateWithParams(context, "Publishing mix {current} of {total}…",
                                            { { "current", publishing->current }, { "total", publishing->total } });
                break;
            }
            // The status stays a placeholder until its own text is translated.
            constexpr std::string_view status = "{status}";
            auto filled = translateWithParams(context, "Publishing mix {current} of {total}: {status}",
                                              { { "current", publishing->current },
                                                { "total", publishing->total },
                                                { "status", std::string(status) } });
            // A translation holding its placeholder other than once takes
            // the text as filling the template would.
            const auto at = filled.find(status);
            if (at != std::string::npos && filled.find(status, at + status.size()) == std::string::npos)
                enclosing.push_back({ filled.substr(0, at), filled.substr(at + status.size()), std::nullopt });
            else
                enclosing.push_back({ {}, {}, std::move(filled) });
            text = *publishing->status;
            continue;
        }
        if (auto retry = oneLine ? retryPiece(text) : std::nullopt)
        {
            enclosing.push_back({ {}, " " + translateWithParams(context, "Retry in {seconds}s.", { { "seconds", retry->seconds } }),
                                  std::nullopt });
            text = retry->before;
            continue;
        }
        inner = cloudProjectLines(context, text);
        break;
    }

    // From the inside out; text before and after is joined once at the end.
    std::vector<std::string_view> before;
    std::vector<std::string_view> after;
    const auto joined = [&] {
        std::string result;
        for (auto piece = before.rbegin(); piece != before.rend(); ++piece)
            result += *piece;
        result += inner;
        for (const auto piece : after)
            result += piece;
        return result;
    };
    for (auto piece = enclosing.rbegin(); piece != enclosing.rend(); ++piece)
    {
        if (! piece->filledTemplate.has_value())
        {
            before.push_back(piece->before);
            after.push_back(piece->after);
            continue;
        }
        auto value = joined();
        inner = std::move(*piece->filledTemplate);
        replaceAll(inner, "{status}", value);
        before.clear();
        after.clear();
    }
    return joined();
}

std::string L10n::projectRecoveryMessage(const L10nContext& context, std::string_view text)
{
    // Only the last line of a several-line notice is translated, or the
    // rest from the first line on that is a text of its own. A loop, not a
    // call per line: names in a notice come from the project file and may
    // hold any number of line breaks. No pattern below matches a line break.
    std::string kept;
    for (auto lineBreak = text.find('\n'); lineBreak != std::string_view::npos; lineBreak = text.find('\n'))
    {
        if (const auto whole = findTranslation(context, text))
            return kept + std::string(*whole);
        kept += text.substr(0, lineBreak + 1);
        text.remove_prefix(lineBreak + 1);
    }
    return kept + recoveryLineMessage(context, text);
}

namespace
{
std::string recoveryLineMessage(const L10nContext& context, std::string_view text)
{
    if (const auto whole = findTranslation(context, text))
        return std::string(*whole);

    if (const auto row = pattern("^Row (\\d+) FX(?:: (.*)|( Missing Plugin)|( Restored Approximately))$").find(text))
    {
        if (row->hasGroup(2))
            return L10n::translateWithParams(context, "Row {row} FX: {name}", { { "row", row->group(1) }, { "name", row->group(2) } });
        if (row->hasGroup(3))
            return L10n::translateWithParams(context, "Row {row} FX Missing Plugin", { { "row", row->group(1) } });
        return L10n::translateWithParams(context, "Row {row} FX Restored Approximately", { { "row", row->group(1) } });
    }

    if (const auto named = pattern("^(Instrument|Master FX): (.*)$").find(text))
        return L10n::translateWithParams(context, named->group(1) + ": {name}", { { "name", named->group(2) } });

    if (const auto opened = pattern("^Project opened: (.*)\\. See Project Settings for details\\.$").find(text))
        return L10n::translateWithParams(context, "Project opened: {notice}. See Project Settings for details.",
                                   { { "notice", L10n::projectRecoveryMessage(context, opened->group(1)) } });

    if (const auto counted = pattern("^Project opened with (\\d+) loading notices\\. See Project Settings for details\\.$").find(text))
        return L10n::translateWithParams(context, "Project opened with {count} loading notices. See Project Settings for details.",
                                   { { "count", counted->group(1) } });

    if (const auto kept = pattern("^Tramelo kept (\\d+) unavailable clips? in the saved project \\((.*)\\)\\. "
                                  "They will be retried the next time the project opens\\.$").find(text))
    {
        const bool one = kept->group(1) == "1";
        // The parts name their kinds: "2 missing-media, 1 device-capacity, 1 other".
        const auto parts = joinTransformed(kept->group(2), ", ", [&](std::string_view part) {
            const auto counted = pattern("^(\\d+) (missing-media|device-capacity|other)$").find(part);
            if (! counted)
                return std::string(part);
            return L10n::translateWithParams(context, "{count} " + counted->group(2), { { "count", counted->group(1) } });
        });
        return L10n::translateWithParams(context,
                                   one ? "Tramelo kept 1 unavailable clip in the saved project ({parts}). They will be retried the next time the project opens."
                                       : "Tramelo kept {count} unavailable clips in the saved project ({parts}). They will be retried the next time the project opens.",
                                   { { "count", kept->group(1) }, { "parts", parts } });
    }

    if (const auto reopened = pattern("^Tramelo reopened \"(.*)\" but could not reapply its saved plugin state exactly\\.$").find(text))
        return L10n::translateWithParams(context, "Tramelo reopened \"{name}\" but could not reapply its saved plugin state exactly.",
                                   { { "name", reopened->group(1) } });

    return std::string(text);
}
} // namespace

namespace
{
std::string cloudProjectLines(const L10nContext& context, std::string_view text)
{
    if (text.find('\n') != std::string_view::npos)
        return joinTransformed(text, "\n", [&](std::string_view line) { return L10n::cloudProjectMessage(context, line); });

    if (text.find(" · ") != std::string_view::npos)
        return joinTransformed(text, " · ", [&](std::string_view part) { return L10n::translate(context, part); });

    return std::string(text);
}
} // namespace

std::string L10n::accountMessage(const L10nContext& context, std::string_view text)
{
    if (const auto whole = findTranslation(context, text))
        return std::string(*whole);

    struct Template
    {
        const char* expression;
        const char* source;
        const char* name;
    };
    static constexpr Template templates[] = {
        { "^Sign-in failed \\((\\d+)\\)\\. Please try again\\.$", "Sign-in failed ({status}). Please try again.", "status" },
        { "^User bootstrap request failed \\((\\d+)\\)\\.$", "User bootstrap request failed ({status}).", "status" },
        { "^This account uses (.+) sign-in\\. Password login is not available for it yet\\.$",
          "This account uses {provider} sign-in. Password login is not available for it yet.", "provider" },
        { "^User profile field \"(.+)\" is not text\\.$", "User profile field \"{field}\" is not text.", "field" },
        { "^Feedback submission failed \\((\\d+)\\)\\.$", "Feedback submission failed ({status}).", "status" },
        { "^Social sign-in failed \\((\\d+)\\)\\. Please try again\\.$", "Social sign-in failed ({status}). Please try again.", "status" },
    };
    for (const auto& candidate : templates)
        if (const auto match = pattern(candidate.expression).find(text))
            return translateWithParams(context, candidate.source, { { candidate.name, match->group(1) } });

    // A list of refusals, one a line (the password rules a password breaks).
    if (text.find('\n') != std::string_view::npos)
        return joinTransformed(text, "\n", [&](std::string_view line) { return accountMessage(context, line); });

    return std::string(text);
}

} // namespace tramelo

#include "app/ai/assistant_action_utils.h"
#include "app/core/text_units.h"

#include <algorithm>
#include <array>
#include <set>

namespace tramelo::AssistantActionUtils
{
namespace
{
bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || isAsciiDigit(c);
}

std::string lowerTrimmed(std::string_view text)
{
    std::string lowered;
    lowered.reserve(text.size());
    for (const char c : text)
        lowered.push_back(lowerAsciiChar(c));
    const auto first = lowered.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos)
        return {};
    const auto last = lowered.find_last_not_of(" \t\r\n\f\v");
    return lowered.substr(first, last - first + 1);
}

// Runs of anything but a-z and 0-9 become one space; trimmed.
struct NormalisedName
{
    std::string text;
    std::set<std::string> tokens;

    bool hasToken(std::initializer_list<std::string_view> words) const
    {
        return std::any_of(words.begin(), words.end(), [this](std::string_view word) { return tokens.contains(std::string(word)); });
    }

    bool hasPhrase(std::initializer_list<std::string_view> phrases) const
    {
        return std::any_of(phrases.begin(), phrases.end(),
                           [this](std::string_view phrase) { return text.find(phrase) != std::string::npos; });
    }
};

NormalisedName normalisedName(std::string_view raw)
{
    NormalisedName name;
    const auto lowered = lowerTrimmed(raw);
    std::string token;
    for (const char c : lowered)
    {
        if (isNameCharacter(c))
        {
            token.push_back(c);
            continue;
        }
        if (! token.empty())
        {
            name.text += (name.text.empty() ? "" : " ") + token;
            name.tokens.insert(token);
            token.clear();
        }
    }
    if (! token.empty())
    {
        name.text += (name.text.empty() ? "" : " ") + token;
        name.tokens.insert(token);
    }
    return name;
}
} // namespace

std::vector<std::string> sampleRoleHintsFromText(std::string_view text)
{
    const auto name = normalisedName(text);
    std::vector<std::string> roles;
    if (name.text.empty())
        return roles;
    const auto add = [&roles](const char* role) {
        if (std::find(roles.begin(), roles.end(), role) == roles.end())
            roles.emplace_back(role);
    };
    if (name.hasToken({ "kick", "bd" }) || name.hasPhrase({ "bass drum" }))
        add("kick");
    if (name.hasToken({ "snare", "snr" }))
        add("snare");
    if (name.hasToken({ "clap" }))
        add("clap");
    if (name.hasToken({ "rim", "rimshot", "snap" }))
        add("snare");
    if (name.hasToken({ "hat", "hihat", "shaker", "tamb", "tambourine" }) || name.hasPhrase({ "hi hat", "closed hat", "open hat" }))
        add("hat");
    if (name.hasToken({ "cymbal", "crash", "ride" }))
        add("cymbal");
    if (name.hasToken({ "perc", "percussion", "bongo", "conga", "cowbell", "woodblock" }))
        add("perc");
    if (name.hasToken({ "tom" }))
        add("tom");
    if (name.hasToken({ "loop" }))
        add("loop");
    if (name.hasToken({ "fx", "impact", "riser", "sweep", "uplifter", "downlifter", "transition" }))
        add("fx");
    if (name.hasToken({ "vox", "vocal", "chant" }))
        add("vocal");
    const bool kick = std::find(roles.begin(), roles.end(), "kick") != roles.end();
    if (! kick && name.hasToken({ "bass", "sub", "reese", "808" }))
        add("bass");
    if (name.hasToken({ "piano", "keys", "key", "synth", "pluck", "organ", "melody", "chord", "pad", "lead" }))
        add("melodic");
    return roles;
}

std::optional<std::string> primarySampleRoleFromText(std::string_view text)
{
    static constexpr std::array<std::string_view, 12> priority { "kick", "snare", "clap", "hat", "perc", "cymbal",
                                                                 "tom",  "loop",  "fx",   "bass", "vocal", "melodic" };
    const auto hints = sampleRoleHintsFromText(text);
    for (const auto role : priority)
        if (std::find(hints.begin(), hints.end(), role) != hints.end())
            return std::string(role);
    return std::nullopt;
}

std::vector<std::int64_t> tempoHintsFromText(std::string_view text)
{
    // Two or three digits, left to right without overlap; a longer run gives
    // its first three and goes on after them.
    const auto lowered = lowerTrimmed(text);
    std::set<std::int64_t> tempos;
    std::size_t i = 0;
    while (i < lowered.size())
    {
        std::size_t run = 0;
        while (run < 3 && i + run < lowered.size() && isAsciiDigit(lowered[i + run]))
            ++run;
        if (run < 2)
        {
            i += std::max<std::size_t>(run, 1);
            continue;
        }
        const auto number = std::stoll(lowered.substr(i, run));
        if (number >= 60 && number <= 249)
            tempos.insert(number);
        i += run;
    }
    return { tempos.begin(), tempos.end() };
}

} // namespace tramelo::AssistantActionUtils

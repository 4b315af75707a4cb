/*
 * Holds ordered parameter names per built-in effect and resolves looser text to effect ids and
 * parameter names. The lookups run on static tables built on first use; the snapshot table starts
 * as a copy of the exposed one, so a name added there is also saved. An effect without an entry
 * yields a null list, which the filters read as "apply no name filter", not as "keep nothing".
 * Text is resolved in stages, and the first stage that gives an answer ends the search. The tables
 * never change once built, so the calls need no particular order.
 */
#include "app/helpers/effect_chains/effect_parameter_exposure.h"

#include "app/core/text_units.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace tramelo
{
namespace
{
using Names = std::vector<std::string>;

// The order inside each list is the order callers get back, so moving a name reorders the filtered
// results. std::less<> lets a string_view be looked up without building a string first.
const std::map<std::string, Names, std::less<>>& exposureTable()
{
    static const std::map<std::string, Names, std::less<>> table {
        { "Reverb", { "Room Size", "Mix", "Predelay" } },
        { "Compressor", { "Threshold", "Attack", "Release", "Ratio", "Makeup", "Mix" } },
        { "Dynamic Softener",
          { "Mode", "Depth", "Focus", "Attack", "Release", "Cut Limit", "Process Trim", "Mix", "Output", "Delta", "Low Range", "High Range" } },
        { "Transient Shaper", { "Attack", "Pump", "Sustain", "Speed", "Clip" } },
        { "Limiter", { "Threshold", "Release", "Ceiling" } },
        { "Clipper", { "Threshold", "Ceiling" } },
        { "De-Esser", { "Threshold", "Frequency", "Attack", "Release", "Stereo", "Wide Band" } },
        { "Distortion",
          { "Drive", "Volume", "Mix", "Anger", "DC Offset", "HPF Frequency", "LPF Frequency", "Pre Shape", "Shape Tilt", "Distortion Type" } },
        { "EQ Parametric",
          { "HPF Frequency", "HPF Slope", "Band 1 Frequency", "Band 1 Gain", "Band 1 Q", "Band 2 Frequency", "Band 2 Gain", "Band 2 Q",
            "Band 3 Frequency", "Band 3 Gain", "Band 3 Q", "Band 4 Frequency", "Band 4 Gain", "Band 4 Q", "LPF Slope", "LPF Frequency" } },
        { "EQ 3-Band", { "Low Gain", "Mid Gain", "High Gain" } },
        { "Degrade", { "Mode", "Tone", "Depth", "Spread" } },
        { "Delay", { "Delay Time", "Feedback", "Mix" } },
        { "Stereo", { "Width", "Low Bypass", "Mono" } },
        { "Stereo Pro", { "Gain", "Width", "Asymmetry", "Rotation" } },
        { "Volume Shaper", { "Shape", "Rate", "Phase", "Depth", "Smooth", "Swing", "Mix" } },
        { "Time Shaper", { "Pattern", "Rate", "Phase", "Amount", "Smooth", "Swing", "Mix" } },
        { "Gain", { "Volume" } },
        { "Pitch Shift", { "Semitones", "Mix" } },
        { "Pitch Corrector", { "Key", "Scale", "Correction", "Retune Speed", "Mix" } },
        { "Chorus", { "Rate", "Depth", "Centre Delay", "Feedback", "Mix" } },
        { "Vibrato", { "Rate", "Depth", "Centre Delay", "Mix" } },
    };
    return table;
}

// Settings a snapshot keeps after the exposed parameters though the panels do
// not list them: without them a tempo-synced Delay comes back free-running.
const std::map<std::string, Names, std::less<>>& savedTable()
{
    // Built once by the lambda and kept for the life of the program, which is why pointers to its
    // lists can be handed out.
    static const auto table = [] {
        auto saved = exposureTable();
        const std::pair<const char*, Names> kept[] = { { "Delay", { "BPM Sync", "Subdivision" } } };
        for (const auto& [effect, names] : kept)
        {
            // at() throws for an effect the exposure table lacks, so an effect has to be listed
            // there before it can be given extra saved settings.
            auto& list = saved.at(effect);
            list.insert(list.end(), names.begin(), names.end());
        }
        return saved;
    }();
    return table;
}

// Alias to exposed name, per effect.
const std::map<std::string, std::vector<std::pair<std::string, std::string>>, std::less<>>& aliasTable()
{
    // A target has to be written exactly as the exposed name, since it is looked up unnormalised
    // in the exposed set; the alias side is compared by spelling, so its case and separators don't
    // matter.
    static const std::map<std::string, std::vector<std::pair<std::string, std::string>>, std::less<>> aliases {
        { "Distortion", { { "Offset", "DC Offset" }, { "Shape", "Pre Shape" } } },
        { "Chorus", { { "Center Delay", "Centre Delay" } } },
        { "Vibrato", { { "Center Delay", "Centre Delay" } } },
    };
    return aliases;
}

// Empty stands for "no usable name": a description that is no object, lacks the key or holds
// something other than text there. Callers skip such entries.
std::string descriptionName(const Json& description)
{
    if (! description.is_object())
        return {};
    const auto found = description.find("name");
    return found != description.end() && found->is_string() ? trimmed(found->get<std::string>()) : std::string();
}

// Expects text already in lower case; an upper-case letter would count as a separator.
bool isAsciiLowerOrDigit(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
} // namespace

// The pointer leads into the static table, so it stays valid and must not be freed.
const std::vector<std::string>* exposedEffectParameterNames(std::string_view effectName)
{
    const auto& table = exposureTable();
    const auto found = table.find(trimmedView(effectName));
    return found == table.end() ? nullptr : &found->second;
}

bool hasCanonicalExposedEffectParameters(std::string_view effectName)
{
    return exposedEffectParameterNames(effectName) != nullptr;
}

std::vector<Json> exposedEffectParameters(std::string_view effectName, const std::vector<Json>& descriptions)
{
    // The third argument selects the template overload in the header, which takes its list by
    // value; the caller's descriptions are therefore copied, not moved from.
    return exposedEffectParameters(effectName, descriptions, descriptionName);
}

const std::vector<std::string>* savedEffectParameterNames(std::string_view effectName)
{
    const auto& table = savedTable();
    const auto found = table.find(trimmedView(effectName));
    return found == table.end() ? nullptr : &found->second;
}

Json savedEffectParameterValues(std::string_view effectName, const std::vector<Json>& descriptions)
{
    Json values = Json::object();
    for (const auto& description : effectParametersNamed(savedEffectParameterNames(effectName), descriptions, descriptionName))
        if (const auto name = descriptionName(description); ! name.empty())
        {
            // A description without a value still gets its key, with null, so the name is not lost
            // from the result.
            const auto value = description.find("value");
            values[name] = value == description.end() ? Json() : *value;
        }
    return values;
}

Json savedEffectParameterValueMap(std::string_view effectName, const Json& values)
{
    const auto* names = savedEffectParameterNames(effectName);
    if (names == nullptr || ! values.is_object())
        return values;
    Json exposed = Json::object();
    // Walks the table, not the input, so unlisted keys drop out and absent ones are not invented:
    // for Delay, {"Subdivision": 2, "Mix": 0.3, "Other": 1} gives Mix, then Subdivision.
    for (const auto& name : *names)
        if (const auto found = values.find(name); found != values.end())
            exposed[name] = *found;
    return exposed;
}

// Narrower than the exposure table: Stereo, Stereo Pro, Volume Shaper and Time Shaper have
// parameters there but no id here. The order also matters, because pickTrameloEffect settles ties
// in favour of the earlier id.
const std::vector<std::string>& canonicalTrameloBuiltInEffectIds()
{
    static const std::vector<std::string> ids { "Gain",       "EQ 3-Band",     "Compressor", "Dynamic Softener", "Transient Shaper", "Limiter",
                                                "Clipper",    "De-Esser",      "Distortion", "Degrade",          "Delay",            "Reverb",
                                                "EQ Parametric", "Pitch Shift", "Pitch Corrector", "Chorus",     "Vibrato" };
    return ids;
}

namespace
{
// Lower case, every run of other characters than a-z and 0-9 one space, trimmed.
std::string normalizedEffectRequest(std::string_view text)
{
    std::string out;
    bool gap = false;
    for (const char raw : text)
    {
        const auto c = lowerAsciiChar(raw);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        {
            // The space is written only once another kept character follows, so none can lead or
            // trail: " De-Esser! " becomes "de esser".
            if (gap && ! out.empty())
                out.push_back(' ');
            out.push_back(c);
            gap = false;
        }
        else
            gap = true;
    }
    return out;
}

// The keys are matched as substrings of normalised text, so they have to be in that form
// themselves: "de esser" can match, "De-Esser" never could.
struct EffectAlias
{
    std::vector<const char*> keys;
    const char* effect;
};

// Order decides, since the first key found wins. "pitch correct" has to stand before "pitch", and
// "3 band eq" before plain "eq"; otherwise "3-Band EQ" would end as EQ Parametric.
const std::vector<EffectAlias>& effectAliases()
{
    static const std::vector<EffectAlias> aliases {
        { { "gain" }, "Gain" },
        { { "reverb", "verb", "plate", "room", "hall" }, "Reverb" },
        { { "delay", "echo", "slapback" }, "Delay" },
        { { "compressor", "comp" }, "Compressor" },
        { { "dynamic softener", "softener", "soothe", "resonance suppressor", "resonance suppression", "resonance", "harshness" },
          "Dynamic Softener" },
        { { "limiter" }, "Limiter" },
        { { "clipper" }, "Clipper" },
        { { "de esser", "deesser" }, "De-Esser" },
        { { "saturator", "saturation", "distortion", "drive" }, "Distortion" },
        { { "degrade" }, "Degrade" },
        { { "autotune", "auto tune", "pitch correct", "pitch correction", "pitch corrector", "melodyne" }, "Pitch Corrector" },
        { { "pitch" }, "Pitch Shift" },
        { { "chorus" }, "Chorus" },
        { { "vibrato" }, "Vibrato" },
        { { "parametric eq", "eq parametric" }, "EQ Parametric" },
        { { "3 band eq", "eq 3 band" }, "EQ 3-Band" },
        { { "equalizer", "eq" }, "EQ Parametric" },
    };
    return aliases;
}
} // namespace

std::optional<std::string> pickTrameloEffect(std::string_view text)
{
    const auto wanted = normalizedEffectRequest(text);
    if (wanted.empty())
        return std::nullopt;
    for (const auto& alias : effectAliases())
        for (const auto* key : alias.keys)
            if (wanted.find(key) != std::string::npos)
                return std::string(alias.effect);
    // Reached when no alias key occurs in the text. Containment is tried both ways, so the
    // fragment "transient" and the longer "add transient shaper" both give Transient Shaper.
    const auto& names = canonicalTrameloBuiltInEffectIds();
    for (const auto& name : names)
    {
        const auto normalized = normalizedEffectRequest(name);
        if (normalized.find(wanted) != std::string::npos || wanted.find(normalized) != std::string::npos)
            return name;
    }
    // Words that say nothing about which effect is meant; they must not earn a vote.
    static const std::set<std::string, std::less<>> ignored { "plugin", "effect", "track", "row", "add", "remove" };
    std::vector<std::string> tokens;
    for (std::size_t start = 0; start < wanted.size();)
    {
        // After the last word find returns npos; clamping it to the size makes start pass the end
        // and the loop stop.
        const auto end = std::min(wanted.find(' ', start), wanted.size());
        if (auto token = wanted.substr(start, end - start); ! token.empty() && ! ignored.contains(token))
            tokens.push_back(std::move(token));
        start = end + 1;
    }
    std::optional<std::string> best;
    std::size_t bestScore = 0;
    for (const auto& name : names)
    {
        const auto normalized = normalizedEffectRequest(name);
        const auto score = static_cast<std::size_t>(std::count_if(tokens.begin(), tokens.end(), [&](const std::string& token) {
            return normalized.find(token) != std::string::npos;
        }));
        // Strictly greater, so a tie keeps the earlier id and a score of 0 never names an effect.
        // "shaper for transient" contains no full id, but scores 2 for Transient Shaper.
        if (score > bestScore)
        {
            bestScore = score;
            best = name;
        }
    }
    return best;
}

std::optional<std::string> canonicalTrameloBuiltInEffectId(std::string_view text)
{
    const auto wanted = trimmedView(text);
    const auto& ids = canonicalTrameloBuiltInEffectIds();
    if (std::find(ids.begin(), ids.end(), wanted) != ids.end())
        return std::string(wanted);
    const auto lower = lowerAscii(wanted);
    std::optional<std::string> match;
    for (const auto& id : ids)
        if (lowerAscii(id) == lower)
        {
            // A second id differing only by case makes the request ambiguous, and none is better
            // than an arbitrary pick.
            if (match.has_value())
                return std::nullopt;
            match = id;
        }
    return match;
}

// Separators vanish instead of becoming one space, so "Pre Shape", "pre-shape" and "PRE_SHAPE" all
// compare as "preshape". The result is for comparing only; it is not a name the engine lists.
std::string normalizedEffectParameterSpelling(std::string_view text)
{
    std::string spelling;
    for (const auto c : lowerAscii(trimmedView(text)))
        if (c != '_' && c != '-' && c != ' ' && ! (c >= '\t' && c <= '\r'))
            spelling.push_back(c);
    return spelling;
}

std::optional<std::string> canonicalExposedEffectParameterName(std::string_view effectName, std::string_view requested,
                                                               const std::set<std::string>& exposedNames)
{
    // An exact name wins before spelling is considered, so it still resolves when another exposed
    // name shares its spelling.
    if (exposedNames.count(std::string(requested)) > 0)
        return std::string(requested);
    const auto spelling = normalizedEffectParameterSpelling(requested);
    std::optional<std::string> match;
    int matches = 0;
    for (const auto& name : exposedNames)
        if (normalizedEffectParameterSpelling(name) == spelling)
        {
            match = name;
            ++matches;
        }
    // No match and several matches both fall through to the aliases; match then holds just the
    // last one found and must not be used.
    if (matches == 1)
        return match;
    const auto& aliases = aliasTable();
    const auto found = aliases.find(trimmedView(effectName));
    if (found == aliases.end())
        return std::nullopt;
    // A set, so two aliases with the same target count once. For Chorus, "center_delay" matches no
    // exposed spelling but reaches "Centre Delay" through its alias, provided that name is in
    // exposedNames.
    std::set<std::string> targets;
    for (const auto& [alias, target] : found->second)
        if (normalizedEffectParameterSpelling(alias) == spelling && exposedNames.count(target) > 0)
            targets.insert(target);
    return targets.size() == 1 ? std::optional<std::string>(*targets.begin()) : std::nullopt;
}

// Keeps words apart, unlike the parameter spelling: "EQ -- 3 Band" becomes "eq 3 band". A
// character outside a-z and 0-9 after lower-casing, accented letters included, acts as a gap.
std::string normalizeEffectText(std::string_view text)
{
    std::string normalized;
    bool gap = false;
    for (const auto c : lowerCased(text))
    {
        if (isAsciiLowerOrDigit(c))
        {
            if (gap && ! normalized.empty())
                normalized.push_back(' ');
            normalized.push_back(c);
            gap = false;
        }
        else
            gap = true;
    }
    return normalized;
}

} // namespace tramelo

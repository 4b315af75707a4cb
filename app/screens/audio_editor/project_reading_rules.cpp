/*
 * Reads settings from a project document so that odd or missing values still give something
 * usable. Some functions take a pointer to one field, null when it is absent, while others take
 * the whole document and try the current key before older ones. Numbers are clamped or checked
 * against a fixed list, and key and crossfade texts are looked up in tables of lower-case
 * spellings, so input must be trimmed and lowered first. The name, master and group functions
 * apply their own fallbacks to larger parts of the document.
 */
#include "app/screens/audio_editor/project_reading_rules.h"

#include "app/core/json_decode_error.h"
#include "app/core/json_fields.h"
#include "app/core/regex_pattern.h"
#include "app/core/text_units.h"
#include "app/l10n/l10n_table.h"
#include "app/l10n/locale_config.h"
#include "embedding/common/checked_clamp.h"

#include <array>
#include <charconv>
#include <memory>
#include <utility>

namespace tramelo
{

namespace
{

std::optional<std::int64_t> parseIntegerText(std::string_view text)
{
    auto digits = trimmedView(text);
    // std::from_chars takes a minus sign but no plus, so the plus is removed here. " +12 " gives
    // 12; "12.5" and a number too large for 64 bits give none.
    if (! digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::int64_t> integerOf(const Json* value)
{
    if (value == nullptr)
        return std::nullopt;
    if (value->is_number())
        return integerFromNumber(*value);
    if (value->is_string())
        return parseIntegerText(value->get_ref<const std::string&>());
    // Booleans, arrays and objects are not converted, which leaves the choice of a fallback to the
    // caller.
    return std::nullopt;
}

double readProjectTempoBpm(const Json& document, double currentTempoBpm)
{
    const auto tempo = numberField(document, firstPresentKey(document, { "tempoBpm", "bpm" }));
    // The fallback is clamped as well: with no saved tempo and a current one of 0, the result is
    // 20.
    return checkedClamp(tempo.value_or(currentTempoBpm), 20.0, 999.0);
}

std::int64_t normalizeTimeSignatureNumerator(const Json* value, std::int64_t fallback)
{
    // Text is accepted too: "3" gives 3, while 0 becomes 1 and 15 becomes 12.
    return checkedClamp<std::int64_t>(integerOf(value).value_or(fallback), 1, 12);
}

std::int64_t normalizeTimeSignatureDenominator(const Json* value, std::int64_t fallback)
{
    const auto denominator = integerOf(value).value_or(fallback);
    // An unsupported value ends at 4 and not at the fallback: 6 with a fallback of 8 gives 4. The
    // fallback counts only when no integer can be read, and it must itself be in the list.
    return denominator == 2 || denominator == 4 || denominator == 8 || denominator == 16 ? denominator : 4;
}

TimeSignature readTimeSignature(const Json& document)
{
    const auto* nested = presentField(document, "timeSignature");
    const Json empty = Json::object();
    // A named empty object lets the lookups below run unchanged when nothing is nested, and it
    // lives as long as the reference to it.
    const Json& signature = nested != nullptr && nested->is_object() ? *nested : empty;

    const auto* numerator = presentField(signature, "numerator");
    // Each half falls back on its own: a nested numerator of 3 without a denominator, next to a
    // "beatUnit" of 8, gives 3/8.
    if (numerator == nullptr)
        numerator = firstPresent(document, { "timeSignatureNumerator", "beatsPerBar" });
    const auto* denominator = presentField(signature, "denominator");
    if (denominator == nullptr)
        denominator = firstPresent(document, { "timeSignatureDenominator", "beatUnit" });
    return { normalizeTimeSignatureNumerator(numerator), normalizeTimeSignatureDenominator(denominator) };
}

std::optional<std::string> canonicalProjectKeyRoot(std::string_view root)
{
    // Spellings of the same pitch share one result, so "db" and "c#" both give "C#". The left
    // column must stay in lower case, as the input is lowered before the comparison.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 21> roots { {
        { "c", "C" },   { "b#", "C" }, { "c#", "C#" }, { "db", "C#" }, { "d", "D" },   { "d#", "Eb" },
        { "eb", "Eb" }, { "e", "E" },  { "fb", "E" },  { "f", "F" },   { "e#", "F" },  { "f#", "F#" },
        { "gb", "F#" }, { "g", "G" },  { "g#", "Ab" }, { "ab", "Ab" }, { "a", "A" },   { "a#", "Bb" },
        { "bb", "Bb" }, { "b", "B" },  { "cb", "B" },
    } };
    const auto key = lowerAscii(trimmedView(root));
    for (const auto& [spelling, canonical] : roots)
        if (key == spelling)
            return std::string(canonical);
    return std::nullopt;
}

std::string normalizeProjectKey(std::string_view text)
{
    // The written rule ends in \b, which cannot follow a bare "#": "C#" would
    // read as C major. A look-ahead for "no word character" keeps every other
    // reading and gives "C#" its sharp.
    static const RegexPattern keyPattern(R"(\b([a-g])\s*(#|b)?\s*(major|maj|min(?:or)?|m)?(?![A-Za-z0-9_]))");

    auto key = lowerAscii(trimmedView(text));
    if (key.empty())
        return {};
    // The pattern knows only "#" and "b" as accidentals and spaces as separators, so other forms
    // are rewritten first. "C♯-min" becomes "c# min" and ends as "C# minor".
    replaceAll(key, "\xE2\x99\xAF", "#");   // ♯
    replaceAll(key, "\xE2\x99\xAD", "b");   // ♭
    replaceAll(key, "_", " ");
    replaceAll(key, "-", " ");
    if (key == "none" || key == "unknown" || key == "no key")
        return {};

    const auto match = keyPattern.find(key);
    if (! match.has_value())
        return {};
    const auto group = [&match](std::size_t i) { return match->group(i); };
    const auto root = canonicalProjectKeyRoot(group(1) + group(2));
    // The table holds all 21 combinations of a letter from a to g with no accidental, "#" or "b",
    // so this matters only if the pattern or the table changes.
    if (! root.has_value())
        return {};
    const auto quality = trimmed(group(3));
    // A bare "m" is compared whole because "maj" and "major" begin with it too. "am" gives "A
    // minor", and a key without a quality, such as "bb", gives "Bb major".
    const bool minor = quality.starts_with("min") || quality == "m";
    return *root + (minor ? " minor" : " major");
}

std::string normalizeProjectCrossfadeMode(std::string_view text)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> modes { {
        { "none", "off" },         { "off", "off" },          { "cut", "cut" },
        { "fade", "linear" },      { "x", "linear" },         { "linear", "linear" },
        { "linear_crossfade", "linear" }, { "linear-crossfade", "linear" },
        { "eqp", "equal_power" },  { "equal_power", "equal_power" }, { "equal-power", "equal_power" },
        { "equalpower", "equal_power" }, { "crossfade", "equal_power" },
        { "xs", "s_curve" },       { "x_s", "s_curve" },      { "x-s", "s_curve" },
        { "s", "s_curve" },        { "s_curve", "s_curve" },  { "s-curve", "s_curve" },
        { "scurve", "s_curve" },
    } };
    const auto mode = lowerAscii(trimmedView(text));
    for (const auto& [alias, canonical] : modes)
        if (mode == alias)
            return std::string(canonical);
    // Unknown or empty text does not switch crossfades off; only "none" and "off" do.
    return "equal_power";
}

namespace
{

std::int64_t oneOf(const Json* value, std::initializer_list<std::int64_t> allowed, std::int64_t fallback)
{
    // Unlike integerOf, this does not read text: a sample rate saved as the string "48000" gives
    // the fallback.
    if (value == nullptr || ! value->is_number())
        return fallback;
    const auto number = integerFromNumber(*value);
    // There is no rounding to the nearest allowed value: a sample rate of 50000 becomes 44100, and
    // a buffer size of 300 becomes 512.
    for (const auto candidate : allowed)
        if (number == candidate)
            return number;
    return fallback;
}

} // namespace

std::int64_t normalizeDawSampleRate(const Json* value)
{
    return oneOf(value, { 44100, 48000, 88200, 96000 }, 44100);
}

std::int64_t normalizeDawBufferSize(const Json* value)
{
    return oneOf(value, { 64, 128, 256, 512, 1024 }, 512);
}

std::int64_t normalizeMidiInputChannel(const Json& ui)
{
    const auto* value = firstPresent(ui, { "midiInputChannel", "midiInputChannelFilter" });
    if (value == nullptr || ! value->is_number())
        return 0;
    // Numbers outside the range move to its nearest end, so 20 gives 16 and -1 gives 0, the same
    // result as for a missing value.
    return checkedClamp<std::int64_t>(integerFromNumber(*value), 0, 16);
}

bool looksLikeGeneratedUntitledProjectName(std::string_view name)
{
    // A new project takes the name in the language of the moment, and the
    // project may be opened later in another: each language's name counts.
    static const RegexPattern counter(R"(^(?: #\d+)?$)");
    constexpr std::string_view untitled = "Untitled Project";
    const auto text = trimmedView(name);
    for (const auto& locale : LocaleConfig::supportedLocales())
    {
        // A language without a translation falls back to the English text.
        const auto base = L10nTable::lookUp(L10nTable::supplementary(), L10nTable::general(), locale.languageCode, untitled)
                              .value_or(untitled);
        // After the base name, only nothing or a counter may follow: "Untitled Project #3" counts
        // as generated, "Untitled Project 3" and "Untitled Project Mix" do not.
        if (text.starts_with(base) && counter.find(text.substr(base.size())).has_value())
            return true;
    }
    return false;
}

bool projectRequiresNameConfirmation(const Json& document, std::string_view currentProjectName)
{
    // A stored boolean decides alone, whatever the name looks like; a flag of another type is
    // ignored and the name is judged instead.
    if (const auto* confirmed = presentField(document, "nameConfirmed"); confirmed != nullptr && confirmed->is_boolean())
        return ! confirmed->get<bool>();
    const auto* name = presentField(document, "name");
    if (name == nullptr)
        return looksLikeGeneratedUntitledProjectName(currentProjectName);
    // A name that is present but not a string asks for no confirmation.
    return name->is_string() && looksLikeGeneratedUntitledProjectName(name->get_ref<const std::string&>());
}

Json masterStateFromProjectJson(const Json& document)
{
    const auto* master = presentField(document, "master");
    const bool hasMaster = master != nullptr && master->is_object();
    // Works on a copy, so the fallback chain added below never reaches the document.
    Json state = hasMaster ? *master : Json::object();
    if (presentField(state, "effects") != nullptr)
        return state;
    // A master saved without a chain of its own (an older writer) keeps the
    // one stored under the older key rather than opening with none.
    if (const auto* legacy = presentField(document, "masterEffects"); legacy != nullptr && legacy->is_object())
        state["effects"] = *legacy;
    else if (! hasMaster)
        state["effects"] = Json { { "effects", Json::array() } };
    // A saved master with no effects under either key is returned without an "effects" field; the
    // empty chain is filled in only when no master object was saved.
    return state;
}

std::vector<TrackGroup> trackGroupsFromProjectJson(const Json& document)
{
    const auto* list = firstPresent(document, { "trackGroups", "track_groups" });
    std::vector<TrackGroup> groups;
    if (list == nullptr || ! list->is_array())
        return groups;
    for (const auto& entry : *list)
    {
        if (! entry.is_object())
            continue;
        // The try block sits inside the loop so that one undecodable group costs only itself.
        // Other exceptions still leave the function.
        try
        {
            auto group = TrackGroup::fromJson(entry);
            // A group without an id is dropped too. The rest keep their document order, and
            // repeated ids are not merged.
            if (! group.id.empty())
                groups.push_back(std::move(group));
        }
        catch (const JsonDecodeError&)
        {
            // A group that does not decode is dropped; the rows stay.
        }
    }
    return groups;
}

} // namespace tramelo

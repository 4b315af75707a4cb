/*
 * Turns an instrument's id and name into the starting parameters of its voice, then lets a map of
 * named values from the app adjust them. An id is trimmed and lower-cased before it is looked up
 * in a registry built once from a table of presets. An unknown id falls to a keyword search over
 * id and name, and then to the first preset. Map values go through tables that pair a key with a
 * range and a member, so a new numeric parameter usually needs one table line. Ranges apply to
 * values present in the map; absent keys leave the preset's value as it is.
 */
#include "engine_plugin/instruments/instrument_params.h"
#include "embedding/ascii_case.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tramelo_engine
{
using tramelo::embedding::EncodableMap;
using tramelo::embedding::EncodableValue;

namespace
{
// Shared by registry presets and keyword classes, so both get their parameters the same way.
// Whatever a row does not carry, such as decayMs, sustainLevel and the sampler fields, keeps the
// default of InstrumentParams.
InstrumentParams paramsFromRow(const InstrumentPresetRow& row)
{
    InstrumentParams p;
    // The number is cast unchecked, so a row's kind has to be a value InstrumentVoiceKind defines.
    // It is set here because applyPresetRowValues sees only the voice values and cannot reach it.
    p.kind = static_cast<InstrumentVoiceKind>(row.kind);
    applyPresetRowValues(row, p);
    return p;
}

// Values are positional and must follow the member order of InstrumentPresetRow. Ids must be
// written trimmed and in lower case, since lookups use the normalised key and would miss anything
// else. The first row doubles as the last-resort preset, so reordering the table changes what
// unknown instruments sound like. Keep the array size equal to the number of rows: a larger one
// leaves value-initialised rows at the end that the registry would take in too.
constexpr std::array<InstrumentPresetRow, 34> registryRows { {
    { "tramelo.basic_synth", 0, 1, 3200, 18, 180, 0.08, 0.36, 0.002, 0.12, 0.56, 0.08, 0, 0.02, 0.008 },
    { "tramelo.bass_mono", 2, 2, 760, 4, 260, 0.03, 0.31, 0, 0, 0.32, 0.02, 1.25, 0, 0.008 },
    { "tramelo.soft_pad", 3, 3, 2100, 80, 620, 0.02, 0.31, 0.012, 0.28, 0.47, 0.04, 0, 0.03, 0.008 },
    { "tramelo.zorbit_wavetable", 8, 1, 5200, 6, 240, 0.18, 0.33, 0.006, 0.16, 0.72, 0.14, 0, 0.03, 0.008 },
    { "tramelo.velta_harmonic", 3, 3, 1980, 72, 760, 0.03, 0.3, 0, 0.1, 0.34, 0.02, 0, 0.02, 0 },
    { "tramelo.vanilla_poly", 6, 0, 3680, 5, 220, 0.03, 0.36, 0.001, 0.03, 0.58, 0.26, 0, 0.01, 0.008 },
    { "tramelo.duck_synth", 2, 2, 1780, 2, 130, 0.28, 0.35, 0.003, 0.02, 0.78, 0.24, 9, 0.05, 0.008 },
    { "tramelo.kavo_kick", 10, 0, 900, 0, 90, 0.42, 0.42, 0, 0, 0.52, 0.4, 16, 0.14, 0.008 },
    { "tramelo.warm_keys", 6, 1, 1880, 20, 480, 0.06, 0.34, 0.004, 0.07, 0.18, 0.08, 0, 0.02, 0.008 },
    { "tramelo.super_saw", 4, 1, 6200, 4, 180, 0.22, 0.34, 0.01, 0.2, 0.75, 0.11, 0, 0.03, 0.008 },
    { "tramelo.gentle_pluck", 5, 3, 4800, 2, 130, 0.08, 0.33, 0.004, 0.11, 0.68, 0.24, 0, 0.03, 0.008 },
    { "tramelo.sub_bass", 2, 2, 560, 3, 300, 0.015, 0.33, 0, 0, 0.18, 0.01, 0.85, 0, 0.008 },
    { "tramelo.analog_brass", 7, 2, 2140, 32, 340, 0.18, 0.35, 0.007, 0.06, 0.34, 0.12, 0, 0.06, 0.008 },
    { "tramelo.drum_acoustic_easy", 10, 1, 2300, 0, 120, 0.18, 0.41, 0, 0, 0.52, 0.26, 10, 0.15, 0.008 },
    { "tramelo.drum_808_starter", 10, 0, 1100, 0, 190, 0.36, 0.44, 0, 0, 0.6, 0.35, 24, 0.18, 0.008 },
    { "tramelo.drum_lofi", 10, 3, 1700, 1, 150, 0.28, 0.41, 0, 0, 0.45, 0.2, 12, 0.2, 0.008 },
    { "tramelo.drum_house", 10, 1, 2600, 0, 95, 0.24, 0.42, 0, 0, 0.58, 0.28, 14, 0.17, 0.008 },
    { "tramelo.night_bell", 9, 0, 5600, 1, 540, 0.06, 0.3, 0.002, 0.22, 0.76, 0.16, 0, 0.01, 0.008 },
    { "tramelo.fm_keys", 9, 0, 4700, 3, 320, 0.05, 0.31, 0.002, 0.1, 0.78, 0.18, 0, 0.01, 0.008 },
    { "tramelo.vintage_strings", 3, 1, 2400, 32, 640, 0.08, 0.31, 0.015, 0.24, 0.5, 0.07, 0, 0.02, 0.008 },
    { "tramelo.neo_brass", 7, 0, 4320, 8, 210, 0.22, 0.36, 0.014, 0.18, 0.84, 0.18, 0, 0.03, 0.008 },
    { "tramelo.reese_bass", 2, 1, 1300, 4, 200, 0.26, 0.35, 0.015, 0.08, 0.57, 0.16, 5, 0.05, 0.008 },
    { "tramelo.air_pluck", 5, 3, 5200, 1, 210, 0.08, 0.33, 0.008, 0.14, 0.72, 0.2, 0, 0.05, 0.008 },
    { "tramelo.cinematic_pad", 3, 3, 1900, 95, 760, 0.05, 0.3, 0.018, 0.3, 0.44, 0.05, 0, 0.03, 0.008 },
    { "tramelo.velvet_ep", 6, 3, 5400, 3, 520, 0.12, 0.36, 0.022, 0.22, 0.88, 0.32, 0, 0.03, 0.008 },
    { "tramelo.house_organ", 6, 2, 3400, 0, 210, 0.11, 0.33, 0.003, 0.1, 0.62, 0.12, 0, 0.02, 0.008 },
    { "tramelo.glass_pluck", 5, 3, 5600, 1, 170, 0.09, 0.33, 0.007, 0.14, 0.74, 0.24, 0, 0.03, 0.008 },
    { "tramelo.neon_lead", 4, 1, 6400, 3, 210, 0.24, 0.34, 0.012, 0.18, 0.78, 0.13, 0, 0.03, 0.008 },
    { "tramelo.mellow_sub", 2, 2, 420, 6, 420, 0.008, 0.32, 0, 0, 0.1, 0, 0.35, 0, 0.008 },
    { "tramelo.wide_air_pad", 3, 3, 2300, 74, 700, 0.04, 0.3, 0.02, 0.3, 0.5, 0.05, 0, 0.02, 0.008 },
    { "tramelo.horn_stack", 7, 1, 2900, 20, 280, 0.16, 0.33, 0.004, 0.12, 0.58, 0.09, 0, 0.02, 0.008 },
    { "tramelo.drum_trap", 10, 0, 2100, 0, 110, 0.32, 0.42, 0, 0, 0.62, 0.32, 18, 0.2, 0.008 },
    { "tramelo.drum_breakbeat", 10, 2, 2400, 0, 130, 0.26, 0.42, 0, 0, 0.55, 0.25, 12, 0.18, 0.008 },
    { "tramelo.drum_dnb", 10, 2, 2600, 0, 105, 0.33, 0.43, 0, 0, 0.67, 0.34, 20, 0.22, 0.008 },
} };

// Up to three keywords that lead to one preset row. Unused places are nullptr, which the search
// skips, and the row's id is empty because a class is never registered under a name.
struct KeywordClass
{
    std::array<const char*, 3> keywords;
    InstrumentPresetRow row;
};

// First matching class wins; "drum" before "bass" puts a bass drum among the drums.
constexpr std::array<KeywordClass, 9> keywordClasses { {
    { { "drum", "kick", "808" }, { "", 10, 0, 2000, 0, 120, 0.3, 0.42, 0, 0, 0.58, 0.3, 16, 0.2, 0.008 } },
    { { "bass", nullptr, nullptr }, { "", 2, 2, 1200, 6, 220, 0.24, 0.34, 0.004, 0.06, 0.52, 0.16, 6, 0.04, 0.008 } },
    { { "pad", "string", nullptr }, { "", 3, 3, 2200, 80, 620, 0.05, 0.3, 0.012, 0.24, 0.48, 0.06, 0, 0.03, 0.008 } },
    { { "pluck", "bell", nullptr }, { "", 5, 3, 5100, 2, 190, 0.08, 0.33, 0.005, 0.13, 0.74, 0.2, 0, 0.03, 0.008 } },
    { { "brass", "horn", nullptr }, { "", 7, 1, 2800, 18, 290, 0.14, 0.33, 0.004, 0.13, 0.56, 0.08, 0, 0.02, 0.008 } },
    { { "key", "piano", "organ" }, { "", 6, 0, 3300, 10, 280, 0.06, 0.32, 0.004, 0.12, 0.58, 0.12, 0, 0.02, 0.008 } },
    { { "wave", nullptr, nullptr }, { "", 8, 1, 4800, 6, 240, 0.16, 0.33, 0.006, 0.14, 0.68, 0.12, 0, 0.03, 0.008 } },
    { { "harmonic", "fm", nullptr }, { "", 9, 0, 3400, 12, 360, 0.09, 0.32, 0.005, 0.15, 0.62, 0.12, 0, 0.02, 0.008 } },
    { { "lead", "saw", nullptr }, { "", 4, 1, 5600, 4, 200, 0.18, 0.34, 0.008, 0.16, 0.74, 0.1, 0, 0.03, 0.008 } },
} };

// Ids in normalised form that count as drum kits. This is separate from the voice kind:
// tramelo.drum_lofi has the same kind as tramelo.drum_house but is not listed, so a new drum
// preset joins only when it is added here.
constexpr std::array<std::string_view, 10> drumKitIds { {
    "tramelo.drum_808_starter",
    "tramelo.drum_house",
    "tramelo.drum_breakbeat",
    "tramelo.drum_trap",
    "sfz.vsco.tramelo_drum_starter",
    "sfz.vsco.tramelo_dry_drum_kit",
    "sfz.vsco.tramelo_electro_punch_kit",
    "sfz.vsco_2_ce_1_1_0_tramelodrumstarter",
    "sfz.vsco_2_ce_1_1_0_tramelodrydrumkit",
    "sfz.vsco_2_ce_1_1_0_trameloelectropunchkit",
} };

// The key as it appears in the map and the inclusive range its value is clamped to.
struct MapField
{
    const char* key;
    double low;
    double high;
};

// The member pointer is typed to double, so an integer member cannot be listed. That is why
// oscillator is handled on its own in applyVoiceValueMap.
template <typename Record>
struct FieldOf
{
    MapField range;
    double Record::*field;
};

// Points only at members of InstrumentVoiceValues, so the table also serves callers that hold
// voice values without the sampler part. The upper limit of outputGain is the one entry that
// applyVoiceValueMap replaces.
constexpr std::array<FieldOf<InstrumentVoiceValues>, 14> voiceFields { {
    { { "cutoffHz", 200, 16000 }, &InstrumentVoiceValues::cutoffHz },
    { { "attackMs", 0, 1000 }, &InstrumentVoiceValues::attackMs },
    { { "releaseMs", 0, 2400 }, &InstrumentVoiceValues::releaseMs },
    { { "drive", 0, 1 }, &InstrumentVoiceValues::drive },
    { { "outputGain", 0.15, 0.75 }, &InstrumentVoiceValues::outputGain },
    { { "detune", 0, 0.03 }, &InstrumentVoiceValues::detune },
    { { "stereoWidth", 0, 0.45 }, &InstrumentVoiceValues::stereoWidth },
    { { "tone", 0, 1 }, &InstrumentVoiceValues::tone },
    { { "transient", 0, 1 }, &InstrumentVoiceValues::transient },
    { { "pitchDropSemitones", 0, 36 }, &InstrumentVoiceValues::pitchDropSemitones },
    { { "noise", 0, 0.45 }, &InstrumentVoiceValues::noise },
    { { "padDetuneOffset", 0, 0.03 }, &InstrumentVoiceValues::padDetuneOffset },
    { { "decayMs", 0, 2000 }, &InstrumentVoiceValues::decayMs },
    { { "sustainLevel", 0, 1 }, &InstrumentVoiceValues::sustainLevel },
} };

// Switches and modes are doubles too and are clamped but not rounded: 0.4 for reverseSample is
// stored as 0.4. Each range stands alone and takes no account of other fields.
constexpr std::array<FieldOf<InstrumentParams>, 26> samplerFields { {
    { { "sampleStartNorm", 0, 0.98 }, &InstrumentParams::sampleStartNorm },
    { { "sampleEndNorm", 0.02, 1 }, &InstrumentParams::sampleEndNorm },
    { { "reverseSample", 0, 1 }, &InstrumentParams::reverseSample },
    { { "normalizeSample", 0, 1 }, &InstrumentParams::normalizeSample },
    { { "samplePlayMode", 0, 1 }, &InstrumentParams::samplePlayMode },
    { { "rootNote", 0, 127 }, &InstrumentParams::rootNote },
    { { "sampleLowKey", 0, 127 }, &InstrumentParams::sampleLowKey },
    { { "sampleHighKey", 0, 127 }, &InstrumentParams::sampleHighKey },
    { { "sliceMode", 0, 1 }, &InstrumentParams::sliceMode },
    { { "sliceCount", 2, 32 }, &InstrumentParams::sliceCount },
    { { "timeStretchMode", 0, 1 }, &InstrumentParams::timeStretchMode },
    { { "sampleFilterCutoffHz", 80, 20000 }, &InstrumentParams::sampleFilterCutoffHz },
    { { "granularMode", 0, 1 }, &InstrumentParams::granularMode },
    { { "grainAttackMs", 0, 250 }, &InstrumentParams::grainAttackMs },
    { { "grainHoldMs", 2, 500 }, &InstrumentParams::grainHoldMs },
    { { "grainSpacingPct", 1, 400 }, &InstrumentParams::grainSpacingPct },
    { { "waveSpacingPct", -400, 400 }, &InstrumentParams::waveSpacingPct },
    { { "grainPan", -1, 1 }, &InstrumentParams::grainPan },
    { { "grainLfoDepthPct", 0, 100 }, &InstrumentParams::grainLfoDepthPct },
    { { "grainLfoSpeedHz", 0, 20 }, &InstrumentParams::grainLfoSpeedHz },
    { { "grainRandomPct", 0, 100 }, &InstrumentParams::grainRandomPct },
    { { "grainTransientMode", 0, 2 }, &InstrumentParams::grainTransientMode },
    { { "grainTransientHoldMs", 2, 500 }, &InstrumentParams::grainTransientHoldMs },
    { { "grainLoop", 0, 1 }, &InstrumentParams::grainLoop },
    { { "grainPositionHold", 0, 1 }, &InstrumentParams::grainPositionHold },
    { { "grainKeyMode", 0, 3 }, &InstrumentParams::grainKeyMode },
} };

// Walks the whole map and passes over keys that are not strings. The result points into the map,
// so it is valid only while that entry lives.
const EncodableValue* findKey(const EncodableMap& map, std::string_view key)
{
    for (const auto& [name, value] : map)
        if (const auto* text = name.getIf<std::string>(); text != nullptr && *text == key)
            return &value;
    return nullptr;
}
} // namespace

std::string instrumentIdKey(std::string_view id)
{
    const auto first = id.find_first_not_of(" \t\r\n\f\v");
    // Empty or all-blank input ends here with an empty key; going on would call substr with npos,
    // which throws.
    if (first == std::string_view::npos)
        return {};
    // Cannot be npos, since a non-blank character was found above. For " Tramelo.Sub_Bass " first
    // is 1 and last is 16, so 16 characters are kept and become "tramelo.sub_bass".
    const auto last = id.find_last_not_of(" \t\r\n\f\v");
    return tramelo::lowerAscii(id.substr(first, last - first + 1));
}

// Matches substrings and is case-sensitive, so the caller must pass lower-case text. Class order
// decides ties: "fm lead" meets "fm" before "lead" and gets the row of kind 9. The returned
// pointer is into a static table and stays valid; nullptr means no class matched.
const InstrumentPresetRow* instrumentKeywordClass(std::string_view text)
{
    for (const auto& keywordClass : keywordClasses)
        for (const char* keyword : keywordClass.keywords)
            if (keyword != nullptr && text.find(keyword) != std::string_view::npos)
                return &keywordClass.row;
    return nullptr;
}

// Stores the id exactly as given. It has to be in the form instrumentIdKey produces, or
// instrumentParamsFor will not find the entry.
std::pair<std::string, InstrumentParams> makeInstrumentRegistryEntry(std::string id, const InstrumentParams& params)
{
    return { std::move(id), params };
}

const InstrumentRegistry& builtInInstrumentRegistry()
{
    // A function-local static: built once, safe against concurrent first calls.
    static const InstrumentRegistry registry = [] {
        InstrumentRegistry table;
        for (const auto& row : registryRows)
            table.insert(makeInstrumentRegistryEntry(row.id, paramsFromRow(row)));
        return table;
    }();
    return registry;
}

// Returns a copy, so callers can apply a param map without touching the shared registry.
InstrumentParams instrumentParamsFor(std::string_view instrumentId, std::string_view instrumentName)
{
    const auto key = instrumentIdKey(instrumentId);
    const auto& registry = builtInInstrumentRegistry();
    if (const auto found = registry.find(key); found != registry.end())
        return found->second;

    // The space keeps a keyword from forming across the join: id "x.sa" with name "Warm" would
    // otherwise read "x.sawarm" and match "saw".
    if (const auto* row = instrumentKeywordClass(key + " " + tramelo::lowerAscii(instrumentName)))
        return paramsFromRow(*row);
    // Reached when neither id nor name gives a hint, including when both are empty.
    return paramsFromRow(registryRows[0]);
}

// Tells of presence only: a key holding text counts as present, although readNumericParam would
// return the fallback for it.
bool hasParamKey(const EncodableMap& map, std::string_view key)
{
    return findKey(map, key) != nullptr;
}

// Accepts booleans as 1 or 0, both integer widths and doubles; any other type leaves the fallback
// in place. Infinity gives the fallback as well, rather than the end of a range. The fallback
// itself is returned unchecked.
double readNumericParam(const EncodableMap& map, std::string_view key, double fallback)
{
    const auto* value = findKey(map, key);
    if (value == nullptr)
        return fallback;
    double number = fallback;
    if (const auto* b = value->getIf<bool>())
        number = *b ? 1.0 : 0.0;
    else if (const auto* i = value->getIf<std::int32_t>())
        number = *i;
    else if (const auto* l = value->getIf<std::int64_t>())
        number = static_cast<double>(*l);
    else if (const auto* d = value->getIf<double>())
        number = *d;
    // A NaN would pass every clamp into the voices: it counts as absent.
    return std::isfinite(number) ? number : fallback;
}

// Changes only the values whose keys are in the map. The current value is the fallback, so a
// present but unusable entry keeps it, apart from the clamp.
void applyVoiceValueMap(InstrumentVoiceValues& values, const EncodableMap& map, double outputGainHigh)
{
    if (findKey(map, "oscillator") != nullptr)
    {
        const double value = std::round(readNumericParam(map, "oscillator", values.oscillator));
        // Clamped while still a double, because converting one outside the int32 range is
        // undefined. An input of 2.5 rounds to 3, and 7.2 becomes 7 and then 3.
        values.oscillator = static_cast<std::int32_t>(std::clamp(value, 0.0, 3.0));
    }
    for (const auto& [range, field] : voiceFields)
    {
        if (findKey(map, range.key) == nullptr)
            continue;
        // The caller's ceiling replaces the table's 0.75 for this one field, so the same table
        // serves sampled and other kinds.
        const double high = field == &InstrumentVoiceValues::outputGain ? outputGainHigh : range.high;
        // An attackMs of 5000 is stored as 1000, and a cutoffHz of 20 as 200.
        values.*field = std::clamp(readNumericParam(map, range.key, values.*field), range.low, high);
    }
}

// Copies without clamping, so rows must hold sensible values themselves. Kind, decayMs and
// sustainLevel are left untouched; a new row value has to be added here to reach the voice.
void applyPresetRowValues(const InstrumentPresetRow& row, InstrumentVoiceValues& p)
{
    p.oscillator = row.oscillator;
    p.cutoffHz = row.cutoffHz;
    p.attackMs = row.attackMs;
    p.releaseMs = row.releaseMs;
    p.drive = row.drive;
    p.outputGain = row.outputGain;
    p.detune = row.detune;
    p.stereoWidth = row.stereoWidth;
    p.tone = row.tone;
    p.transient = row.transient;
    p.pitchDropSemitones = row.pitchDropSemitones;
    p.noise = row.noise;
    p.padDetuneOffset = row.padDetuneOffset;
}

// Kind must already be set, since it picks the gain ceiling: an outputGain of 1.5 stays 1.5 for a
// sampled instrument and becomes 0.75 for the others. The map itself never changes kind.
void InstrumentParams::applyParamMap(const EncodableMap& map)
{
    // A sampled instrument may be set louder than a synthesised one.
    applyVoiceValueMap(*this, map, kind == InstrumentVoiceKind::sampled ? 2.0 : 0.75);
    for (const auto& [range, field] : samplerFields)
        if (findKey(map, range.key) != nullptr)
            this->*field = std::clamp(readNumericParam(map, range.key, this->*field), range.low, range.high);
}

bool isDrumKitInstrument(std::string_view instrumentId)
{
    const auto key = instrumentIdKey(instrumentId);
    if (std::find(drumKitIds.begin(), drumKitIds.end(), key) != drumKitIds.end())
        return true;
    // Looks anywhere in the key, so an id with a folder path ahead of one of these file names also
    // counts. The names are in lower case because the key is.
    return key.find("tramelodrumstarter.sfz") != std::string::npos || key.find("tramelodrydrumkit.sfz") != std::string::npos;
}

} // namespace tramelo_engine

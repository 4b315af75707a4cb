/*
 * Pins down how an instrument's parameters are found and then overridden. Lookup tries the
 * built-in registry by id and falls back to keywords in the id or name; a parameter map is then
 * laid over the result, each value clamped to its range. The remaining tests cover reading single
 * numbers from such a map and telling drum kit ids from other drum ids. The expected numbers
 * repeat the table and defaults by value, so a change of sound there has to be made here as well.
 */
#include "engine_plugin/instruments/instrument_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tramelo_engine
{
namespace
{
using tramelo::embedding::EncodableMap;
using tramelo::embedding::EncodableValue;

TEST(InstrumentRegistry, HoldsTheThirtyFourRowsWithTheirValues)
{
    const auto& registry = builtInInstrumentRegistry();
    ASSERT_EQ(registry.size(), 34u);

    const auto& pad = registry.at("tramelo.velta_harmonic");
    EXPECT_EQ(pad.kind, InstrumentVoiceKind::pad);
    EXPECT_EQ(pad.padDetuneOffset, 0.0);
    EXPECT_EQ(pad.releaseMs, 760.0);
    const auto& kick = registry.at("tramelo.kavo_kick");
    EXPECT_EQ(kick.kind, InstrumentVoiceKind::drum);
    EXPECT_EQ(kick.pitchDropSemitones, 16.0);
    EXPECT_EQ(kick.noise, 0.14);
    // Fields outside the table keep their defaults.
    EXPECT_EQ(kick.decayMs, 120.0);
    EXPECT_EQ(kick.sustainLevel, 0.86);
    EXPECT_EQ(kick.grainHoldMs, 42.0);
    for (const auto& [id, params] : registry)
    {
        // Sampled instruments are not part of this table; its ids all start with "tramelo.", which
        // rfind with position 0 tests as a prefix.
        EXPECT_NE(params.kind, InstrumentVoiceKind::sampled) << id;
        EXPECT_EQ(id.rfind("tramelo.", 0), 0u) << id;
    }
}

TEST(InstrumentRegistry, ResolvesIdsThenKeywordClasses)
{
    struct Case
    {
        const char* id;
        const char* name;
        InstrumentVoiceKind kind;
        double cutoffHz;
    };
    // The first row shows that an id matches whatever its case and surrounding spaces. The others
    // miss the registry and are classed by keyword, where the order of the rules decides if
    // several match. With no match at all, the basic synth is the answer.
    const Case cases[] = {
        { "  TRAMELO.BASS_MONO ", "", InstrumentVoiceKind::bass, 760 },
        { "user.thing", "Deep Bass Drum", InstrumentVoiceKind::drum, 2000 }, // drum comes before bass
        { "user.thing", "Keys", InstrumentVoiceKind::keys, 3300 },
        { "user.monkey", "", InstrumentVoiceKind::keys, 3300 },              // substring "key"
        { "my.fm", "", InstrumentVoiceKind::harmonic, 3400 },
        { "x", "Big 808", InstrumentVoiceKind::drum, 2000 },
        { "x", "String Section", InstrumentVoiceKind::pad, 2200 },
        { "x", "Saw Lead", InstrumentVoiceKind::lead, 5600 },
        { "", "", InstrumentVoiceKind::basicSynth, 3200 },
    };
    for (const auto& c : cases)
    {
        const auto params = instrumentParamsFor(c.id, c.name);
        EXPECT_EQ(params.kind, c.kind) << c.id << " / " << c.name;
        EXPECT_EQ(params.cutoffHz, c.cutoffHz) << c.id << " / " << c.name;
    }
    EXPECT_EQ(instrumentParamsFor("", "").detune, 0.002);
}

TEST(InstrumentParamMap, ClampsEachKeyAndIgnoresOtherKinds)
{
    struct Case
    {
        const char* key;
        EncodableValue value;
        bool sampled;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // An expected value is either the clamped input or, where the input is unusable, the field's
    // default: oscillator 2.5 rounds to 3 and -1 clamps to 0, while the text "2" leaves the
    // default 1. The upper limit of outputGain depends on the kind: 1.5 becomes 0.75 for a synth
    // but stays 1.5 for a sampled instrument.
    const Case cases[] = {
        { "oscillator", EncodableValue(2.5), false, 3 },
        { "oscillator", EncodableValue(-1), false, 0 },
        { "oscillator", EncodableValue("2"), false, 1 },
        { "outputGain", EncodableValue(1.5), false, 0.75 },
        { "outputGain", EncodableValue(1.5), true, 1.5 },
        { "attackMs", EncodableValue("fast"), false, 18 },
        { "sliceCount", EncodableValue(1), false, 2 },
        { "waveSpacingPct", EncodableValue(-500), false, -400 },
        { "cutoffHz", EncodableValue(50), false, 200 },
        { "reverseSample", EncodableValue(true), false, 1 },
        { "decayMs", EncodableValue(std::int64_t { 5000 }), false, 2000 },
        { "grainKeyMode", EncodableValue(9), false, 3 },
        // Non-finite values count as absent.
        { "cutoffHz", EncodableValue(nan), false, 3200 },
        { "releaseMs", EncodableValue(inf), false, 180 },
        { "oscillator", EncodableValue(nan), false, 1 },
    };
    for (const auto& c : cases)
    {
        // Fresh parameters for each case, so that an untouched field shows its default and not the
        // previous case's value.
        InstrumentParams params;
        // The kind has to be set before the map is applied, because the limit of outputGain
        // depends on it.
        if (c.sampled)
            params.kind = InstrumentVoiceKind::sampled;
        params.applyParamMap(EncodableMap { { EncodableValue(c.key), c.value } });
        const std::string key = c.key;
        // A key without a branch below is compared as 0, so a new key in the cases needs a branch
        // here too.
        double actual = 0.0;
        if (key == "oscillator")
            actual = params.oscillator;
        else if (key == "outputGain")
            actual = params.outputGain;
        else if (key == "attackMs")
            actual = params.attackMs;
        else if (key == "sliceCount")
            actual = params.sliceCount;
        else if (key == "waveSpacingPct")
            actual = params.waveSpacingPct;
        else if (key == "cutoffHz")
            actual = params.cutoffHz;
        else if (key == "reverseSample")
            actual = params.reverseSample;
        else if (key == "decayMs")
            actual = params.decayMs;
        else if (key == "releaseMs")
            actual = params.releaseMs;
        else if (key == "grainKeyMode")
            actual = params.grainKeyMode;
        EXPECT_EQ(actual, c.expected) << c.key;
    }
}

TEST(InstrumentParamMap, ReadNumericParamTakesNumbersAndBooleansOnly)
{
    // The fallback 5 differs from every stored value, so a result of 5 can only mean that the
    // entry was refused or absent. Both integer widths are read, and false reads as 0 rather than
    // as absent; text and an empty value give the fallback.
    const EncodableMap map {
        { EncodableValue("b"), EncodableValue(false) },    { EncodableValue("i"), EncodableValue(7) },
        { EncodableValue("l"), EncodableValue(std::int64_t { 9 }) }, { EncodableValue("t"), EncodableValue("3") },
        { EncodableValue("v"), EncodableValue() },
    };
    EXPECT_EQ(readNumericParam(map, "b", 5), 0.0);
    EXPECT_EQ(readNumericParam(map, "i", 5), 7.0);
    EXPECT_EQ(readNumericParam(map, "l", 5), 9.0);
    EXPECT_EQ(readNumericParam(map, "t", 5), 5.0);
    EXPECT_EQ(readNumericParam(map, "v", 5), 5.0);
    EXPECT_EQ(readNumericParam(map, "missing", 5), 5.0);
}

TEST(InstrumentRegistry, DrumKitIds)
{
    struct Case
    {
        const char* id;
        bool drum;
    };
    // The word "drum" in an id is not enough: drum_lofi and drum_dnb are no kits. Asset paths are
    // recognised by the kit's file name, in either case and in any of these folders.
    const Case cases[] = {
        { "sfz.vsco.tramelo_dry_drum_kit", true },
        { "  SFZ.VSCO.TRAMELO_DRY_DRUM_KIT", true },
        { "tramelo.drum_808_starter", true },
        { "sfz_asset:assets/instruments/x/TrameloDrumStarter.sfz", true },
        { "sfz_asset:kits/tramelodrydrumkit.sfz", true },
        { "tramelo.drum_lofi", false },
        { "tramelo.drum_dnb", false },
        { "tramelo.basic_synth", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isDrumKitInstrument(c.id), c.drum) << c.id;
}

} // namespace
} // namespace tramelo_engine

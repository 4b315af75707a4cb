/*
 * Tests the instrument code of the render, from parameters to single samples. Parameters are
 * resolved from an id and a name, then overridden from a map; a processor created for a category
 * takes them in init, together with the sample rate, and render then yields one sample per call.
 * The voice state is passed in by the caller and carries the seed, so equal seeds and arguments
 * let two runs be compared sample by sample.
 */
#include "engine_plugin/instruments/instrument_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tramelo::instruments
{
namespace
{
using tramelo::embedding::EncodableMap;
using tramelo::embedding::EncodableValue;

TEST(InstrumentProcessorParams, ResolvesPresetsThenKeywordRules)
{
    struct Case
    {
        const char* id;
        const char* name;
        std::int32_t category;
        double cutoffHz;
    };
    // A preset id wins over keywords, and is matched without regard to case or surrounding spaces.
    // Among keywords drum is tried before bass, so "Sub Bass Drum" is a drum.
    const Case cases[] = {
        { "  TRAMELO.Kavo_Kick  ", "", Drum, 900 },
        { "tramelo.warm_keys", "", Keys, 3000 }, // the render's own table, not the live registry
        { "user.x", "Warm Piano", Keys, 3300 },
        { "user.x", "Sub Bass Drum", Drum, 2000 },
        { "user.x", "Nothing Here", BasicSynth, 3200 },
    };
    for (const auto& c : cases)
    {
        const auto params = resolveInstrumentParams(c.id, c.name);
        EXPECT_EQ(params.category, c.category) << c.id << " / " << c.name;
        EXPECT_EQ(params.cutoffHz, c.cutoffHz) << c.id << " / " << c.name;
    }
    EXPECT_EQ(resolveInstrumentParams("tramelo.velta_harmonic", "").padDetuneOffset, 0.0);
    EXPECT_EQ(resolveInstrumentParams("user.x", "").detune, 0.002);
}

TEST(InstrumentProcessorParams, MapOverridesAreClamped)
{
    struct Case
    {
        const char* key;
        EncodableValue value;
        double expected;
    };
    // Numbers are rounded or clamped into range, so oscillator 7 becomes 3, and true counts as 1.
    // Text, NaN and an unknown name leave the default, which is 0.55 for tone.
    const Case cases[] = {
        { "oscillator", EncodableValue(2.5), 3 },   { "oscillator", EncodableValue(-1), 0 },
        { "oscillator", EncodableValue(7), 3 },     { "outputGain", EncodableValue(1.0), 0.75 },
        { "cutoffHz", EncodableValue(50), 200 },    { "pitchDropSemitones", EncodableValue(48), 36 },
        { "tone", EncodableValue(true), 1 },        { "tone", EncodableValue("0.2"), 0.55 },
        { "Tone", EncodableValue(0.2), 0.55 },      // names are case-sensitive
        { "tone", EncodableValue(std::numeric_limits<double>::quiet_NaN()), 0.55 },
    };
    for (const auto& c : cases)
    {
        InstrumentProcessorParams params;
        applyInstrumentParamMap(params, EncodableMap { { EncodableValue(c.key), c.value } });
        const std::string key = c.key;
        // Any key not named here is read as tone, so a new key in the cases needs its own branch.
        const double actual = key == "oscillator" ? params.oscillator
                            : key == "outputGain" ? params.outputGain
                            : key == "cutoffHz"   ? params.cutoffHz
                            : key == "pitchDropSemitones" ? params.pitchDropSemitones
                                                          : params.tone;
        EXPECT_EQ(actual, c.expected) << c.key;
    }
    InstrumentProcessorParams params;
    // The category is not open to the map: the entry is ignored and the default stays.
    applyInstrumentParamMap(params, EncodableMap { { EncodableValue("category"), EncodableValue(9) } });
    EXPECT_EQ(params.category, BasicSynth);
}

TEST(InstrumentProcessor, InitKeepsAtLeast8000HzAndUnknownCategoriesAreBasic)
{
    auto processor = createInstrumentProcessor(12);
    processor->init({}, 4000.0);
    EXPECT_EQ(processor->getSampleRate(), 8000.0);
    // NaN is tested apart from a low rate because every ordering comparison with it is false, so a
    // clamp can let it through depending on how it is written.
    processor->init({}, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(processor->getSampleRate(), 8000.0);

    // Category 12 renders exactly what BasicSynth renders.
    auto basic = createInstrumentProcessor(BasicSynth);
    basic->init({}, 48000.0);
    // Initialised again, since the NaN case left this processor at 8000 Hz and equal samples need
    // equal rates.
    processor->init({}, 48000.0);
    // Each processor gets a voice of its own with the same seed, so that neither run can disturb
    // the state of the other.
    InstrumentVoiceState a, b;
    a.seed = b.seed = 11;
    const InstrumentRenderNote note;
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(processor->render(a, note, i, 64, 440.0, i / 63.0, 1.0), basic->render(b, note, i, 64, 440.0, i / 63.0, 1.0));
}

TEST(InstrumentProcessor, PrimitivesFollowTheirDefinitions)
{
    EXPECT_NEAR(oscillatorShape(0, 0.25), 1.0, 1e-12);
    // Phases count in cycles and only the fraction matters: 1.75 is taken as 0.75, and 2 × 0.75 -
    // 1 gives 0.5.
    EXPECT_NEAR(oscillatorShape(1, 1.75), 0.5, 1e-12);
    EXPECT_EQ(oscillatorShape(2, 0.49), 1.0);
    EXPECT_EQ(oscillatorShape(2, 0.5), -1.0);
    EXPECT_NEAR(oscillatorShape(3, 0.25), 0.0, 1e-12);
    EXPECT_NEAR(oscillatorShape(9, 0.5), 1.0, 1e-12);
    for (int i = 0; i < 1000; ++i)
    {
        // The noise has to depend on its arguments alone, so that a repeated render is identical.
        // The range includes -1 but not 1, and the last argument selects a different sequence.
        const double n = processorNoise(1234, i, -1403630843);
        ASSERT_GE(n, -1.0);
        ASSERT_LT(n, 1.0);
        ASSERT_EQ(n, processorNoise(1234, i, -1403630843));
    }
    EXPECT_NE(processorNoise(1234, 5, 1), processorNoise(1234, 5, 2));
}

TEST(InstrumentProcessor, ClapFadesAfterItsBursts)
{
    auto drum = createInstrumentProcessor(Drum);
    InstrumentProcessorParams params;
    params.category = Drum;
    drum->init(params, 48000.0);
    // The clap of kit 0 has faded at p = 0.5 but for its tail: far quieter
    // than at its first burst.
    InstrumentVoiceState voice;
    voice.seed = 5;
    InstrumentRenderNote clap;
    // Key 39 is the hand clap in General MIDI.
    clap.pitch = 39;
    double early = 0.0, late = 0.0;
    for (int i = 0; i < 400; ++i)
    {
        // The position in the note is held at 0.068, and at 0.5 below, while i moves on: the peak
        // of 400 samples then measures the level at that position rather than one chance noise
        // value.
        early = std::max(early, std::abs(static_cast<double>(drum->render(voice, clap, i, 1000, 100.0, 0.068, 1.0))));
        late = std::max(late, std::abs(static_cast<double>(drum->render(voice, clap, i, 1000, 100.0, 0.5, 1.0))));
    }
    // A silent drum fails as well, since 0 is not greater than 10 × 0.
    EXPECT_GT(early, 10.0 * late);
}

} // namespace
} // namespace tramelo::instruments

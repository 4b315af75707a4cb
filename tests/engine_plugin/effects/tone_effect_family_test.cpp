/*
 * Feeds known signals through built-in tone effects and compares the output, or the waveform ring
 * an effect keeps, with values worked out beforehand. The ring test takes one processor per owner
 * through a fixed sequence, so its later checks depend on the samples the earlier steps wrote. The
 * channel test looks at a third channel and at a mono block. The bypass test sets up two instances
 * of an effect alike and hands both, with one signal function, to a shared helper, so any
 * difference between the instances other than the bypass would spoil the comparison.
 */
#include "engine_plugin/effects/degrade_audio_processor.h"
#include "engine_plugin/effects/effect_processor_factory.h"
#include "engine_plugin/effects/eq3_audio_processor.h"
#include "engine_plugin/effects/eq_audio_processor.h"

#include "tests/engine_plugin/effects/effect_signal_test_support.h"

namespace tramelo_engine::testing
{
namespace
{
// The three ring owners, each set to pass its input so that the ring shows
// the input again.
struct RingOwner
{
    const char* name;
    // The most entries a read returns: a request for 5000 comes back with this many.
    int ringSize;
    // Run after prepareToPlay and before the first block. The second prepareToPlay in the test
    // does not run it again, so the settings have to outlast a prepare.
    std::function<void(BuiltInEffectProcessor&)> makeTransparent;
    // Chooses what the ring must hold after reset(): zeros when true, the same entries as before
    // the reset when false.
    bool resetClearsRing;
};

const std::vector<RingOwner>& ringOwners()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid
    // while a test loops over it.
    static const std::vector<RingOwner> owners {
        { "EQ Parametric", 4096,
          [](BuiltInEffectProcessor& eq) {
              // With both of these filters bypassed, the other parameters can stay at their
              // defaults and the ramp still comes through within the 1e-5 tolerance. The 3-band EQ
              // needs no setting at all for that.
              setEffectParameter(eq, "hpfBypass", 1.0f);
              setEffectParameter(eq, "lpfBypass", 1.0f);
          },
          false },
        { "EQ 3-Band", 2048, [](BuiltInEffectProcessor&) {}, false },
        { "Degrade", 4096, [](BuiltInEffectProcessor& degrade) { setEffectParameter(degrade, "depth", 0.0f); }, true },
    };
    return owners;
}

struct MadeRingOwner
{
    // Owns the effect. The two raw pointers below are views of this same object and die with it;
    // moving the struct leaves them valid, because the object itself stays where it is.
    std::unique_ptr<juce::AudioProcessor> processor;
    BuiltInEffectProcessor* effect = nullptr;
    // Null when the effect does not implement the ring interface, which the test asserts against
    // before it reads.
    RecentWaveformSource* ring = nullptr;
};

// Returns the effect unprepared, so that a test can read the ring before the first prepareToPlay.
MadeRingOwner makeRingOwner(const RingOwner& owner)
{
    initialiseJuceForProcess();
    MadeRingOwner made;
    made.processor = createBuiltInEffect(owner.name);
    made.effect = dynamic_cast<BuiltInEffectProcessor*>(made.processor.get());
    made.ring = dynamic_cast<RecentWaveformSource*>(made.processor.get());
    return made;
}

// Dividing by 128 keeps the values exact in float and below 1 for the counts used here: entry 99
// is 0.7734375. Ramps join without a seam, so 60 values from 0 followed by 40 from 60 equal 100
// values from 0.
std::vector<float> rampValues(int from, int count)
{
    std::vector<float> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        values[static_cast<size_t>(i)] = static_cast<float>(from + i) / 128.0f;
    return values;
}

// The tolerance is far below the ramp's step of 1/128, about 0.0078, so a ring shifted by a single
// entry fails. The sizes are compared first because the loop indexes both vectors. A failed ASSERT
// leaves only this helper; the calling test goes on.
void expectValuesNear(const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR(actual[i], expected[i], 1.0e-5f) << "entry " << i;
}

TEST(ToneEffectRings, CopyRulesOnEachOwner)
{
    for (const auto& owner : ringOwners())
    {
        SCOPED_TRACE(owner.name);
        auto made = makeRingOwner(owner);
        ASSERT_NE(made.ring, nullptr);
        // Read before any prepareToPlay, at the full ring size, so the storage must exist and be
        // zeroed from construction.
        EXPECT_EQ(made.ring->getRecentWaveform(owner.ringSize), std::vector<float>(static_cast<size_t>(owner.ringSize), 0.0f))
            << "a fresh ring reads zeros";

        made.processor->setPlayConfigDetails(2, 2, 48000.0, 512);
        made.processor->prepareToPlay(48000.0, 512);
        owner.makeTransparent(*made.effect);
        // Gives the ring something to lose: without these 700 samples the check after the second
        // prepare would pass on a ring that was never written.
        const auto earlier = sineSignal(300.0, 48000.0, 700);
        processInBlocks(*made.processor, { earlier, earlier });
        made.processor->prepareToPlay(48000.0, 512);
        EXPECT_EQ(made.ring->getRecentWaveform(64), std::vector<float>(64, 0.0f)) << "prepare empties the ring";

        // Two blocks of unequal length show that appending continues where the last block ended.
        // The latest 16 of the 100 values are 84 to 99.
        const auto first = rampValues(0, 60);
        const auto second = rampValues(60, 40);
        processInBlocks(*made.processor, { first, first });
        processInBlocks(*made.processor, { second, second });
        expectValuesNear(made.ring->getRecentWaveform(16), rampValues(84, 16));
        // Only 100 samples have been written since the prepare, so a read of 200 begins with 100
        // zeros and ends with the ramp, oldest entry first.
        auto expected = std::vector<float>(100, 0.0f);
        const auto written = rampValues(0, 100);
        expected.insert(expected.end(), written.begin(), written.end());
        expectValuesNear(made.ring->getRecentWaveform(200), expected);
        // Requests are limited rather than refused: 10 is raised to 16, and 5000 is lowered to the
        // ring size.
        EXPECT_EQ(made.ring->getRecentWaveform(10).size(), 16u);
        EXPECT_EQ(made.ring->getRecentWaveform(5000).size(), static_cast<size_t>(owner.ringSize));

        // Opposite channels tell a mean from a single channel: storing only the left would give 1,
        // only the right -1.
        processInBlocks(*made.processor, { std::vector<float>(8, 1.0f), std::vector<float>(8, -1.0f) });
        EXPECT_NEAR(made.ring->getRecentWaveform(16).back(), 0.0f, 1.0e-6f) << "the mean of left and right";

        // These 64 entries are the ramp from 44 to 99 and the 8 zeros of the block above. Had the
        // 32 silent bypassed samples been appended, only 76 to 99 of the ramp would remain, so the
        // comparison notices even silence.
        const auto beforeBypass = made.ring->getRecentWaveform(64);
        juce::AudioBuffer<float> bypassed(2, 32);
        bypassed.clear();
        juce::MidiBuffer midi;
        made.processor->processBlockBypassed(bypassed, midi);
        EXPECT_EQ(made.ring->getRecentWaveform(64), beforeBypass) << "a bypassed block appends nothing";

        // The bypassed block left the ring alone, so beforeBypass still describes its contents
        // here.
        made.processor->reset();
        if (owner.resetClearsRing)
            EXPECT_EQ(made.ring->getRecentWaveform(64), std::vector<float>(64, 0.0f));
        else
            EXPECT_EQ(made.ring->getRecentWaveform(64), beforeBypass) << "the equalisers keep their ring on reset";
    }
}

// A prepared effect of the family with settings that change every channel they touch.
std::unique_ptr<juce::AudioProcessor> audibleToneEffect(const char* name, int channels)
{
    initialiseJuceForProcess();
    auto effect = createBuiltInEffect(name);
    effect->setPlayConfigDetails(channels, channels, 48000.0, 512);
    effect->prepareToPlay(48000.0, 512);
    // The cast to a reference throws when the effect is of another type, so a wrong type cannot
    // pass unnoticed.
    auto& builtIn = dynamic_cast<BuiltInEffectProcessor&>(*effect);
    // One list serves all the effects: an id that the effect's parameter tree lacks is skipped.
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             { "hpfFreq", 2000.0f }, { "lowGain", 12.0f }, { "depth", 100.0f }, { "drive", 80.0f } })
        if (builtIn.getParameterTree().getParameter(id) != nullptr)
            setEffectParameter(builtIn, id, value);
    return effect;
}

TEST(ToneEffectFamily, OnlyTheFirstTwoChannelsAreProcessed)
{
    for (const char* name : { "EQ Parametric", "EQ 3-Band", "Degrade", "Distortion" })
    {
        SCOPED_TRACE(name);
        const auto sine = sineSignal(440.0, 48000.0, 2048, 0.8);
        auto effect = audibleToneEffect(name, 2);
        // The effect is prepared for two channels but handed three. The comparisons are exact, so
        // the third channel may not even be rounded.
        const auto output = processInBlocks(*effect, { sine, sine, sine });
        EXPECT_NE(output[0], sine);
        EXPECT_EQ(output[1], output[0]) << "the same input on both channels";
        EXPECT_EQ(output[2], sine) << "the third channel passes as it is";

        auto mono = audibleToneEffect(name, 1);
        EXPECT_NE(processInBlocks(*mono, { sine })[0], sine) << "a mono block is processed on its channel";
    }
}

// The effects that keep hearing a bypassed input leave the bypass as if it
// had never been. Filters that stopped at its start gave out, when it ended,
// what they held from before it, a thump as loud as the music was (an EQ at
// its defaults rang out 0.45 into silence, a De-Esser more than its input's
// peak); detectors held a loud passage's envelope and ducked the quiet one
// after it (a limiter by 20 dB); a Delay's line gave out repeats of what it
// heard before the bypass, however long ago, and so did a Reverb's tail, a
// Chorus's or a shifter's line (0.2 to 0.9 into the quiet passage); a
// Degrade emptied its line and dropped out; a Clipper's oversampler heard the
// bypassed input unclipped. Loud bass and hiss, quiet from the bypass's
// middle on; a NaN and an infinity in a bypassed block count as zeros.
TEST(EffectBypass, LeavingItContinuesAsIfNeverBypassed)
{
    struct Case
    {
        const char* effect;
        // Applied on top of the defaults; an empty list tests the effect as created.
        std::vector<std::pair<const char*, float>> settings;
        int block;
        int channels;
        // Passes block 6 to the helper as the one to spoil, or -1 for none.
        bool nonFinite;
        // The Pitch Corrector detects 75 to 900 Hz only.
        double bassHz = 60.0;
    };
    // Most effects appear once in stereo and once in mono, with different block sizes. The Pitch
    // Corrector rows replace the default bass of 60 Hz, which lies below its detection range, with
    // 226 Hz.
    const Case cases[] = {
        { "EQ Parametric", {}, 512, 2, false },
        { "EQ Parametric", { { "hpfFreq", 200.0f }, { "hpfSlope", 2.0f }, { "band1Gain", 12.0f } }, 64, 1, true },
        { "EQ 3-Band", { { "lowGain", 24.0f }, { "highGain", -12.0f } }, 333, 2, false },
        { "De-Esser", { { "crossoverFreq", 200.0f }, { "threshold", -30.0f } }, 512, 2, true },
        { "De-Esser", { { "threshold", -20.0f }, { "wide", 1.0f }, { "stereo", 0.0f } }, 64, 1, false },
        { "Compressor", { { "threshold", -50.0f }, { "ratio", 20.0f }, { "release", 1000.0f }, { "scBypass", 0.0f } },
          512, 2, true },
        { "Compressor", { { "threshold", -30.0f }, { "attack", 0.5f }, { "stereo", 0.0f } }, 64, 1, false },
        { "Limiter", { { "threshold", -20.0f }, { "release", 200.0f } }, 512, 2, false },
        { "Limiter", { { "threshold", -10.0f }, { "stereo", 0.0f } }, 64, 1, true },
        { "Transient Shaper", { { "attack", 100.0f }, { "sustain", 100.0f }, { "pump", 50.0f } }, 333, 2, true },
        { "Delay", { { "delayTime", 50.0f }, { "feedback", 60.0f }, { "mix", 50.0f } }, 512, 2, false },
        { "Delay", { { "delayTime", 5.0f }, { "width", 2.0f }, { "modDepth", 100.0f }, { "feedback", 80.0f } }, 64, 1,
          true },
        { "Reverb", {}, 512, 2, false },
        { "Reverb", { { "predelay", 2.0f }, { "mix", 50.0f }, { "modDepth", 50.0f } }, 64, 1, true },
        { "Chorus", { { "feedback", 90.0f }, { "mix", 50.0f } }, 512, 2, true },
        { "Vibrato", {}, 64, 1, false },
        { "Pitch Shift", { { "semitones", 7.0f } }, 512, 2, false },
        { "Pitch Shift", { { "semitones", -5.0f }, { "mix", 50.0f } }, 64, 1, true },
        { "Pitch Corrector", { { "scale", 0.0f } }, 512, 2, true, 226.0 },
        { "Pitch Corrector", { { "speed", 100.0f } }, 256, 1, false, 226.0 },
        { "Degrade", {}, 512, 2, true },
        { "Degrade", { { "mode", 2.0f }, { "depth", 100.0f } }, 64, 1, false },
        { "Clipper", { { "threshold", -30.0f } }, 512, 2, false },
        { "Clipper", { { "threshold", -34.0f }, { "ceiling", -6.0f } }, 64, 1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.effect << " with " << c.settings.size() << " settings, blocks of "
                                          << c.block << ", " << c.channels << " channels"
                                          << (c.nonFinite ? ", non-finite input" : ""));
        // Both instances get the same settings, seed and prepare call, in the same order.
        std::unique_ptr<juce::AudioProcessor> effects[2];
        for (auto& effect : effects)
        {
            initialiseJuceForProcess();
            effect = createBuiltInEffect(c.effect);
            for (const auto& [id, value] : c.settings)
                setEffectParameter(dynamic_cast<BuiltInEffectProcessor&>(*effect), id, value);
            // Effects that draw random numbers need equal seeds, or the two outputs would differ
            // without any bypass. For the others the cast gives null and nothing is seeded.
            if (auto* random = dynamic_cast<SeedableEffect*>(effect.get()))
                random->seedRandomness(11);
            effect->setPlayConfigDetails(c.channels, c.channels, 48000.0, c.block);
            effect->prepareToPlay(48000.0, c.block);
        }
        // Both sines cover the 16 blocks given to the helper; the signal function indexes them
        // without a bounds check, so the two counts must change together.
        const auto bass = sineSignal(c.bassHz, 48000.0, c.block * 16, 0.6);
        const auto hiss = sineSignal(7000.0, 48000.0, c.block * 16, 0.3);
        expectLeavingBypassAsIfNeverBypassed(*effects[0], *effects[1], c.channels, c.block, 16, 4, 12,
                                             c.nonFinite ? 6 : -1, [&](int channel, int sample) {
                                                 // The drop comes after 8 of the 16 blocks, midway
                                                 // between 4 and 12: at sample 4096 for blocks of
                                                 // 512. The hiss goes to the first channel only, so
                                                 // stereo channels differ.
                                                 const float level = sample < c.block * 8 ? 1.0f : 0.05f;
                                                 const auto at = static_cast<size_t>(sample);
                                                 return level * (bass[at] + (channel == 0 ? hiss[at] : 0.0f));
                                             });
    }
}

} // namespace
} // namespace tramelo_engine::testing

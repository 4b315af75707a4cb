/*
 * Renders fixed signals through the chorus and vibrato processors and checks the output against
 * something worked out separately: a bare JUCE chorus stage, the untouched input, or the same
 * effect in another channel layout. A test builds its effect with preparedChorusVoice, which
 * applies the settings before preparing, and then sends a buffer through runChorusVoice in blocks
 * of chorusTestBlock samples. The blend test also runs referenceChorusStage at the same rate and
 * block length, so the two renders line up sample for sample. Effects keep delay and modulation
 * state between blocks, so a new one is built for each render that is compared.
 */
#include "engine_plugin/effects/chorus_audio_processor.h"
#include "engine_plugin/effects/vibrato_audio_processor.h"

#include "tests/engine_plugin/effects/effect_parameter_table.h"
#include "tests/engine_plugin/effects/effect_signal_test_support.h"
#include "tests/engine_plugin/effects/effect_test_runs.h"
#include "tests/engine_plugin/engine/engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tramelo_engine::testing
{
namespace
{
constexpr double chorusTestRate = 48000.0;
constexpr int chorusTestBlock = 256;

// At 48 kHz the two sines lie near 99 Hz and 1604 Hz, and their peaks add up to at most 0.6. The
// slow one is shifted by 0.5 radians per channel, so left and right differ and a mix-up of the
// channels would show in the comparisons.
juce::AudioBuffer<float> chorusTestSignal(int channels, int length)
{
    juce::AudioBuffer<float> buffer(channels, length);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < length; ++i)
            buffer.setSample(channel, i,
                             0.4f * std::sin(0.013f * static_cast<float>(i) + 0.5f * static_cast<float>(channel))
                                 + 0.2f * std::sin(0.21f * static_cast<float>(i)));
    return buffer;
}

juce::AudioBuffer<float> runChorusVoice(juce::AudioProcessor& effect, const juce::AudioBuffer<float>& input)
{
    return runEffectInBlocks(effect, input, chorusTestBlock);
}

template <typename Effect>
std::unique_ptr<Effect> preparedChorusVoice(EffectSettings settings, int channels = 2)
{
    initialiseJuceForProcess();
    auto effect = std::make_unique<Effect>();
    // Settings and channel layout are in place before prepareToPlay, so the effect is prepared
    // with the values under test instead of being moved to them from its defaults.
    applyEffectSettings(*effect, settings);
    effect->setPlayConfigDetails(channels, channels, chorusTestRate, chorusTestBlock);
    effect->prepareToPlay(chorusTestRate, chorusTestBlock);
    return effect;
}

// The library stage alone, fully wet, at the settings the effect should push.
juce::AudioBuffer<float> referenceChorusStage(const juce::AudioBuffer<float>& input, float rate, float depth, float centreMs,
                                        float feedback)
{
    juce::dsp::Chorus<float> stage;
    stage.setRate(rate);
    stage.setDepth(depth);
    stage.setCentreDelay(centreMs);
    stage.setFeedback(feedback);
    // Fully wet, so the dry share stays out of the reference; the blend test adds it with its own
    // gains.
    stage.setMix(1.0f);
    // The maximum block of 8192 is only an upper bound, as the loop below hands over at most 256
    // samples at a time. The count of 2 fixes the reference to stereo input.
    stage.prepare({ chorusTestRate, static_cast<juce::uint32>(8192), 2 });
    juce::AudioBuffer<float> output;
    // The stage replaces samples in place, and the caller still needs the input afterwards as the
    // dry part of the blend.
    output.makeCopyOf(input);
    for (int start = 0; start < output.getNumSamples(); start += chorusTestBlock)
    {
        // The last block shrinks to what is left when the length is no multiple of 256.
        const int length = std::min(chorusTestBlock, output.getNumSamples() - start);
        // The sub-block refers to the memory of output rather than copying it, so processing it in
        // place fills output piece by piece.
        auto block = juce::dsp::AudioBlock<float>(output).getSubBlock(static_cast<size_t>(start),
                                                                        static_cast<size_t>(length));
        stage.process(juce::dsp::ProcessContextReplacing<float>(block));
    }
    return output;
}

// The two tables differ in more than ranges: the vibrato has no feedback entry, and its mix starts
// at 100 where the chorus starts at 35. The blend test relies on these defaults in its cases with
// empty settings.
TEST(ChorusAudioProcessor, ParameterTablesInDeclarationOrder)
{
    initialiseJuceForProcess();
    using Kind = ExpectedEffectParameter::Kind;
    ChorusAudioProcessor chorus;
    EXPECT_EQ(chorus.getName(), "Chorus");
    expectEffectParameterTable(chorus, {
                                           { "rate", "Rate", Kind::floating, 0.05f, 8, 0.01f, 1, 0.8f, "Hz" },
                                           { "depth", "Depth", Kind::floating, 0, 1, 0.01f, 1, 0.35f, "" },
                                           { "centreDelay", "Centre Delay", Kind::floating, 1, 30, 0.1f, 1, 7, "ms" },
                                           { "feedback", "Feedback", Kind::floating, -95, 95, 0.1f, 1, 10, "%" },
                                           { "mix", "Mix", Kind::floating, 0, 100, 1, 1, 35, "%" },
                                       });
    VibratoAudioProcessor vibrato;
    EXPECT_EQ(vibrato.getName(), "Vibrato");
    expectEffectParameterTable(vibrato, {
                                            { "rate", "Rate", Kind::floating, 0.1f, 12, 0.01f, 1, 4.5f, "Hz" },
                                            { "depth", "Depth", Kind::floating, 0, 1, 0.01f, 1, 0.6f, "" },
                                            { "centreDelay", "Centre Delay", Kind::floating, 1, 15, 0.1f, 1, 7, "ms" },
                                            { "mix", "Mix", Kind::floating, 0, 100, 1, 1, 100, "%" },
                                        });
}

TEST(ChorusAudioProcessor, SquaredSineBlendOfDryAndTheWetStage)
{
    struct Case
    {
        const char* what;
        bool vibrato;
        EffectSettings values;
        // What the stage should receive.
        float rate, depth, centre, feedback;
        // The blend: output = dry * d + stage * w.
        float dryGain, wetGain;
    };
    // The wet gain is the squared sine of mix times a quarter turn, and the dry gain is the rest
    // up to 1. Mix 35 gives sin(0.5498) = 0.5225, squared 0.2730, which leaves 0.7270 dry; mix 50
    // gives one half each. Feedback is set in percent but reaches the stage as a fraction, so -95
    // becomes -0.95. The vibrato cases expect a feedback of 0.
    const Case cases[] = {
        { "chorus defaults", false, {}, 0.8f, 0.35f, 7, 0.1f, 0.72699525f, 0.27300475f },
        { "chorus mix 50", false, { { "mix", 50 } }, 0.8f, 0.35f, 7, 0.1f, 0.5f, 0.5f },
        { "chorus feedback -95", false, { { "feedback", -95 }, { "mix", 100 } }, 0.8f, 0.35f, 7, -0.95f, 0, 1 },
        { "chorus rate 3, depth 0.8, centre 20", false,
          { { "rate", 3 }, { "depth", 0.8 }, { "centreDelay", 20 }, { "mix", 70 } }, 3, 0.8f, 20, 0.1f, 0.2061074f,
          0.7938926f },
        { "vibrato defaults: only the modulated signal", true, {}, 4.5f, 0.6f, 7, 0, 0, 1 },
        { "vibrato mix 50", true, { { "mix", 50 } }, 4.5f, 0.6f, 7, 0, 0.5f, 0.5f },
    };
    // 4096 samples last about 85 ms, well past the longest centre delay used here (20 ms, or 960
    // samples), so the delayed signal takes part in the comparison.
    const auto input = chorusTestSignal(2, 4096);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto out = c.vibrato ? runChorusVoice(*preparedChorusVoice<VibratoAudioProcessor>(c.values), input)
                                   : runChorusVoice(*preparedChorusVoice<ChorusAudioProcessor>(c.values), input);
        const auto stage = referenceChorusStage(input, c.rate, c.depth, c.centre, c.feedback);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_NEAR(out.getSample(channel, i),
                            c.dryGain * input.getSample(channel, i) + c.wetGain * stage.getSample(channel, i), 1.0e-5f)
                    << "channel " << channel << " sample " << i;
    }
}

// A moved centre delay glides there (a slight bend of the pitch) instead of
// jumping the read of the modulated delay, which clicked.
TEST(ChorusAudioProcessor, AMovedCentreDelayGlidesInsteadOfClicking)
{
    struct Case
    {
        std::unique_ptr<BuiltInEffectProcessor> effect;
        float to;
    };
    // Both effects move up from the default centre of 7 ms. The chorus is set fully wet without
    // feedback, so neither dry signal nor repeats can cover up a jump of the delay.
    Case cases[2];
    cases[0] = { preparedChorusVoice<VibratoAudioProcessor>({}), 12.0f };
    cases[1] = { preparedChorusVoice<ChorusAudioProcessor>({ { "mix", 100 }, { "feedback", 0 } }), 25.0f };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.effect->getName());
        auto& effect = *c.effect;
        // The parameter change is passed as a callback, so the helper decides when it happens
        // within the run. The limit is relative to the settled signal: a settled step of 0.02
        // would allow less than 0.03 around the move.
        const auto steps = stepsAroundAMove(effect, chorusTestRate, [&] { setEffectParameter(effect, "centreDelay", c.to); });
        EXPECT_LT(steps.moved, steps.settled * 1.5f) << "settled " << steps.settled;
    }
}

TEST(ChorusAudioProcessor, MixZeroIsBitExactAlthoughTheStageRuns)
{
    const auto input = chorusTestSignal(2, 2048);
    const auto out = runChorusVoice(*preparedChorusVoice<ChorusAudioProcessor>({ { "mix", 0 } }), input);
    // Exact equality leaves no room for rounding: at mix 0 the dry gain has to be exactly 1 and
    // the wet share must add nothing.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ(out.getSample(channel, i), input.getSample(channel, i)) << "sample " << i;
}

TEST(ChorusAudioProcessor, MonoBlockGetsTheLeftResult)
{
    const auto stereoInput = chorusTestSignal(2, 2048);
    juce::AudioBuffer<float> monoInput(1, 2048);
    monoInput.copyFrom(0, 0, stereoInput, 0, 0, 2048);
    // The stereo run gets the left signal on both sides, so its right channel holds nothing the
    // mono run lacks. The one mono channel must then equal the stereo left exactly.
    juce::AudioBuffer<float> bothLeft(2, 2048);
    bothLeft.copyFrom(0, 0, monoInput, 0, 0, 2048);
    bothLeft.copyFrom(1, 0, monoInput, 0, 0, 2048);
    for (const bool vibrato : { false, true })
    {
        SCOPED_TRACE(vibrato ? "Vibrato" : "Chorus");
        const auto mono = vibrato ? runChorusVoice(*preparedChorusVoice<VibratoAudioProcessor>({}, 1), monoInput)
                                  : runChorusVoice(*preparedChorusVoice<ChorusAudioProcessor>({}, 1), monoInput);
        const auto stereo = vibrato ? runChorusVoice(*preparedChorusVoice<VibratoAudioProcessor>({}), bothLeft)
                                    : runChorusVoice(*preparedChorusVoice<ChorusAudioProcessor>({}), bothLeft);
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ(mono.getSample(0, i), stereo.getSample(0, i)) << "sample " << i;
    }
}

// An export and the graph's rest after a stop run on for the reported tail:
// it has to cover the feedback's ring and the modulated delay itself, or the
// end is cut off (a Vibrato reported none and lost its last milliseconds).
TEST(ChorusAudioProcessor, TailCoversTheFeedbackRing)
{
    struct Case
    {
        const char* what;
        bool vibrato;
        EffectSettings values;
        // A weak feedback rings for a few repeats only: the tail stays short.
        double longestTail;
    };
    // With feedback 95 a repeat keeps 0.95 of the one before, so falling from 1 to 0.0005 takes
    // about 148 repeats, roughly one second at a 7 ms delay. Without feedback the impulse comes
    // out once, and a few hundredths of a second are enough.
    const Case cases[] = {
        { "defaults", false, {}, 0.1 },
        { "feedback 95, fully wet", false, { { "feedback", 95 }, { "mix", 100 } }, 20.0 },
        { "feedback -95, long centre, deep", false, { { "feedback", -95 }, { "centreDelay", 30 }, { "depth", 1 } },
          20.0 },
        { "no feedback", false, { { "feedback", 0 }, { "mix", 100 } }, 0.05 },
        { "vibrato defaults", true, {}, 0.02 },
        { "vibrato, longest centre, deep", true, { { "centreDelay", 15 }, { "depth", 1 } }, 0.03 },
    };
    // About -66 dB relative to the impulse of 1. Whatever stays below this level may be cut off by
    // the reported tail.
    constexpr float audible = 0.0005f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ChorusVoiceProcessor> voice;
        if (c.vibrato)
            voice = preparedChorusVoice<VibratoAudioProcessor>(c.values);
        else
            voice = preparedChorusVoice<ChorusAudioProcessor>(c.values);
        const int length = static_cast<int>(chorusTestRate * 8.0);
        juce::AudioBuffer<float> impulse(2, length);
        impulse.clear();
        impulse.setSample(0, 0, 1.0f);
        impulse.setSample(1, 0, 1.0f);
        const auto out = runChorusVoice(*voice, impulse);
        const int lastAudible = lastSampleReaching(out, audible);
        // If the last sample were still audible, the measured ring would be limited by the 8
        // second run and the check against the tail would prove nothing.
        ASSERT_LT(lastAudible, length - 1) << "the ring outlasts the run";
        const double ring = lastAudible / chorusTestRate;
        EXPECT_GE(voice->getTailLengthSeconds(), ring);
        EXPECT_LE(voice->getTailLengthSeconds(), c.longestTail);
    }
    // A strong feedback is set on purpose: the tail must still be exactly zero, because nothing of
    // the ringing stage reaches the output.
    auto dry = preparedChorusVoice<ChorusAudioProcessor>({ { "mix", 0 }, { "feedback", 95 } });
    EXPECT_EQ(dry->getTailLengthSeconds(), 0.0) << "mix 0 passes the input unchanged";
    EXPECT_EQ(preparedChorusVoice<VibratoAudioProcessor>({ { "mix", 0 } })->getTailLengthSeconds(), 0.0);
}

TEST(ChorusAudioProcessor, BlocksBeyondTheCapacityPassUnchanged)
{
    auto chorus = preparedChorusVoice<ChorusAudioProcessor>({ { "mix", 100 } });
    auto block = chorusTestSignal(2, 10000);
    const auto before = chorusTestSignal(2, 10000);
    juce::MidiBuffer midi;
    // The block goes in with one direct call, since runChorusVoice would cut it into pieces of
    // 256. At mix 100 the dry signal has no share in a processed block, so matching samples mean
    // the block was left alone.
    chorus->processBlock(block, midi);
    // Spot checks of the left channel: 104 samples, from index 0 to 9991.
    for (int i = 0; i < 10000; i += 97)
        ASSERT_EQ(block.getSample(0, i), before.getSample(0, i));
}

} // namespace
} // namespace tramelo_engine::testing

/*
 * Tests the reverb through the processor it exposes: its parameter table and stage order, the
 * pre-delay, the reverberator's settings, the reported tail against the real ring, and reset, mono
 * and oversized blocks. Tests usually build a processor with preparedReverb, feed it repeatable
 * noise or an impulse through runReverb, and judge the returned buffer. The processor keeps its
 * delay and reverb history between runReverb calls, so a loud run followed by a silent one on the
 * same instance shows the tail. Expected times are in samples at 48 kHz unless a case gives its
 * own rate.
 */
#include "engine_plugin/effects/reverb_audio_processor.h"
#include "engine_plugin/engine/engine_rest.h"

#include "tests/engine_plugin/effects/effect_parameter_table.h"
#include "tests/engine_plugin/effects/effect_signal_test_support.h"
#include "tests/engine_plugin/effects/effect_test_runs.h"
#include "tests/engine_plugin/engine/engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

namespace tramelo_engine::testing
{
namespace
{
// The settings go in before prepareToPlay, so the processor is prepared with them already in place
// and a test does not begin with a parameter move. The channel count serves for input and output
// alike.
std::unique_ptr<ReverbAudioProcessor> preparedReverb(EffectSettings settings, double rate = 48000.0,
                                                     int block = 512, int channels = 2)
{
    initialiseJuceForProcess();
    auto reverb = std::make_unique<ReverbAudioProcessor>();
    applyEffectSettings(*reverb, settings);
    reverb->setPlayConfigDetails(channels, channels, rate, block);
    reverb->prepareToPlay(rate, block);
    return reverb;
}

// Blocks are 512 samples whatever the reverb was prepared for, so callers prepare with that size.
// The processor is taken by reference because its ring carries over into the next call.
juce::AudioBuffer<float> runReverb(ReverbAudioProcessor& reverb, const juce::AudioBuffer<float>& input)
{
    return runEffectInBlocks(reverb, input, 512);
}

// The seed is fixed, so two calls with the same arguments return identical noise, which lets a
// test use a second call as its untouched copy. Samples lie in [-0.5, 0.5); tests that want a
// full-scale passage double them.
juce::AudioBuffer<float> reverbTestNoise(int channels, int length)
{
    juce::Random random(0x7e7e);
    juce::AudioBuffer<float> buffer(channels, length);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < length; ++i)
            buffer.setSample(channel, i, random.nextFloat() - 0.5f);
    return buffer;
}

// The first sample whose magnitude exceeds the floor, or -1.
int firstReverbSound(const juce::AudioBuffer<float>& buffer, int channel, float floor = 0.0f)
{
    // The comparison is strict, so with the default floor of 0 even the smallest non-zero sample
    // counts as sound.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (std::abs(buffer.getSample(channel, i)) > floor)
            return i;
    // The callers' checks all expect a positive index, so a silent output fails them.
    return -1;
}

TEST(ReverbAudioProcessor, ParameterTableAndChainOrder)
{
    // This test constructs the processor directly instead of through preparedReverb, so it has to
    // initialise JUCE itself.
    initialiseJuceForProcess();
    using Kind = ExpectedEffectParameter::Kind;
    ReverbAudioProcessor reverb;
    EXPECT_EQ(reverb.getName(), "Reverb");
    expectEffectParameterTable(reverb, {
                                           { "roomSize", "Room Size", Kind::floating, 0, 100, 1, 1, 50, "" },
                                           { "damping", "Damping", Kind::floating, 0, 100, 1, 1, 50, "" },
                                           { "mix", "Mix", Kind::floating, 0, 100, 1, 1, 20, "%" },
                                           { "predelay", "Predelay", Kind::floating, 0, 200, 1, 1, 0, "ms" },
                                           { "modRate", "Mod Rate", Kind::floating, 0, 10, 0.1f, 1, 1, "Hz" },
                                           { "modDepth", "Mod Depth", Kind::floating, 0, 100, 1, 1, 0, "" },
                                           { "hpfFreq", "HPF Frequency", Kind::floating, 20, 2000, 1, 0.35f, 20, "Hz" },
                                           { "lpfFreq", "LPF Frequency", Kind::floating, 500, 20000, 1, 0.35f, 20000, "Hz" },
                                       });

    using Chain = ReverbAudioProcessor::Chain;
    Chain chain;
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument. decay_t strips the reference that get returns, leaving the bare stage
    // type.
    EXPECT_TRUE((std::is_same_v<std::decay_t<decltype(chain.get<0>())>, juce::dsp::Chorus<float>>));
    EXPECT_TRUE((std::is_same_v<std::decay_t<decltype(chain.get<1>())>, ReverbAudioProcessor::PreDelayLine>));
    EXPECT_TRUE((std::is_same_v<std::decay_t<decltype(chain.get<2>())>, juce::dsp::Reverb>));
    EXPECT_TRUE((std::is_same_v<std::decay_t<decltype(chain.get<3>())>, BiquadStage>));
    EXPECT_TRUE((std::is_same_v<std::decay_t<decltype(chain.get<4>())>, BiquadStage>));
    // Stages 3 and 4 share one type, so the type checks above cannot tell them apart; the two
    // constants pin which index is the high-pass and which the low-pass.
    EXPECT_EQ(ReverbAudioProcessor::highPassStage, 3);
    EXPECT_EQ(ReverbAudioProcessor::lowPassStage, 4);
}

TEST(ReverbAudioProcessor, MixZeroPassesTheInputWithNoTail)
{
    // Pre-delay and modulation are set on purpose: if any of the wet path leaked through at mix 0,
    // the exact comparison below would catch it.
    auto reverb = preparedReverb({ { "mix", 0 }, { "predelay", 30 }, { "modDepth", 50 } });
    EXPECT_EQ(reverb->getTailLengthSeconds(), 0.0);
    const auto input = reverbTestNoise(2, 4000);
    const auto out = runReverb(*reverb, input);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ(out.getSample(channel, i), input.getSample(channel, i)) << "sample " << i;
}

TEST(ReverbAudioProcessor, TailFromTheFormula)
{
    struct Case
    {
        const char* what;
        EffectSettings values;
        double seconds;
    };
    // The turn counts are rounded up: 0.98 to the power 456 and 0.7 to the power 26 are the first
    // powers below 1/10000. That gives about 16.96 s plus 0.2 s of pre-delay for the largest
    // settings, and about 0.97 s for the smallest room. A mix of 1 reports the same tail as the
    // default mix of 20; only the level differs.
    const Case cases[] = {
        { "defaults", {}, 5.35 },
        // Where the formula falls short of the ring, the tail is the time the
        // combs' longest loop (1640 / 44100 s) takes to fall by 80 dB: 456
        // turns at the largest room's gain of 0.98, 26 at the smallest's 0.7.
        { "largest settings", { { "roomSize", 100 }, { "damping", 0 }, { "predelay", 200 } },
          456.0 * 1640.0 / 44100.0 + 0.2 },
        { "smallest room, full damping", { { "roomSize", 0 }, { "damping", 100 } }, 26.0 * 1640.0 / 44100.0 },
        { "mix just above the floor", { { "mix", 1 } }, 5.35 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto reverb = preparedReverb(c.values);
        EXPECT_NEAR(reverb->getTailLengthSeconds(), c.seconds, 1.0e-6);
        EXPECT_LE(reverb->getTailLengthSeconds(), 20.0);
    }
}

TEST(ReverbAudioProcessor, PreDelayHoldsBackTheWetPath)
{
    struct Case
    {
        double rate;
        float applied;
    };
    // 200 ms: 9600 samples at 48 kHz; at 352.8 kHz the line's 44100 samples are the limit.
    const Case cases[] = { { 48000.0, 9600.0f }, { 352800.0, 44100.0f } };
    // At 352.8 kHz, 200 ms would be 70560 samples, so the applied delay stops at 44100, which is
    // 125 ms.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        auto reverb = preparedReverb({ { "mix", 100 }, { "predelay", 200 } }, c.rate);
        EXPECT_FLOAT_EQ(reverb->getAppliedPreDelaySamples(), c.applied);
        // The 8000 samples past the delay leave room for the modulation's extra 1 ms, which is 353
        // samples at the higher rate.
        juce::AudioBuffer<float> input(2, static_cast<int>(c.applied) + 8000);
        input.clear();
        input.setSample(0, 0, 0.5f);
        input.setSample(1, 0, 0.5f);
        const auto out = runReverb(*reverb, input);
        const int first = firstReverbSound(out, 0);
        EXPECT_GE(first, static_cast<int>(c.applied)) << "energy before the pre-delay";
        // The modulation stage adds its 1 ms before the line.
        EXPECT_LE(first, static_cast<int>(c.applied + c.rate * 0.001) + 2);
    }
}

// A moved pre-delay cross-fades from the line's old read to the new one over
// the next block, and 10 ms at least, instead of jumping the read, which
// clicked (a fade of a 32-sample block stepped 1.5 times the settled sound's).
TEST(ReverbAudioProcessor, AMovedPreDelayCrossFadesInsteadOfClicking)
{
    // The targets lie on both sides of the starting 20 ms, so the read moves both ways. At 48 kHz
    // 10 ms is 480 samples: a 512-sample block holds the whole fade, while blocks of 64 and 32
    // must spread it over several.
    for (const float to : { 200.0f, 5.0f })
        for (const int block : { 512, 64, 32 })
        {
            // The leading colons are needed: inside tramelo_engine::testing a plain testing would
            // name this namespace, not GoogleTest's.
            SCOPED_TRACE(::testing::Message() << "to " << to << " ms, blocks of " << block);
            auto reverb = preparedReverb({ { "mix", 100 }, { "predelay", 20 } }, 48000.0, block);
            const auto steps = stepsAroundAMove(
                *reverb, 48000.0, [&] { setEffectParameter(*reverb, "predelay", to); }, {}, block);
            EXPECT_LT(steps.moved, steps.settled * 1.5f) << "settled " << steps.settled;
            // 48 samples per millisecond: 9600 for 200 ms and 240 for 5 ms.
            EXPECT_FLOAT_EQ(reverb->getAppliedPreDelaySamples(), to * 48.0f) << "at the new time after the fade";
        }
}

TEST(ReverbAudioProcessor, ReverberatorKeepsItsDryLevel)
{
    auto reverb = preparedReverb({ { "roomSize", 80 }, { "damping", 30 } });
    runReverb(*reverb, reverbTestNoise(2, 1024));
    const auto& settings = reverb->getReverberatorParameters();
    EXPECT_FLOAT_EQ(settings.roomSize, 0.8f);
    EXPECT_FLOAT_EQ(settings.damping, 0.3f);
    EXPECT_FLOAT_EQ(settings.wetLevel, 1.0f);
    EXPECT_FLOAT_EQ(settings.width, 1.0f);
    // 0.4 is the default dryLevel of juce::Reverb::Parameters, whereas the wet level checked above
    // is not left at its default.
    EXPECT_FLOAT_EQ(settings.dryLevel, 0.4f);
    EXPECT_FLOAT_EQ(settings.freezeMode, 0.0f);

    // So at mix 100 an impulse comes out after the modulation's 1 ms, before
    // any comb of the reverberator has answered.
    auto wetOnly = preparedReverb({ { "mix", 100 } });
    juce::AudioBuffer<float> input(2, 2048);
    input.clear();
    input.setSample(0, 0, 0.5f);
    input.setSample(1, 0, 0.5f);
    const auto out = runReverb(*wetOnly, input);
    // 1 ms is 48 samples at 48 kHz. The shortest comb of JUCE's reverb, 1116 samples at 44.1 kHz,
    // answers only after about 1214 here, so a sound this early can only be the reverberator's dry
    // share.
    EXPECT_NEAR(firstReverbSound(out, 0, 1.0e-3f), 48, 2);
}

TEST(ReverbAudioProcessor, AfterResetSilenceGivesSilence)
{
    // A large room at a high mix still rings strongly when the noise stops, so history that
    // survived the reset would show as non-zero output.
    auto reverb = preparedReverb({ { "mix", 60 }, { "roomSize", 90 }, { "modDepth", 40 } });
    runReverb(*reverb, reverbTestNoise(2, 6000));
    reverb->reset();
    juce::AudioBuffer<float> silence(2, 6000);
    silence.clear();
    const auto out = runReverb(*reverb, silence);
    EXPECT_EQ(out.getMagnitude(0, 0, 6000), 0.0f);
    EXPECT_EQ(out.getMagnitude(1, 0, 6000), 0.0f);
}

// Once its tail has rung out the reverb falls under the engine's silence
// level, or a project with a reverb never lets the engine rest after a stop;
// a ring still above the level the reverb clears below is not cut, even
// past the reported tail.
TEST(ReverbAudioProcessor, TheTailEndsInSilenceOnceItHasRungOut)
{
    struct Case
    {
        const char* what;
        EffectSettings values;
        double silentSeconds;
        bool ringsPastItsTail = false;
    };
    const Case cases[] = {
        { "defaults", {}, 6.0 },
        { "full mix", { { "mix", 100 } }, 6.0 },
        { "modulated, filtered", { { "modDepth", 60 }, { "hpfFreq", 200 }, { "lpfFreq", 3000 } }, 6.0 },
        { "largest room, no damping", { { "roomSize", 100 }, { "damping", 0 }, { "mix", 100 } }, 30.0, true },
    };
    constexpr double rate = 48000.0;
    const int second = static_cast<int>(rate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto reverb = preparedReverb(c.values, rate);
        auto loud = reverbTestNoise(2, second);
        loud.applyGain(2.0f);
        runReverb(*reverb, loud);
        const int silent = static_cast<int>(c.silentSeconds * rate);
        // One more second follows the allowed ring, and the silence check reads exactly that
        // second.
        juce::AudioBuffer<float> silence(2, silent + second);
        silence.clear();
        const auto out = runReverb(*reverb, silence);
        const int tail = static_cast<int>(reverb->getTailLengthSeconds() * rate);
        for (int channel = 0; channel < 2; ++channel)
        {
            // The half second from the reported tail must still sound in this case, which shows
            // that the processor does not cut the ring when its reported time is up.
            if (c.ringsPastItsTail)
                EXPECT_GT(out.getMagnitude(channel, tail, second / 2), 1.0e-4f) << "channel " << channel;
            EXPECT_LE(out.getMagnitude(channel, silent, second), EngineRest::silenceLevel) << "channel " << channel;
        }
    }
}

// An export ends its render on the longest tail: a room must not be cut off
// while it still rings above -60 dBFS after a loud passage.
TEST(ReverbAudioProcessor, TailCoversTheRing)
{
    struct Case
    {
        const char* what;
        EffectSettings values;
    };
    const Case cases[] = {
        { "largest room, no damping", { { "roomSize", 100 }, { "damping", 0 } } },
        { "largest room, full damping", { { "roomSize", 100 }, { "damping", 100 } } },
        { "nearly the largest, half damping, pre-delayed", { { "roomSize", 98 }, { "damping", 50 }, { "predelay", 150 } } },
        { "nearly the largest, no damping, quiet mix", { { "roomSize", 98 }, { "damping", 0 }, { "mix", 30 } } },
        { "smallest room, full damping", { { "roomSize", 0 }, { "damping", 100 } } },
        { "defaults at full mix", {} },
    };
    constexpr double rate = 48000.0;
    // -60 dBFS as a linear level.
    constexpr float audible = 1.0e-3f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto reverb = preparedReverb({ { "mix", 100 } }, rate);
        // The case's values go on top of mix 100, so an empty list keeps the full mix and a case
        // with its own mix replaces it. The reverb is then prepared again with the final settings.
        applyEffectSettings(*reverb, c.values);
        reverb->prepareToPlay(rate, 512);
        auto loud = reverbTestNoise(2, static_cast<int>(rate));
        loud.applyGain(2.0f);
        runReverb(*reverb, loud);
        const int length = static_cast<int>(rate * 16.0);
        juce::AudioBuffer<float> silence(2, length);
        silence.clear();
        const auto out = runReverb(*reverb, silence);
        int lastAudible = -1;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                if (std::abs(out.getSample(channel, i)) >= audible)
                    lastAudible = std::max(lastAudible, i);
        // If the last sample were still audible, the end of the ring would be unknown and the
        // comparison below would prove nothing.
        ASSERT_LT(lastAudible, length - 1) << "the ring outlasts the run";
        EXPECT_GE(reverb->getTailLengthSeconds() * rate, lastAudible);
    }
}

TEST(ReverbAudioProcessor, MonoBlockGetsTheLeftResult)
{
    const auto stereoInput = reverbTestNoise(2, 3000);
    juce::AudioBuffer<float> monoInput(1, 3000);
    monoInput.copyFrom(0, 0, stereoInput, 0, 0, 3000);
    // JUCE's stereo reverb feeds the sum of both inputs to its combs, so a different right channel
    // would change the left output. Both channels therefore carry the mono signal.
    juce::AudioBuffer<float> bothLeft(2, 3000);
    bothLeft.copyFrom(0, 0, monoInput, 0, 0, 3000);
    bothLeft.copyFrom(1, 0, monoInput, 0, 0, 3000);
    const auto mono = runReverb(*preparedReverb({ { "mix", 70 } }, 48000.0, 512, 1), monoInput);
    const auto stereo = runReverb(*preparedReverb({ { "mix", 70 } }), bothLeft);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(mono.getSample(0, i), stereo.getSample(0, i)) << "sample " << i;
}

TEST(ReverbAudioProcessor, BlockBeyondTheCapacityPassesUnchanged)
{
    auto reverb = preparedReverb({ { "mix", 100 } });
    auto block = reverbTestNoise(2, 10000);
    const auto before = reverbTestNoise(2, 10000);
    juce::MidiBuffer midi;
    // Called directly, because runReverb would cut the buffer into 512-sample blocks. At mix 100 a
    // processed block would differ clearly from its input.
    reverb->processBlock(block, midi);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 10000; i += 89)
            ASSERT_EQ(block.getSample(channel, i), before.getSample(channel, i));
}

} // namespace
} // namespace tramelo_engine::testing


#include "engine_plugin/effects/degrade_audio_processor.h"

#include "tests/engine_plugin/effects/effect_signal_test_support.h"

#include <limits>

namespace tramelo_engine::testing
{
namespace
{
constexpr double degradeRate = 44100.0;

std::unique_ptr<DegradeAudioProcessor> seededDegrade(juce::int64 seed, int mode, float depth, float tone = 6000.0f)
{
    auto degrade = preparedSignalEffect<DegradeAudioProcessor>(degradeRate);
    degrade->seedRandomness(seed);
    degrade->reset();
    setEffectParameter(*degrade, "mode", static_cast<float>(mode));
    setEffectParameter(*degrade, "depth", depth);
    setEffectParameter(*degrade, "tone", tone);
    return degrade;
}

// A ramp of one step per sample: the delay line's cubic reads a line exactly,
// so each output tells how far back it was read.
std::vector<float> rampSignal(int samples)
{
    std::vector<float> ramp(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        ramp[static_cast<size_t>(i)] = static_cast<float>(i) * 1.0e-3f;
    return ramp;
}

TEST(DegradeAudioProcessor, ParametersInDeclarationOrder)
{
    auto degrade = preparedSignalEffect<DegradeAudioProcessor>(degradeRate);
    EXPECT_EQ(degrade->getName(), "Degrade");
    expectEffectParameterTable(*degrade, {
                                       choiceRow("mode", "Mode", { "Noise", "Wide Noise", "Sine" }, 0),
                                       floatRow("tone", "Tone", 20, 20000, 1, 0.25f, 6000, "Hz"),
                                       floatRow("depth", "Depth", 0, 100, 1, 1, 35, "%"),
                                       floatRow("spread", "Spread", 0, 100, 1, 1, 40, "%"),
                                   });
    EXPECT_EQ(degrade->getLatencySamples(), 0);
}

TEST(DegradeAudioProcessor, DelayLinesAreSizedFromTheRate)
{
    struct Case
    {
        double rate;
        int maximumDelay;
        int length;
    };
    const Case cases[] = {
        { 44100.0, 227, 256 },
        { 48000.0, 246, 256 },
        { 96000.0, 486, 512 },
        { std::numeric_limits<double>::quiet_NaN(), 227, 256 },
        { 4000.0, 46, 64 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        auto degrade = preparedSignalEffect<DegradeAudioProcessor>(c.rate);
        EXPECT_EQ(degrade->maximumModulationDelay(), c.maximumDelay);
        EXPECT_EQ(degrade->delayLineLength(), c.length);
    }
}

TEST(DegradeAudioProcessor, ModulationDelayFollowsDepth)
{
    struct Case
    {
        float modulator;
        float depth;
        float delay;
    };
    const float swing35 = std::pow(0.35f, 1.35f) * 223.0f;
    const Case cases[] = {
        { -1.0f, 100.0f, 0.0f },   { 1.0f, 100.0f, 223.0f },     { 0.0f, 100.0f, 111.5f },
        { 5.0f, 100.0f, 223.0f },  { 1.0f, 0.0f, 0.0f },         { 1.0f, 35.0f, swing35 },
        { 1.0f, 250.0f, 223.0f },  { -0.5f, 100.0f, 55.75f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(DegradeAudioProcessor::modulationDelay(c.modulator, c.depth, 227, 255), c.delay, 1.0e-3f)
            << c.modulator << " at depth " << c.depth;
    EXPECT_FLOAT_EQ(DegradeAudioProcessor::modulationDelay(1.0f, 100.0f, 300, 255), 251.0f) << "the line's end";
}

TEST(DegradeAudioProcessor, DepthZeroIsTheIdentityInEveryMode)
{
    for (const int mode : { 0, 1, 2 })
    {
        SCOPED_TRACE(mode);
        auto degrade = seededDegrade(7, mode, 0.0f);
        const auto left = sineSignal(440.0, degradeRate, 3000, 0.9);
        const auto right = sineSignal(660.0, degradeRate, 3000, 0.4);
        const auto output = processInBlocks(*degrade, { left, right }, 441);
        EXPECT_EQ(output[0], left);
        EXPECT_EQ(output[1], right);
    }
}

TEST(DegradeAudioProcessor, FullDepthSwingsTheDelayOverTheWholeRange)
{
    struct Case
    {
        int mode;
        float tone;
    };
    // The sine at its slowest rate (one period in 2205 samples) sweeps every
    // delay, with its troughs near samples 1654 and 3859; the noises stay inside.
    const Case cases[] = { { 2, 20.0f }, { 0, 6000.0f }, { 1, 200.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        auto degrade = seededDegrade(11, c.mode, 100.0f, c.tone);
        const auto ramp = rampSignal(5000);
        const auto output = processInBlocks(*degrade, { ramp, ramp });
        const auto delayAt = [&](size_t i) { return (ramp[i] - output[0][i]) * 1000.0f; };
        float longest = 0.0f;
        for (size_t i = 300; i < ramp.size(); ++i)
            longest = std::max(longest, delayAt(i));
        EXPECT_LE(longest, 223.05f);
        if (c.mode == 2)
        {
            EXPECT_NEAR(longest, 223.0f, 0.05f);
            EXPECT_NEAR(delayAt(1654), 0.0f, 0.05f);
            EXPECT_NEAR(delayAt(3859), 0.0f, 0.05f);
        }
    }
}

// Within a sample of the newest input the cubic's last point lies ahead of
// it; the line holds there what was written a whole line's length ago, so
// reading it lets audio from 5 ms back (the ramp's far past) through.
TEST(DegradeAudioProcessor, NoOutputIsReadFromBeyondTheNewestSample)
{
    struct Case
    {
        int mode;
        float tone;
        float depth;
    };
    // The sine's troughs sweep the delay through its shortest, within a sample.
    const Case cases[] = { { 2, 20.0f, 100.0f }, { 2, 20.0f, 35.0f }, { 2, 200.0f, 35.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.tone << " Hz at depth " << c.depth);
        auto degrade = seededDegrade(5, c.mode, c.depth, c.tone);
        const auto ramp = rampSignal(5000);
        const auto output = processInBlocks(*degrade, { ramp, ramp });
        // A rising ramp read at any delay never comes out above its newest sample.
        float furthestAhead = 0.0f;
        for (size_t i = 300; i < ramp.size(); ++i)
            furthestAhead = std::max(furthestAhead, (output[0][i] - ramp[i]) * 1000.0f);
        EXPECT_LE(furthestAhead, 0.01f) << "samples ahead of the input";
    }
}

// Automation throwing "Tone" and "Spread" between two settings block after
// block redesigns the noise band-pass each time. Its history, read under
// another design, must not pump the noise up: saturated, the delay sticks at
// its ends; overflowed, the noise turns to NaN and the effect falls silent
// for good.
TEST(DegradeAudioProcessor, ToneAndSpreadThrownBetweenSettingsKeepTheNoiseBounded)
{
    struct Case
    {
        double rate;
        int block;
        float toneA, spreadA, toneB, spreadB;
    };
    const Case cases[] = {
        { 44100.0, 8, 20.0f, 0.0f, 20000.0f, 100.0f },   { 44100.0, 128, 20.0f, 0.0f, 20000.0f, 0.0f },
        { 44100.0, 512, 20.0f, 0.0f, 200.0f, 0.0f },      { 8000.0, 32, 20.0f, 0.0f, 20000.0f, 100.0f },
        { 192000.0, 128, 20.0f, 0.0f, 20000.0f, 100.0f }, { 192000.0, 2, 1000.0f, 0.0f, 20000.0f, 100.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz in blocks of " << c.block << ", " << c.toneA << " Hz / "
                                          << c.spreadA << " % against " << c.toneB << " Hz / " << c.spreadB << " %");
        auto degrade = preparedSignalEffect<DegradeAudioProcessor>(c.rate, c.block);
        degrade->seedRandomness(9);
        degrade->reset();
        setEffectParameter(*degrade, "mode", 0.0f);
        setEffectParameter(*degrade, "depth", 100.0f);
        const float swing = static_cast<float>(degrade->maximumModulationDelay() - 4);
        // A ramp of 1e-4 a sample: each output tells how far back it was read.
        constexpr float step = 1.0e-4f;
        const int total = static_cast<int>(2.0 * c.rate);
        const int measured = total / 2;
        int outOfRange = 0;
        int atAnEnd = 0;
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block(2, c.block);
        for (int start = 0, index = 0; start < total; start += c.block, ++index)
        {
            const bool first = index % 2 == 0;
            setEffectParameter(*degrade, "tone", first ? c.toneA : c.toneB);
            setEffectParameter(*degrade, "spread", first ? c.spreadA : c.spreadB);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < c.block; ++i)
                    block.setSample(channel, i, static_cast<float>(start + i) * step);
            degrade->processBlock(block, midi);
            if (start < total - measured)
                continue;
            for (int i = 0; i < c.block; ++i)
            {
                const float delay = (static_cast<float>(start + i) * step - block.getSample(0, i)) / step;
                outOfRange += delay < -0.1f || delay > swing + 0.1f ? 1 : 0;
                atAnEnd += std::abs(delay) < 0.1f || std::abs(delay - swing) < 0.1f ? 1 : 0;
            }
        }
        EXPECT_EQ(outOfRange, 0) << "samples not read from the delay line";
        EXPECT_LT(atAnEnd, measured / 10) << "samples with the delay stuck at an end, of " << measured;
    }
}

TEST(DegradeAudioProcessor, ToneIsLimitedBelowNyquist)
{
    auto degrade = preparedSignalEffect<DegradeAudioProcessor>(degradeRate);
    setEffectParameter(*degrade, "tone", 20000.0f);
    const std::vector<float> silence(32);
    processInBlocks(*degrade, { silence, silence });
    EXPECT_FLOAT_EQ(degrade->settingsInUse().tone, 19845.0f);
}

TEST(DegradeAudioProcessor, UnpreparedItPassesTheAudio)
{
    initialiseJuceForProcess();
    DegradeAudioProcessor degrade;
    const auto input = sineSignal(300.0, degradeRate, 1000);
    EXPECT_EQ(processInBlocks(degrade, { input, input })[0], input);
}

TEST(DegradeAudioProcessor, ASeedMakesTheNoiseReproducible)
{
    const auto input = sineSignal(500.0, degradeRate, 6000, 0.8);
    for (const int mode : { 0, 1 })
    {
        SCOPED_TRACE(mode);
        const auto first = processInBlocks(*seededDegrade(42, mode, 100.0f), { input, input });
        const auto again = processInBlocks(*seededDegrade(42, mode, 100.0f), { input, input });
        const auto other = processInBlocks(*seededDegrade(43, mode, 100.0f), { input, input });
        EXPECT_EQ(first, again);
        EXPECT_NE(first[0], other[0]);
        // Shared noise moves both channels alike; wide noise gives each its own.
        EXPECT_EQ(first[0] == first[1], mode == 0);
    }
}

// A bypassed block runs through the delay lines, unheard: the first samples
// after it read what the bypass passed, where emptied lines gave out zeros,
// a drop-out as loud as the music.
TEST(DegradeAudioProcessor, ABypassedBlockKeepsTheDelayLinesHearingTheInput)
{
    auto degrade = seededDegrade(3, 2, 100.0f, 20.0f);
    const std::vector<float> ones(512, 1.0f);
    const auto settled = processInBlocks(*degrade, { ones, ones });
    EXPECT_FLOAT_EQ(settled[0].back(), 1.0f);

    juce::AudioBuffer<float> bypassed(2, 512);
    for (int channel = 0; channel < 2; ++channel)
        bypassed.copyFrom(channel, 0, ones.data(), 512);
    juce::MidiBuffer midi;
    degrade->processBlockBypassed(bypassed, midi);
    EXPECT_EQ(bypassed.getSample(0, 100), 1.0f) << "the audio passes unchanged";

    const auto resumed = processInBlocks(*degrade, { ones, ones });
    for (const int at : { 0, 100, 300 })
        EXPECT_FLOAT_EQ(resumed[0][static_cast<size_t>(at)], 1.0f) << "sample " << at;
}

} // namespace
} // namespace tramelo_engine::testing

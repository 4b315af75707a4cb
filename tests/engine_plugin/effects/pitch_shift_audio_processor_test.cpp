/*
 * Checks the pitch shifter at two levels: the core's window and ring sizes directly, and the
 * processor's output block by block. The processor tests prepare first, store raw parameter values
 * where the defaults don't fit, then call processBlock, which overwrites the buffer it is given.
 * Inputs are repeatable noise or a sine, so the output can be compared with a kept copy or a known
 * slope.
 */
#include "engine_plugin/effects/pitch_shift_audio_processor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tramelo_engine::testing
{
namespace
{
TEST(PitchShiftTest, WindowIsTwentyMillisecondsWithinItsLimits)
{
    // 20 ms at 44100 Hz is 882 samples. At 22050 Hz it would be 441, raised to 512; at 96000 Hz
    // 1920, cut to 1024. A zero or NaN rate gives the 44100 Hz window.
    const std::pair<double, int> cases[] = { { 44100.0, 882 }, { 22050.0, 512 }, { 96000.0, 1024 },
                                             { 0.0, 882 },     { NAN, 882 } };
    for (const auto& [rate, window] : cases)
    {
        EXPECT_EQ(PitchShiftCore::windowFor(rate), window) << rate;
        PitchShiftCore core;
        core.prepare(rate);
        EXPECT_EQ(core.getBufferLength(), window + 2) << rate;
    }
}

juce::AudioBuffer<float> noise(int samples)
{
    // The fixed seed makes failures repeatable. One generator fills both channels in turn, so they
    // differ and mixed-up channels would show.
    juce::Random random(7);
    juce::AudioBuffer<float> buffer(2, samples);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(channel, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

TEST(PitchShiftTest, NoShiftAtFullMixDelaysByHalfAWindow)
{
    // Semitones and mix keep their defaults, so this also pins those to no shift and full mix.
    PitchShiftAudioProcessor shifter;
    shifter.prepareToPlay(44100.0, 2048);
    const auto input = noise(2048);
    auto output = input;
    juce::MidiBuffer midi;
    shifter.processBlock(output, midi);
    for (int channel = 0; channel < 2; ++channel)
    {
        // Half of the 882-sample window is 441: until then the reads reach only the silence from
        // before the first block.
        for (int i = 0; i < 441; ++i)
            ASSERT_NEAR(output.getSample(channel, i), 0.0f, 1.0e-6f) << i;
        for (int i = 441; i < 2048; ++i)
            ASSERT_NEAR(output.getSample(channel, i), input.getSample(channel, i - 441), 1.0e-5f) << i;
    }
}

TEST(PitchShiftTest, MixZeroPassesTheInputBitExactWhileShifting)
{
    PitchShiftAudioProcessor shifter;
    shifter.prepareToPlay(48000.0, 1024);
    shifter.rawParameter("mix")->store(0.0f);
    shifter.rawParameter("semitones")->store(7.0f);
    const auto input = noise(1024);
    auto output = input;
    juce::MidiBuffer midi;
    // Three rounds make 3072 samples, past the 960-sample window at 48000 Hz, so the later ones
    // run with a filled history.
    for (int round = 0; round < 3; ++round)
    {
        output = input;
        shifter.processBlock(output, midi);
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ(output.getSample(0, i), input.getSample(0, i)) << i;
    }
}

// A read crossing the ring's end blends into its first sample, not into silence:
// a shifted sine stays smooth, with no spike once per buffer cycle.
TEST(PitchShiftTest, AShiftedSineHasNoStepWhereTheReadsWrapAround)
{
    for (const float semitones : { 3.0f, -5.0f, 12.0f })
    {
        SCOPED_TRACE(semitones);
        PitchShiftAudioProcessor shifter;
        shifter.prepareToPlay(44100.0, 512);
        shifter.rawParameter("semitones")->store(semitones);
        juce::MidiBuffer midi;
        float previous = 0.0f, largestStep = 0.0f;
        for (int block = 0; block < 16; ++block)
        {
            juce::AudioBuffer<float> buffer(2, 512);
            for (int i = 0; i < 512; ++i)
            {
                // Time counts on across blocks; restarting it at each block would put a step into
                // the input itself.
                const auto t = static_cast<double>(block * 512 + i) / 44100.0;
                const auto v = static_cast<float>(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * t));
                buffer.setSample(0, i, v);
                buffer.setSample(1, i, v);
            }
            shifter.processBlock(buffer, midi);
            for (int i = 0; i < 512; ++i)
            {
                const auto y = buffer.getSample(0, i);
                // Block 2 starts at sample 1024, beyond the 882-sample window, so the fade-in from
                // silence isn't measured.
                if (block >= 2) // past the first window
                    largestStep = std::max(largestStep, std::abs(y - previous));
                previous = y;
            }
        }
        // A 0.5 sine at up to 440 Hz moves at most about 0.031 per sample.
        EXPECT_LT(largestStep, 0.08f);
    }
}

TEST(PitchShiftTest, AnUnpreparedCoreAndAMonoBlock)
{
    PitchShiftCore unprepared;
    auto block = noise(64);
    const auto before = block;
    unprepared.process(block);
    EXPECT_EQ(block.getSample(1, 10), before.getSample(1, 10)) << "an unprepared core passes the audio";

    PitchShiftAudioProcessor shifter;
    shifter.prepareToPlay(44100.0, 1024);
    juce::AudioBuffer<float> mono(1, 1024);
    mono.copyFrom(0, 0, noise(1024), 0, 0, 1024);
    juce::MidiBuffer midi;
    shifter.processBlock(mono, midi);
    // Sample 100 lies within the 441-sample delay, so a processed channel is silent there, while
    // an untouched one would still hold noise.
    EXPECT_EQ(mono.getSample(0, 100), 0.0f) << "shifted (delayed) on its one channel";
}

} // namespace
} // namespace tramelo_engine::testing

#include "engine_plugin/effects/pitch_shift_audio_processor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tramelo_engine::testing
{
namespace
{
TEST(PitchShiftTest, WindowIsTwentyMillisecondsWithinItsLimits)
{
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
    juce::Random random(7);
    juce::AudioBuffer<float> buffer(2, samples);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(channel, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

TEST(PitchShiftTest, NoShiftAtFullMixDelaysByHalfAWindow)
{
    PitchShiftAudioProcessor shifter;
    shifter.prepareToPlay(44100.0, 2048);
    const auto input = noise(2048);
    auto output = input;
    juce::MidiBuffer midi;
    shifter.processBlock(output, midi);
    for (int channel = 0; channel < 2; ++channel)
    {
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
    for (int round = 0; round < 3; ++round)
    {
        output = input;
        shifter.processBlock(output, midi);
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ(output.getSample(0, i), input.getSample(0, i)) << i;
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
    EXPECT_EQ(mono.getSample(0, 100), 0.0f) << "shifted (delayed) on its one channel";
}

} // namespace
} // namespace tramelo_engine::testing

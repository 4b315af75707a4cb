#pragma once

#include "engine_plugin/effects/built_in_effect_processor.h"
#include "tests/engine_plugin/engine/engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tramelo_engine::testing
{

// Small signals and drivers for the dynamics effects' golden tests.

template <typename Effect>
std::unique_ptr<Effect> preparedDynamicsEffect(double rate, int blockSize, int channels = 2)
{
    initialiseJuceForProcess();
    auto effect = std::make_unique<Effect>();
    effect->setPlayConfigDetails(channels, channels, rate, blockSize);
    effect->prepareToPlay(rate, blockSize);
    return effect;
}

// Sets a parameter by id in its own unit; fails the test for an unknown id.
inline void setDynamicsParameter(juce::AudioProcessor& effect, const juce::String& id, float value)
{
    for (auto* parameter : effect.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            ranged != nullptr && ranged->getParameterID() == id)
        {
            ranged->setValueNotifyingHost(ranged->convertTo0to1(value));
            return;
        }
    ADD_FAILURE() << "no parameter " << id;
}

// A sine of the given peak on every channel, starting at phase 0.
inline juce::AudioBuffer<float> dynamicsSine(int channels, int samples, double frequency, double rate, float peak)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int i = 0; i < samples; ++i)
    {
        const auto value = static_cast<float>(peak * std::sin(juce::MathConstants<double>::twoPi * frequency * i / rate));
        for (int channel = 0; channel < channels; ++channel)
            buffer.setSample(channel, i, value);
    }
    return buffer;
}

// Runs a long signal through the effect in blocks, in place.
inline void processDynamicsInBlocks(juce::AudioProcessor& effect, juce::AudioBuffer<float>& signal, int blockSize,
                                    bool bypassed = false)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        const int length = std::min(blockSize, signal.getNumSamples() - start);
        float* channels[2] = { signal.getWritePointer(0, start),
                               signal.getNumChannels() > 1 ? signal.getWritePointer(1, start) : nullptr };
        juce::AudioBuffer<float> view(channels, signal.getNumChannels(), length);
        if (bypassed)
            effect.processBlockBypassed(view, midi);
        else
            effect.processBlock(view, midi);
    }
}

inline float dynamicsPeak(const juce::AudioBuffer<float>& buffer, int channel, int from, int to)
{
    return buffer.getMagnitude(channel, from, to - from);
}

inline float dynamicsRms(const juce::AudioBuffer<float>& buffer, int channel, int from, int to)
{
    return buffer.getRMSLevel(channel, from, to - from);
}

inline float dynamicsDecibels(float gain)
{
    return 20.0f * std::log10(gain);
}

// The amplitude of one frequency in a channel (a single-bin projection over
// whole periods).
inline float dynamicsAmplitudeAt(const juce::AudioBuffer<float>& buffer, int channel, int from, int to,
                                 double frequency, double rate)
{
    double re = 0.0, im = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double angle = juce::MathConstants<double>::twoPi * frequency * i / rate;
        re += buffer.getSample(channel, i) * std::cos(angle);
        im += buffer.getSample(channel, i) * std::sin(angle);
    }
    return static_cast<float>(2.0 * std::sqrt(re * re + im * im) / (to - from));
}

} // namespace tramelo_engine::testing

#pragma once

#include "engine_plugin/effects/built_in_effect_processor.h"
#include "tests/engine_plugin/effects/effect_parameter_table.h"
#include "tests/engine_plugin/engine/engine_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace tramelo_engine::testing
{

// Signals, measurements and reference designs for the built-in effects'
// DSP tests. The reference biquads are written out here from the textbook
// formulas, not taken from the library the effects use.

template <typename Effect>
std::unique_ptr<Effect> preparedSignalEffect(double rate, int blockSize = 512)
{
    initialiseJuceForProcess();
    auto effect = std::make_unique<Effect>();
    effect->setPlayConfigDetails(2, 2, rate, blockSize);
    effect->prepareToPlay(rate, blockSize);
    return effect;
}

// A parameter set in its own unit, through the parameter object as the engine does.
inline void setEffectParameter(BuiltInEffectProcessor& effect, const char* id, float value)
{
    auto* parameter = effect.getParameterTree().getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// Runs `input` (one vector per channel) through the effect in blocks of
// `blockSize` and returns what came out.
inline std::vector<std::vector<float>> processInBlocks(juce::AudioProcessor& effect,
                                                       const std::vector<std::vector<float>>& input,
                                                       int blockSize = 512)
{
    auto output = input;
    const int channels = static_cast<int>(output.size());
    const int total = static_cast<int>(output[0].size());
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        const int length = std::min(blockSize, total - start);
        juce::AudioBuffer<float> block(channels, length);
        for (int channel = 0; channel < channels; ++channel)
            block.copyFrom(channel, 0, output[static_cast<size_t>(channel)].data() + start, length);
        effect.processBlock(block, midi);
        for (int channel = 0; channel < channels; ++channel)
            std::copy_n(block.getReadPointer(channel), length, output[static_cast<size_t>(channel)].data() + start);
    }
    return output;
}

// Plays blocks of `signal(channel, sample)` through two prepared effects, the
// first bypassed for the blocks from `bypassFrom` up to `bypassTo`; a NaN and
// an infinity in block `damagedBlock` (none for -1) reach the second as the
// zeros the first's cleaning makes of them. Once the bypass is over, the two
// must answer alike: the first left it as if it had never been bypassed.
inline void expectLeavingBypassAsIfNeverBypassed(juce::AudioProcessor& bypassing, juce::AudioProcessor& neverBypassed,
                                                 int channels, int blockSize, int blocks, int bypassFrom, int bypassTo,
                                                 int damagedBlock,
                                                 const std::function<float(int channel, int sample)>& signal)
{
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> block(channels, blockSize);
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < blockSize; ++i)
                block.setSample(channel, i, signal(channel, b * blockSize + i));
        juce::AudioBuffer<float> same;
        same.makeCopyOf(block);
        if (b == damagedBlock)
            for (int channel = 0; channel < channels; ++channel)
            {
                block.setSample(channel, 10, std::numeric_limits<float>::quiet_NaN());
                block.setSample(channel, 11, std::numeric_limits<float>::infinity());
                same.setSample(channel, 10, 0.0f);
                same.setSample(channel, 11, 0.0f);
            }
        if (b >= bypassFrom && b < bypassTo)
            bypassing.processBlockBypassed(block, midi);
        else
            bypassing.processBlock(block, midi);
        neverBypassed.processBlock(same, midi);
        if (b < bypassTo)
            continue;
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_NEAR(block.getSample(channel, i), same.getSample(channel, i), 1.0e-6f)
                    << "block " << b - bypassTo << " after the bypass, channel " << channel << ", sample " << i;
    }
}

inline std::vector<float> sineSignal(double frequency, double rate, int samples, double amplitude = 0.5)
{
    std::vector<float> sine(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        sine[static_cast<size_t>(i)] =
            static_cast<float>(amplitude * std::sin(juce::MathConstants<double>::twoPi * frequency * i / rate));
    return sine;
}

// The last sample of any channel at least `level` in magnitude; 0 when none is.
inline int lastSampleReaching(const juce::AudioBuffer<float>& buffer, float level)
{
    int last = 0;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (std::abs(buffer.getSample(channel, i)) >= level)
                last = std::max(last, i);
    return last;
}

inline double rmsOf(const std::vector<float>& values, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < values.size(); ++i)
        sum += static_cast<double>(values[i]) * values[i];
    return std::sqrt(sum / static_cast<double>(values.size() - from));
}

// The gain in dB a sine meets on channel 0: one second to settle, then the
// level over the next half second (24000 samples at 48 kHz hold whole periods
// of every frequency the tests use).
inline double measuredSineGainDb(juce::AudioProcessor& effect, double frequency, double rate, double amplitude = 0.25)
{
    const int settle = static_cast<int>(rate);
    const int window = static_cast<int>(rate / 2.0);
    const auto sine = sineSignal(frequency, rate, settle + window, amplitude);
    const auto output = processInBlocks(effect, { sine, sine });
    return 20.0 * std::log10(rmsOf(output[0], static_cast<size_t>(settle)) / rmsOf(sine, static_cast<size_t>(settle)));
}

// The largest sample-to-sample steps of channel 0 while a 0.5 sine at 110 Hz
// runs through the effect in blocks of `block` samples, settled (what 512-
// sample blocks 20 to 29 span) and after `move` ran where block 30 starts
// (blocks 30 to 39). A sine this slow steps by at most 0.0072 at 48 kHz; a
// click steps by far more.
struct StepsAroundAMove
{
    float settled = 0.0f;
    float moved = 0.0f;
};

// `thenMove`, when given, runs one block later: a second change while the
// first is still gliding.
inline StepsAroundAMove stepsAroundAMove(juce::AudioProcessor& effect, double rate, const std::function<void()>& move,
                                         const std::function<void()>& thenMove = {}, int block = 512)
{
    // The spans are those of blocks of 512 samples, whatever the block size.
    const int perLongBlock = std::max(512 / block, 1);
    const int moveAt = 30 * perLongBlock;
    const int blocks = 40 * perLongBlock;
    const auto sine = sineSignal(110.0, rate, blocks * block);
    juce::MidiBuffer midi;
    StepsAroundAMove steps;
    float previous = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        if (b == moveAt)
            move();
        if (b == moveAt + 1 && thenMove)
            thenMove();
        juce::AudioBuffer<float> buffer(2, block);
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom(channel, 0, sine.data() + b * block, block);
        effect.processBlock(buffer, midi);
        for (int i = 0; i < block; ++i)
        {
            const float step = std::abs(buffer.getSample(0, i) - previous);
            previous = buffer.getSample(0, i);
            if (b >= moveAt)
                steps.moved = std::max(steps.moved, step);
            else if (b >= 20 * perLongBlock)
                steps.settled = std::max(steps.settled, step);
        }
    }
    return steps;
}

// b0, b1, b2, a0, a1, a2.
using ReferenceBiquad = std::array<double, 6>;

inline std::complex<double> biquadResponse(const ReferenceBiquad& c, double frequency, double rate)
{
    const auto z = std::polar(1.0, -juce::MathConstants<double>::twoPi * frequency / rate);
    return (c[0] + c[1] * z + c[2] * z * z) / (c[3] + c[4] * z + c[5] * z * z);
}

inline double biquadGainDb(const ReferenceBiquad& c, double frequency, double rate)
{
    return 20.0 * std::log10(std::abs(biquadResponse(c, frequency, rate)));
}

// Second-order Butterworth (Q = 1/sqrt 2) high-pass or low-pass by the bilinear transform.
inline ReferenceBiquad referenceButterworth(bool high, double rate, double frequency)
{
    const double k = std::tan(juce::MathConstants<double>::pi * frequency / rate);
    const double root2 = std::sqrt(2.0);
    const double a0 = 1.0 + root2 * k + k * k;
    const double a1 = 2.0 * (k * k - 1.0);
    const double a2 = 1.0 - root2 * k + k * k;
    if (high)
        return { 1.0, -2.0, 1.0, a0, a1, a2 };
    return { k * k, 2.0 * k * k, k * k, a0, a1, a2 };
}

inline ReferenceBiquad referencePeak(double rate, double frequency, double q, double gainDb)
{
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w = juce::MathConstants<double>::twoPi * frequency / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    return { 1.0 + alpha * a, -2.0 * std::cos(w), 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * std::cos(w), 1.0 - alpha / a };
}

inline ReferenceBiquad referenceShelf(bool high, double rate, double frequency, double q, double gainDb)
{
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w = juce::MathConstants<double>::twoPi * frequency / rate;
    const double c = std::cos(w);
    const double beta = std::sin(w) * std::sqrt(a) / q;
    const double s = high ? -1.0 : 1.0;
    return { a * ((a + 1.0) - s * (a - 1.0) * c + beta),
             s * 2.0 * a * ((a - 1.0) - s * (a + 1.0) * c),
             a * ((a + 1.0) - s * (a - 1.0) * c - beta),
             (a + 1.0) + s * (a - 1.0) * c + beta,
             -s * 2.0 * ((a - 1.0) + s * (a + 1.0) * c),
             (a + 1.0) + s * (a - 1.0) * c - beta };
}

// Rows of an effect's parameter table in the short form.
inline ExpectedEffectParameter floatRow(const char* id, const char* name, float start, float end, float step,
                                        float skew, float defaultValue, const char* unit = "")
{
    return { id, name, ExpectedEffectParameter::Kind::floating, start, end, step, skew, defaultValue, unit };
}

inline ExpectedEffectParameter toggleRow(const char* id, const char* name, bool defaultValue)
{
    return { id, name, ExpectedEffectParameter::Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, defaultValue ? 1.0f : 0.0f };
}

inline ExpectedEffectParameter choiceRow(const char* id, const char* name, const juce::StringArray& choices,
                                         int defaultIndex)
{
    return { id,   name, ExpectedEffectParameter::Kind::choice, 0.0f, static_cast<float>(choices.size() - 1), 1.0f,
             1.0f, static_cast<float>(defaultIndex), "", choices };
}

} // namespace tramelo_engine::testing

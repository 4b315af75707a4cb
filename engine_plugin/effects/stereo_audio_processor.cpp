/*
 * Splits each block at a crossover, widens the upper band as mid and side, adds the lows back and
 * folds the sum towards mono by a ramped amount. updateParameters only stores targets; processCore
 * moves the ramps towards them. prepareToPlay must come first, as it sizes the scratch buffer and
 * the delay rings. The inherited fade runs processCore for bypassed blocks too, so filter, ring
 * and ramp state moves on there as well.
 */
#include "engine_plugin/effects/stereo_audio_processor.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{
namespace
{
// Lags in seconds, scaled by the rate at each read: at 48000 they are 350.4 and 532.8 samples,
// hence the interpolation.
constexpr double lagA = 0.0073;
constexpr double lagB = 0.0111;
constexpr float allPassCoefficient = 0.58f;
constexpr float crossoverTolerance = 0.001f;
} // namespace

StereoAudioProcessor::StereoAudioProcessor() : CrossFadedStereoEffect("Stereo")
{
    widthSlot = declareFloat("width", "Width", { 0.0f, 200.0f, 1.0f, 1.0f }, 100.0f, "%");
    lowBypassSlot = declareFloat("lowBypass", "Low Bypass", { 20.0f, 2000.0f, 1.0f, 0.35f }, 160.0f, "Hz");
    monoSlot = declareBool("mono", "Mono", false);
    finishParameterDeclarations();
}

StereoAudioProcessor::~StereoAudioProcessor() = default;

void StereoAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    rate = sanitiseSampleRate(sampleRate);
    capacity = scratchCapacity(maximumExpectedSamplesPerBlock);
    if (work.getNumChannels() != 2 || work.getNumSamples() != capacity)
        work.setSize(2, capacity);
    work.clear();
    crossover.prepare({ rate, static_cast<juce::uint32>(capacity), 2 });
    crossover.reset();
    crossoverGiven = -1.0f;
    // Room for 20 ms, 964 samples at 48000, keeps the ring longer than both lags; a longer lag
    // would wrap round to a wrong delay.
    const int lineLength = std::max(static_cast<int>(std::ceil(0.02 * rate)), 128) + 4;
    for (auto& line : decorrelation)
        line.samples.assign(static_cast<size_t>(lineLength), 0.0f);
    // Also returns the positions to 0, as one left from a longer ring could point past the end of
    // a shorter one.
    clearDecorrelation();
    widthRamp.reset(static_cast<int>(std::floor(0.02 * rate)));
    monoRamp.reset(static_cast<int>(std::floor(0.02 * rate)));
    crossoverRamp.reset(static_cast<int>(std::floor(0.04 * rate)));
    // Needs the new rate for its frequency limit, and must precede the ramp settings below so that
    // the first block starts settled instead of gliding.
    updateParameters();
    widthRamp.setCurrentAndTargetValue(widthFactor);
    monoRamp.setCurrentAndTargetValue(monoAmount);
    crossoverRamp.setCurrentAndTargetValue(crossoverTarget);
    crossover.setCutoffFrequency(crossoverTarget);
    crossoverGiven = crossoverTarget;
    prepareFade(rate, capacity);
}

void StereoAudioProcessor::reset()
{
    work.clear();
    crossover.reset();
    clearDecorrelation();
    fade.reset();
}

void StereoAudioProcessor::clearDecorrelation() noexcept
{
    for (auto& line : decorrelation)
    {
        std::fill(line.samples.begin(), line.samples.end(), 0.0f);
        line.position = 0;
        line.previousInput = 0.0f;
        line.previousOutput = 0.0f;
    }
}

void StereoAudioProcessor::updateParameters()
{
    const float width = widthSlot->load(std::memory_order_relaxed);
    widthFactor = clampFinite(width / 100.0f, 0.0f, 2.0f, 1.0f);
    crossoverTarget = clampFilterFrequency(lowBypassSlot->load(std::memory_order_relaxed), rate, 20.0f, 20.0f);
    monoAmount = monoSlot->load(std::memory_order_relaxed) >= 0.5f ? 1.0f : 0.0f;
}

float StereoAudioProcessor::readDelayed(DecorrelationLine& line, float input, double lagSamples) const noexcept
{
    const int length = static_cast<int>(line.samples.size());
    line.samples[static_cast<size_t>(line.position)] = input;
    // With a length of 964, position 10 and lag 350.4, q is -340.4, then 623.6 after the wrap: 0.4
    // of sample 623 plus 0.6 of sample 624.
    double q = std::fmod(static_cast<double>(line.position) - lagSamples, static_cast<double>(length));
    if (q < 0.0)
        q += length;
    const int first = std::clamp(static_cast<int>(q), 0, length - 1);
    const int second = first + 1 == length ? 0 : first + 1;
    const auto fraction = static_cast<float>(q - std::floor(q));
    const float a = line.samples[static_cast<size_t>(first)];
    const float b = line.samples[static_cast<size_t>(second)];
    line.position = line.position + 1 == length ? 0 : line.position + 1;
    return a + (b - a) * fraction;
}

void StereoAudioProcessor::processCore(juce::AudioBuffer<float>& buffer) noexcept
{
    const int samples = buffer.getNumSamples();
    // A block longer than the scratch buffer passes unchanged, and no ramp or filter moves.
    if (samples <= 0 || samples > capacity)
        return;
    copyInputToScratch(buffer, work);
    widthRamp.setTargetValue(widthFactor);
    monoRamp.setTargetValue(monoAmount);
    crossoverRamp.setTargetValue(crossoverTarget);
    // The crossover glides per block, keeping its redesign out of the sample loop.
    const float frequency = clampFilterFrequency(crossoverRamp.skip(samples), rate, 20.0f, 20.0f);
    // The frequency is the ramp's value at the block's end. Once the glide settles, the difference
    // stays within the tolerance and the filter is not redesigned.
    if (std::abs(frequency - crossoverGiven) > crossoverTolerance)
    {
        crossover.setCutoffFrequency(frequency);
        crossoverGiven = frequency;
    }

    float* left = work.getWritePointer(0);
    float* right = work.getWritePointer(1);
    auto& lineA = decorrelation[0];
    auto& lineB = decorrelation[1];
    for (int i = 0; i < samples; ++i)
    {
        const float m = widthRamp.getNextValue();
        float lowL = 0.0f, highL = 0.0f, lowR = 0.0f, highR = 0.0f;
        crossover.processSample(0, left[i], lowL, highL);
        crossover.processSample(1, right[i], lowR, highR);
        const float mid = (highL + highR) * 0.5f;
        const float side = (highL - highR) * 0.5f;

        const float x = readDelayed(lineA, mid, lagA * rate);
        // A first-order all-pass on the delayed mid. Line B uses the coefficient with opposite
        // signs, so the two copies differ in phase as well as in lag.
        const float a = lineA.previousInput - allPassCoefficient * x + allPassCoefficient * lineA.previousOutput;
        lineA.previousInput = x;
        lineA.previousOutput = a;
        const float y = readDelayed(lineB, mid, lagB * rate);
        const float b = lineB.previousInput + allPassCoefficient * y - allPassCoefficient * lineB.previousOutput;
        lineB.previousInput = y;
        lineB.previousOutput = b;

        // At m = 0 this is the plain side, so the bands simply add up again; at m = 1 the side is
        // scaled by 1.55 and 0.425 * (a - b) joins it. Added left and subtracted right, it cancels
        // in the mono sum.
        const float widened = 0.5f * (a - b) * 0.85f * m + (1.0f + 0.55f * m) * side;
        float outL = mid + lowL + widened;
        float outR = mid + lowR - widened;
        const float k = monoRamp.getNextValue();
        // The centre is taken before either output moves. With outputs 0.8 and 0.2 and k = 0.5,
        // they become 0.65 and 0.35; at k = 1 both equal the centre.
        const float centre = (outL + outR) * 0.5f;
        outL += (centre - outL) * k;
        outR += (centre - outR) * k;
        left[i] = outL;
        right[i] = outR;
    }
    // A sample near the float limit overflows in the crossover and the
    // all-passes; their NaN would feed back for good. Snapping clears NaN as
    // it clears denormals, so they start again once the lines pass it on.
    crossover.snapToZero();
    for (auto* memory : { &lineA.previousInput, &lineA.previousOutput, &lineB.previousInput, &lineB.previousOutput })
        JUCE_SNAP_TO_ZERO(*memory);
    // A mono buffer takes back only the left result.
    for (int channel = 0; channel < std::min(buffer.getNumChannels(), 2); ++channel)
        buffer.copyFrom(channel, 0, work, channel, 0, samples);
}

} // namespace tramelo_engine

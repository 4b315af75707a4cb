/*
 * Mixes the first two channels through a mid/side matrix whose four settings glide sample by
 * sample, and records the processed blocks for a display. updateParameters turns the parameter
 * slots into factors, processCore hands these to the ramps as targets and works in a two-channel
 * scratch buffer, and processEffect appends the result to the scope ring. prepareToPlay has to run
 * first: it sizes the scratch, and processCore leaves a longer block unchanged.
 */
#include "engine_plugin/effects/stereo_pro_audio_processor.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{
namespace
{
constexpr float clipLevel = 1.25f;
constexpr float quarterPi = juce::MathConstants<float>::pi / 4.0f;
constexpr float rootTwo = juce::MathConstants<float>::sqrt2;

// Bends the signal smoothly toward ±1.25: an input of 1 leaves as 1.25 * tanh(0.8), about 0.83. A
// non-finite input becomes silence, because tanh would pass a NaN on.
float softClip(float x) noexcept
{
    return std::isfinite(x) ? clipLevel * std::tanh(x / clipLevel) : 0.0f;
}

float finiteOr(float value, float fallback) noexcept
{
    return std::isfinite(value) ? value : fallback;
}
} // namespace

StereoProAudioProcessor::StereoProAudioProcessor() : CrossFadedStereoEffect("Stereo Pro")
{
    gainSlot = declareFloat("gain", "Gain", { -18.0f, 18.0f, 0.1f, 1.0f }, 0.0f, "dB");
    widthSlot = declareFloat("width", "Width", { 0.0f, 300.0f, 1.0f, 1.0f }, 100.0f, "%");
    asymmetrySlot = declareFloat("asymmetry", "Asymmetry", { -100.0f, 100.0f, 1.0f, 1.0f }, 0.0f, "%");
    rotationSlot = declareFloat("rotation", "Rotation", { -90.0f, 90.0f, 1.0f, 1.0f }, 0.0f, "deg");
    finishParameterDeclarations();
}

StereoProAudioProcessor::~StereoProAudioProcessor() = default;

void StereoProAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const double rate = sanitiseSampleRate(sampleRate);
    capacity = scratchCapacity(maximumExpectedSamplesPerBlock);
    if (work.getNumChannels() != 2 || work.getNumSamples() != capacity)
        work.setSize(2, capacity);
    work.clear();
    const int steps = static_cast<int>(std::floor(0.02 * rate));
    for (auto* ramp : { &gainRamp, &widthRamp, &asymmetryRamp, &rotationRamp })
        ramp->reset(steps);
    // The factors have to be current before the ramps jump to them; otherwise playback would open
    // with a 20 ms glide from older settings.
    updateParameters();
    gainRamp.setCurrentAndTargetValue(gainFactor);
    widthRamp.setCurrentAndTargetValue(widthFactor);
    asymmetryRamp.setCurrentAndTargetValue(asymmetryFactor);
    rotationRamp.setCurrentAndTargetValue(rotationFactor);
    prepareFade(rate, capacity);
    scope.clear();
}

void StereoProAudioProcessor::reset()
{
    work.clear();
    fade.reset();
    scope.clear();
}

std::vector<float> StereoProAudioProcessor::getScopePoints(int count) const
{
    return scope.copyRecent(count);
}

void StereoProAudioProcessor::updateParameters()
{
    gainFactor = effectDecibelsToGain(finiteOr(gainSlot->load(std::memory_order_relaxed), 0.0f));
    // The finite check comes before the clamp, since std::clamp returns a NaN unchanged.
    widthFactor = std::clamp(finiteOr(widthSlot->load(std::memory_order_relaxed), 100.0f) / 100.0f, 0.0f, 3.0f);
    // Stops short of ±1 so that neither side weight, 1 + e or 1 - e, reaches 0: at 100 % they are
    // 1.95 and 0.05.
    asymmetryFactor =
        std::clamp(finiteOr(asymmetrySlot->load(std::memory_order_relaxed), 0.0f) / 100.0f, -0.95f, 0.95f);
    rotationFactor = std::clamp(finiteOr(rotationSlot->load(std::memory_order_relaxed), 0.0f) / 90.0f, -1.0f, 1.0f);
}

void StereoProAudioProcessor::cleanInput(juce::AudioBuffer<float>& firstTwo) noexcept
{
    // The matrix mixes both sides into each output, so a pair with one
    // non-finite side has no finite answer: it becomes 0 on both.
    const int channels = firstTwo.getNumChannels();
    for (int i = 0; i < firstTwo.getNumSamples(); ++i)
    {
        bool finite = true;
        for (int channel = 0; channel < channels; ++channel)
            finite = finite && std::isfinite(firstTwo.getSample(channel, i));
        if (! finite)
            for (int channel = 0; channel < channels; ++channel)
                firstTwo.setSample(channel, i, 0.0f);
    }
}

void StereoProAudioProcessor::processEffect(juce::AudioBuffer<float>& buffer)
{
    CrossFadedStereoEffect::processEffect(buffer);
    scope.append(buffer);
}

void StereoProAudioProcessor::processCore(juce::AudioBuffer<float>& buffer) noexcept
{
    const int samples = buffer.getNumSamples();
    if (samples < 1 || samples > capacity)
        return;
    copyInputToScratch(buffer, work);
    gainRamp.setTargetValue(gainFactor);
    widthRamp.setTargetValue(widthFactor);
    asymmetryRamp.setTargetValue(asymmetryFactor);
    rotationRamp.setTargetValue(rotationFactor);

    float* left = work.getWritePointer(0);
    float* right = work.getWritePointer(1);
    for (int i = 0; i < samples; ++i)
    {
        const float g = gainRamp.getNextValue();
        const float w = widthRamp.getNextValue();
        const float e = asymmetryRamp.getNextValue();
        const float d = rotationRamp.getNextValue();
        // Maps the rotation -1..1 to an angle of 0..pi/2. At 0 both mid weights are sqrt 2 *
        // cos(pi/4) = 1; at -1 the mid goes wholly to the left, with weight 1.41.
        const float theta = (d + 1.0f) * quarterPi;
        const float toLeft = rootTwo * std::cos(theta);
        const float toRight = rootTwo * std::sin(theta);
        const float mid = (left[i] + right[i]) * 0.5f;
        const float side = (left[i] - right[i]) * 0.5f;
        const float sideLeft = (1.0f + e) * w;
        const float sideRight = (1.0f - e) * w;
        // Keeps the matrix from adding gain on either channel.
        const float normaliser =
            1.0f / std::max({ 1.0f, std::abs(sideRight) + std::abs(toRight), std::abs(sideLeft) + std::abs(toLeft) });
        // The gain acts after the normaliser, which does not account for it, and the clip comes
        // last to bound the result. With width 100 % and the rest at 0, inputs 0.8 and 0.4 give
        // mid 0.6, side 0.2 and a normaliser of 1/2, so 0.4 and 0.2 reach the clip.
        left[i] = softClip((toLeft * mid + sideLeft * side) * normaliser * g);
        right[i] = softClip((toRight * mid - sideRight * side) * normaliser * g);
    }
    // A mono buffer receives just the matrix's left output.
    for (int channel = 0; channel < std::min(buffer.getNumChannels(), 2); ++channel)
        buffer.copyFrom(channel, 0, work, channel, 0, samples);
}

} // namespace tramelo_engine

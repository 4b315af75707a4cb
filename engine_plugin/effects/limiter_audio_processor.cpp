/*
 * Limits peaks to a ceiling by computing a gain for each sample and multiplying the block by it.
 * work first holds a copy of the input for the detector, then computeGains overwrites it with the
 * gains that processEffect applies. A bypassed block goes through the same gain computation on a
 * copy, so the detector follows the audio although the result is dropped. The meter is published
 * apart from this, also for empty blocks, and moves smoothly towards the largest reduction of a
 * block.
 */
#include "engine_plugin/effects/limiter_audio_processor.h"

#include "engine_plugin/engine/render_work_buffer.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{
namespace
{
constexpr float limiterLevelTolerance = 0.0001f;
constexpr float limiterReleaseTolerance = 0.01f;
// The share of the remaining distance the meter covers per block: from 0 towards a steady 10 it
// reads 1.8, then about 3.28.
constexpr float limiterMeterSmoothing = 0.18f;

// A NaN last value always counts as moved.
bool limiterSettingMoved(float value, float taken, float tolerance) noexcept
{
    return std::isnan(taken) || std::abs(value - taken) > tolerance;
}
} // namespace

LimiterAudioProcessor::LimiterAudioProcessor() : BuiltInEffectProcessor("Limiter")
{
    thresholdSlot = declareFloat("threshold", "Threshold", { -40.0f, 0.0f, 0.1f, 1.0f }, 0.0f, "dB");
    releaseSlot = declareFloat("release", "Release", { 0.1f, 200.0f, 0.1f, 0.35f }, 1.0f, "ms");
    ceilingSlot = declareFloat("ceiling", "Ceiling", { -40.0f, 0.0f, 0.1f, 1.0f }, 0.0f, "dB");
    stereoSlot = declareBool("stereo", "Stereo", true);
    finishParameterDeclarations();
}

LimiterAudioProcessor::~LimiterAudioProcessor() = default;

void LimiterAudioProcessor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // Has to be set before updateParameters, which derives the release coefficient from it.
    sampleRate = sanitiseSampleRate(newSampleRate);
    capacity = scratchCapacity(maximumExpectedSamplesPerBlock);
    sizeRenderWorkBuffer(work, 2, capacity, maximumExpectedSamplesPerBlock);
    sizeRenderWorkBuffer(bypassCopy, 2, capacity, maximumExpectedSamplesPerBlock);
    reset();
    // Forces the settings to be taken afresh. Without it an unchanged release time would keep the
    // coefficient worked out for the previous sample rate.
    takenThreshold = takenCeiling = takenRelease = std::numeric_limits<float>::quiet_NaN();
    updateParameters();
    gainReduction.publish(0.0f);
}

void LimiterAudioProcessor::reset()
{
    // Only the detector holds signal history; the settings taken and the meter stay.
    detector.clear();
}

void LimiterAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    passBypassedBlock(buffer, bypassCopy, [this](juce::AudioBuffer<float>& copy) {
        copyInputToScratch(copy, work);
        computeGains(copy.getNumSamples());
    });
}

void LimiterAudioProcessor::updateParameters()
{
    const float newThreshold = thresholdSlot->load(std::memory_order_relaxed);
    if (limiterSettingMoved(newThreshold, takenThreshold, limiterLevelTolerance))
        threshold = takenThreshold = newThreshold;
    const float newCeiling = ceilingSlot->load(std::memory_order_relaxed);
    if (limiterSettingMoved(newCeiling, takenCeiling, limiterLevelTolerance))
        ceiling = takenCeiling = newCeiling;
    const float newRelease = releaseSlot->load(std::memory_order_relaxed);
    if (limiterSettingMoved(newRelease, takenRelease, limiterReleaseTolerance))
    {
        // The coefficient is recomputed only when the release has moved, while takenRelease keeps
        // the time in milliseconds for the next comparison.
        releaseCoefficient = onePoleCoefficient(newRelease, sampleRate);
        takenRelease = newRelease;
    }
    linked = stereoSlot->load(std::memory_order_relaxed) != 0.0f;
}

void LimiterAudioProcessor::processEffect(juce::AudioBuffer<float>& buffer)
{
    const int samples = buffer.getNumSamples();
    // work is sized for capacity samples, so a longer block gets no gains and passes as it came;
    // the meter is still published.
    if (samples <= capacity)
    {
        // A copy is needed because computeGains replaces what it reads, and the buffer must keep
        // the input to be multiplied.
        copyInputToScratch(buffer, work);
        computeGains(samples);
        // The gains pass through log10 and pow in single precision, which can
        // leave a peak a few ulps above the ceiling (above full scale at 0 dB);
        // the envelope never falls below the sample, so the clip only takes
        // that rounding off.
        const float ceilingGain = effectDecibelsToGain(ceiling);
        for (int channel = 0; channel < std::min(2, buffer.getNumChannels()); ++channel)
        {
            float* out = buffer.getWritePointer(channel);
            juce::FloatVectorOperations::multiply(out, work.getReadPointer(channel), samples);
            juce::FloatVectorOperations::clip(out, out, -ceilingGain, ceilingGain, samples);
        }
    }
    publishReduction();
}

void LimiterAudioProcessor::processEmptyBlock() noexcept
{
    // When the last part of a split block is empty, the meter makes its one step for that block
    // here.
    publishReduction();
}

// A block that lanes split moves the meter once, at its end, towards the
// largest reduction of all its parts, as it would whole.
void LimiterAudioProcessor::publishReduction() noexcept
{
    const float reduction = peakOverParts(blockReduction, detector.blockReduction());
    if (lastPartOfBlock())
        gainReduction.publish(gainReduction.read() + (reduction - gainReduction.read()) * limiterMeterSmoothing);
}

void LimiterAudioProcessor::computeGains(int samples) noexcept
{
    float* left = work.getWritePointer(0);
    float* right = work.getWritePointer(1);
    // Lifts the whole signal so that the threshold lands on the ceiling. With a threshold of -10
    // dB and a ceiling of -1 dB the lift is 9 dB: a steady peak at 0 dB is cut by 10 and ends at
    // -1 dB, while one at -20 dB rises to -11 dB.
    const float lift = ceiling - threshold;
    // Instant attack: the envelope jumps to any louder sample.
    detector.run(
        left, right, samples, linked,
        [this](float& env, float level) { followWithAttackAndRelease(env, level, 0.0f, releaseCoefficient); },
        [&](int i, float leftEnvelope, float rightEnvelope) {
            // Gain and input share one array, so the detector must have read sample i before this
            // replaces it.
            left[i] = effectDecibelsToGain(lift + detector.gainChange(0, leftEnvelope, threshold, 1.0f));
            right[i] = effectDecibelsToGain(lift + detector.gainChange(1, rightEnvelope, threshold, 1.0f));
        });
}

CompressorMeter LimiterAudioProcessor::getCompressorMeter() const noexcept
{
    return { 0.0f, 0.0f, gainReduction.read(), 0.0f, 0.0f };
}

} // namespace tramelo_engine

/*
 * Tames harsh highs by splitting the signal at a crossover, turning the high band down when it
 * exceeds the threshold, and summing the bands. processEffect copies the input into both band
 * buffers, splitBands filters them in place, and duckBands scales them before they are added into
 * the output. The filters and the detector carry state from block to block, so a bypassed block
 * takes the same path on a copy.
 */
#include "engine_plugin/effects/deesser_audio_processor.h"

#include "engine_plugin/engine/render_work_buffer.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{

DeesserAudioProcessor::DeesserAudioProcessor() : BuiltInEffectProcessor("De-Esser")
{
    thresholdSlot = declareFloat("threshold", "Threshold", { -40.0f, 0.0f, 0.5f, 1.0f }, 0.0f, "dB");
    crossoverSlot = declareFloat("crossoverFreq", "Frequency", { 200.0f, 15000.0f, 1.0f, 0.25f }, 4000.0f, "Hz");
    attackSlot = declareFloat("attack", "Attack", { 0.1f, 50.0f, 0.1f, 0.35f }, 0.1f, "ms");
    releaseSlot = declareFloat("release", "Release", { 5.0f, 100.0f, 0.1f, 0.35f }, 10.0f, "ms");
    stereoSlot = declareBool("stereo", "Stereo", true);
    wideSlot = declareBool("wide", "Wide Band", false);
    finishParameterDeclarations();
}

DeesserAudioProcessor::~DeesserAudioProcessor() = default;

void DeesserAudioProcessor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = sanitiseSampleRate(newSampleRate);
    capacity = scratchCapacity(maximumExpectedSamplesPerBlock);
    sizeRenderWorkBuffer(lowBand, 2, capacity, maximumExpectedSamplesPerBlock);
    sizeRenderWorkBuffer(highBand, 2, capacity, maximumExpectedSamplesPerBlock);
    sizeRenderWorkBuffer(bypassCopy, 2, capacity, maximumExpectedSamplesPerBlock);
    const juce::dsp::ProcessSpec processSpec { sampleRate, static_cast<juce::uint32>(capacity), 2 };
    lowPass.prepare(processSpec);
    highPass.prepare(processSpec);
    lowPass.setType(juce::dsp::LinkwitzRileyFilterType::lowpass);
    highPass.setType(juce::dsp::LinkwitzRileyFilterType::highpass);
    reset();
    updateParameters();
}

void DeesserAudioProcessor::reset()
{
    lowPass.reset();
    highPass.reset();
    detector.clear();
}

void DeesserAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    passBypassedBlock(buffer, bypassCopy, [this](juce::AudioBuffer<float>& copy) { processEffect(copy); });
}

void DeesserAudioProcessor::updateParameters()
{
    // Kept below half the rate: a 15 kHz crossover at 22.05 or 24 kHz would
    // not be a crossover at all.
    crossover = clampFilterFrequency(crossoverSlot->load(std::memory_order_relaxed), sampleRate, 20.0f, 10.0f);
    threshold = thresholdSlot->load(std::memory_order_relaxed);
    const auto rate = static_cast<float>(sampleRate);
    // The time constant in samples becomes a per-sample decay factor. A 10 ms release at 48 kHz
    // spans 480 samples and gives exp(-1/480), about 0.9979, which falls to 1/e after 480 steps.
    // The parameter minimums keep the divisor above zero.
    attackCoefficient = std::exp(-1.0f / (attackSlot->load(std::memory_order_relaxed) / 1000.0f * rate));
    releaseCoefficient = std::exp(-1.0f / (releaseSlot->load(std::memory_order_relaxed) / 1000.0f * rate));
    linked = stereoSlot->load(std::memory_order_relaxed) != 0.0f;
    wideBand = wideSlot->load(std::memory_order_relaxed) != 0.0f;
}

void DeesserAudioProcessor::processEffect(juce::AudioBuffer<float>& buffer)
{
    const int samples = buffer.getNumSamples();
    // The band buffers hold `capacity` samples; a longer block leaves here with its audio
    // unchanged.
    if (samples > capacity)
        return;
    copyInputToScratch(buffer, lowBand);
    copyInputToScratch(buffer, highBand);
    splitBands(samples);
    duckBands(samples);
    for (int channel = 0; channel < std::min(2, buffer.getNumChannels()); ++channel)
    {
        // The copy replaces the input and the low band is then added, so this order matters.
        // Undamped Linkwitz-Riley bands sum to a flat magnitude but a shifted phase, so even
        // without reduction the output differs from the input sample by sample.
        buffer.copyFrom(channel, 0, highBand, channel, 0, samples);
        buffer.addFrom(channel, 0, lowBand, channel, 0, samples);
    }
}

void DeesserAudioProcessor::splitBands(int samples) noexcept
{
    lowPass.setType(juce::dsp::LinkwitzRileyFilterType::lowpass);
    highPass.setType(juce::dsp::LinkwitzRileyFilterType::highpass);
    // Both filters need the same cutoff, or the bands would no longer sum flat.
    lowPass.setCutoffFrequency(crossover);
    highPass.setCutoffFrequency(crossover);
    for (int channel = 0; channel < 2; ++channel)
    {
        float* low = lowBand.getWritePointer(channel);
        float* high = highBand.getWritePointer(channel);
        for (int i = 0; i < samples; ++i)
        {
            // Each band has its own filter because every call advances the filter's state; one
            // filter serving both bands would step twice per sample.
            low[i] = lowPass.processSample(channel, low[i]);
            high[i] = highPass.processSample(channel, high[i]);
        }
    }
    // Clears vanishingly small filter state, which could otherwise linger as slow denormal numbers
    // after the input falls silent.
    lowPass.snapToZero();
    highPass.snapToZero();
}

void DeesserAudioProcessor::duckBands(int samples) noexcept
{
    float* highLeft = highBand.getWritePointer(0);
    float* highRight = highBand.getWritePointer(1);
    float* lowLeft = lowBand.getWritePointer(0);
    float* lowRight = lowBand.getWritePointer(1);
    // The high band is both what the detector listens to and what gets turned down.
    detector.run(
        highLeft, highRight, samples, linked,
        [this](float& env, float level) {
            followWithAttackAndRelease(env, level, attackCoefficient, releaseCoefficient);
        },
        [&](int i, float leftEnvelope, float rightEnvelope) {
            // With the fixed slope of 0.75, an envelope 8 dB over the threshold gives -6 dB,
            // roughly half the amplitude.
            const float leftGain = effectDecibelsToGain(detector.gainChange(0, leftEnvelope, threshold, slope));
            const float rightGain = effectDecibelsToGain(detector.gainChange(1, rightEnvelope, threshold, slope));
            highLeft[i] *= leftGain;
            highRight[i] *= rightGain;
            // The low band takes over the high band's gain and is never measured itself, so loud
            // lows alone trigger no ducking.
            if (wideBand)
            {
                lowLeft[i] *= leftGain;
                lowRight[i] *= rightGain;
            }
        });
}

} // namespace tramelo_engine

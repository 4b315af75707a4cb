#pragma once

#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/effects/stereo_envelope_detector.h"
#include "engine_plugin/engine/effect_visual_sources.h"

#include <array>
#include <limits>

namespace tramelo_engine
{

// Peak limiter with instant attack: below the threshold a fixed lift of
// (ceiling - threshold) dB, above it the peaks held at the ceiling. The
// envelope never falls below the current sample, so no output sample passes
// the ceiling. Publishes its smoothed gain reduction.
class LimiterAudioProcessor : public BuiltInEffectProcessor, public CompressorMeterSource
{
public:
    LimiterAudioProcessor();
    ~LimiterAudioProcessor() override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // A new stream starts with a quiet detector.
    void reset() override;
    // Bypassed, the audio passes untouched while the detector keeps hearing
    // it, so that leaving the bypass gains as the present audio asks: an
    // envelope held from a loud passage before it would duck what follows.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    // Only the reduction: a limiter measures no levels.
    CompressorMeter getCompressorMeter() const noexcept override;

protected:
    void updateParameters() override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;
    void processEmptyBlock() noexcept override;

private:
    void computeGains(int samples) noexcept;
    // One smoothing step of the published reduction towards the last block's.
    void publishReduction() noexcept;

    std::atomic<float>* thresholdSlot = nullptr;
    std::atomic<float>* releaseSlot = nullptr;
    std::atomic<float>* ceilingSlot = nullptr;
    std::atomic<float>* stereoSlot = nullptr;

    double sampleRate = 0.0;
    int capacity = 0;

    float threshold = 0.0f;
    float ceiling = 0.0f;
    float releaseCoefficient = 0.0f;
    bool linked = false;
    // NaN until taken, so the first update always takes them.
    float takenThreshold = std::numeric_limits<float>::quiet_NaN();
    float takenCeiling = std::numeric_limits<float>::quiet_NaN();
    float takenRelease = std::numeric_limits<float>::quiet_NaN();

    StereoEnvelopeDetector detector;
    // A copy of the input, then the gains.
    juce::AudioBuffer<float> work;
    // What the detector hears of a bypassed block.
    juce::AudioBuffer<float> bypassCopy;

    // The largest reduction of the block's parts so far.
    float blockReduction = 0.0f;
    PublishedEffectValue gainReduction;
};

} // namespace tramelo_engine

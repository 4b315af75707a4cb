#pragma once

#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/effects/stereo_envelope_detector.h"

#include <array>

namespace tramelo_engine
{

// Splits the signal with a Linkwitz-Riley crossover, compresses the high band
// 4:1 above the threshold and sums the bands again; in wide-band mode the high
// band's gain ducks the low band too.
class DeesserAudioProcessor : public BuiltInEffectProcessor
{
public:
    DeesserAudioProcessor();
    ~DeesserAudioProcessor() override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // A new stream starts with quiet detectors and empty crossovers.
    void reset() override;
    // Bypassed, the audio passes untouched while the crossovers and detectors
    // keep hearing it, so that leaving the bypass continues from the present
    // audio: state held from before it would ring out as a thump.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    // The crossover frequency the last block ran at.
    float crossoverFrequency() const noexcept { return crossover; }

protected:
    void updateParameters() override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    void splitBands(int samples) noexcept;
    void duckBands(int samples) noexcept;

    std::atomic<float>* thresholdSlot = nullptr;
    std::atomic<float>* crossoverSlot = nullptr;
    std::atomic<float>* attackSlot = nullptr;
    std::atomic<float>* releaseSlot = nullptr;
    std::atomic<float>* stereoSlot = nullptr;
    std::atomic<float>* wideSlot = nullptr;

    double sampleRate = 0.0;
    int capacity = 0;
    // dB of reduction per dB above the threshold: a fixed 4:1 ratio.
    const float slope = 0.75f;

    float crossover = 4000.0f;
    float threshold = 0.0f;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    bool linked = true;
    bool wideBand = false;

    StereoEnvelopeDetector detector;
    juce::AudioBuffer<float> lowBand;
    juce::AudioBuffer<float> highBand;
    // What the crossovers hear of a bypassed block.
    juce::AudioBuffer<float> bypassCopy;
    juce::dsp::LinkwitzRileyFilter<float> lowPass;
    juce::dsp::LinkwitzRileyFilter<float> highPass;
};

} // namespace tramelo_engine

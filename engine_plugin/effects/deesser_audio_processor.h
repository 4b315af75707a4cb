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
    juce::dsp::LinkwitzRileyFilter<float> lowPass;
    juce::dsp::LinkwitzRileyFilter<float> highPass;
};

} // namespace tramelo_engine

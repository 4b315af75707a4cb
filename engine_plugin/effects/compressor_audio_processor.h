#pragma once

#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/effects/effect_biquad.h"
#include "engine_plugin/effects/stereo_envelope_detector.h"
#include "engine_plugin/engine/effect_visual_sources.h"

#include <array>

namespace tramelo_engine
{

// Feed-forward compressor: hard knee, no lookahead, a high-passed sidechain
// that can be bypassed, linked or independent detectors, and a squared-sine
// parallel mix. Publishes smoothed input and output RMS and the block's gain
// reduction for the editor's meter.
class CompressorAudioProcessor : public BuiltInEffectProcessor, public CompressorMeterSource
{
public:
    CompressorAudioProcessor();
    ~CompressorAudioProcessor() override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // A new stream starts with quiet detectors and filters.
    void reset() override;
    // Bypassed, the audio passes untouched while the detector keeps hearing
    // it, so that leaving the bypass gains as the present audio asks: an
    // envelope held from a loud passage before it would duck what follows.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    CompressorMeter getCompressorMeter() const noexcept override;

    // The clamped frequency the sidechain filters were last built for.
    float sidechainFilterFrequency() const noexcept { return builtFilterFrequency; }

protected:
    void updateParameters() override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    void compress(const juce::AudioBuffer<float>& buffer) noexcept;
    void mixInto(juce::AudioBuffer<float>& buffer, int samples) const noexcept;
    void buildSidechainFilters(float frequency) noexcept;
    // Adds each channel's sum of squares.
    static void addSquares(const juce::AudioBuffer<float>& buffer, std::array<double, 2>& sums) noexcept;
    // Moves the two levels towards the RMS of the sums over `samples`.
    static void smoothLevels(const std::array<double, 2>& sums, int samples, PublishedEffectValue& left,
                             PublishedEffectValue& right) noexcept;

    std::atomic<float>* thresholdSlot = nullptr;
    std::atomic<float>* attackSlot = nullptr;
    std::atomic<float>* releaseSlot = nullptr;
    std::atomic<float>* ratioSlot = nullptr;
    std::atomic<float>* makeUpSlot = nullptr;
    std::atomic<float>* sidechainFrequencySlot = nullptr;
    std::atomic<float>* sidechainBypassSlot = nullptr;
    std::atomic<float>* stereoSlot = nullptr;
    std::atomic<float>* mixSlot = nullptr;

    double sampleRate = 0.0;
    int capacity = 0;

    float threshold = -12.0f;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float slope = 0.75f;
    float makeUp = 0.0f;
    float sidechainFrequency = 100.0f;
    float mix = 1.0f;
    bool sidechainBypassed = true;
    bool linked = true;
    float builtFilterFrequency = -1.0f;

    StereoEnvelopeDetector detector;

    juce::AudioBuffer<float> dry;
    // The sidechain, then the wet signal.
    juce::AudioBuffer<float> wet;
    // What the detector hears of a bypassed block.
    juce::AudioBuffer<float> bypassCopy;
    std::array<EffectBiquad, 2> sidechainFilters;

    // What the parts of the block so far measured.
    struct BlockMeasure
    {
        std::array<double, 2> inputSquares {};
        std::array<double, 2> outputSquares {};
        int samples = 0;
        float reduction = 0.0f;
    };
    BlockMeasure measured;

    PublishedEffectValue inputLevelLeft, inputLevelRight, outputLevelLeft, outputLevelRight, gainReduction;
};

} // namespace tramelo_engine

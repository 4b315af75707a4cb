#pragma once

#include "engine_plugin/effects/built_in_effect_dsp.h"
#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/engine/effect_visual_sources.h"

#include <array>

namespace tramelo_engine
{

// Hard clipper: clips at the threshold at four times the rate and again after
// coming back down, then scales so the threshold lands on the ceiling.
// Publishes a clip meter (overshoot in dB, smoothed) in the reduction slot.
class ClipperAudioProcessor : public BuiltInEffectProcessor, public CompressorMeterSource
{
public:
    ClipperAudioProcessor();
    ~ClipperAudioProcessor() override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // Bypassed, the audio is only delayed by the reported latency, so the row
    // stays in time with the others; the meter starts over, while the
    // oversampler keeps hearing the input, clipped as a processed block is,
    // so that leaving the bypass continues as if it had never begun.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    // A new stream starts with empty filter histories.
    void reset() override;

    CompressorMeter getCompressorMeter() const noexcept override;

protected:
    void updateParameters() override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    using Peaks = std::array<float, 2>;
    void processChunk(juce::dsp::AudioBlock<float> chunk, int channels, Peaks& oversampledPeaks,
                      Peaks& basePeaks) noexcept;
    void clipStage(juce::dsp::AudioBlock<float>& block, int channels, Peaks& peaks) const noexcept;

    std::atomic<float>* thresholdSlot = nullptr;
    std::atomic<float>* ceilingSlot = nullptr;
    float threshold = 0.0f;
    float ceiling = 0.0f;

    juce::dsp::Oversampling<float> oversampler {
        2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, true
    };
    int preparedBlockSize = 0;
    // What the oversampler hears while bypassed: one prepared block.
    juce::AudioBuffer<float> bypassFeed;

    DryPathDelay latencyDelay;

    // The largest overshoots of the block's parts so far.
    Peaks blockOversampledPeaks {}, blockBasePeaks {};
    PublishedEffectValue clipMeter;
};

} // namespace tramelo_engine

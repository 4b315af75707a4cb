#pragma once

#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/effects/effect_biquad.h"
#include "engine_plugin/engine/effect_visual_sources.h"

#include <array>

namespace tramelo_engine
{

// A 48-band dynamic resonance suppressor. Each block it measures the bands
// (band-pass bank), decides how far each stands out from its own recent past
// and from its neighbours, turns that into a cut of at most the cut limit,
// and applies the cuts with 48 peak filters in series. Envelopes, averages,
// floors and cuts run once per block; only the two banks run per sample.
// Publishes each band's level and reduction.
class DynamicSoftenerAudioProcessor : public BuiltInEffectProcessor, public BandAnalysisSource
{
public:
    static constexpr int bands = BandAnalysisSource::bandCount;
    using BandArray = std::array<float, bands>;

    DynamicSoftenerAudioProcessor();
    ~DynamicSoftenerAudioProcessor() override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // Bypassed, the analysis starts over every block and the audio passes.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    // Clears every history; the peak filters go back to flat at once, so the
    // next block never carries the last cuts while the frame shows none.
    void reset() override;

    // Levels (dB), then reductions (dB), lowest band first.
    void copyBandAnalysis(BandValues& levels, BandValues& reductions) const noexcept override;

    // The current cuts (dB) and the range edges in use, for tests and displays.
    const BandArray& currentCuts() const noexcept { return cut; }
    float lowRangeEdge() const noexcept { return lowRange; }
    float highRangeEdge() const noexcept { return highRange; }

protected:
    void updateParameters() override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    // Double precision: the lowest bands sit so close to DC at 96 and 192 kHz
    // that single precision misplaces their poles and zeros, and a narrow cut
    // at 24 Hz came out as a boost of several dB.
    using BankFilter = BasicEffectBiquad<double>;
    using FilterBank = std::array<std::array<BankFilter, 2>, bands>;

    void updateAnalysisBank(bool forced) noexcept;
    void updateApplyBank(bool forced) noexcept;
    void analyseBands(int channels, int samples) noexcept;
    void computeBandCuts(int samples) noexcept;
    float bandNeighbourhood(int band, int radius) const noexcept;
    float filterFrequency(int band) const noexcept;

    std::atomic<float>* modeSlot = nullptr;
    std::atomic<float>* depthSlot = nullptr;
    std::atomic<float>* detailSlot = nullptr;
    std::atomic<float>* attackSlot = nullptr;
    std::atomic<float>* releaseSlot = nullptr;
    std::atomic<float>* maxCutSlot = nullptr;
    std::atomic<float>* wetTrimSlot = nullptr;
    std::atomic<float>* mixSlot = nullptr;
    std::atomic<float>* outGainSlot = nullptr;
    std::atomic<float>* deltaSlot = nullptr;
    std::atomic<float>* lowRangeSlot = nullptr;
    std::atomic<float>* highRangeSlot = nullptr;

    double sampleRate = 44100.0;
    int capacity = 0;

    int mode = 0;
    float depth = 55.0f;
    float detail = 55.0f;
    float attack = 5.0f;
    float release = 90.0f;
    float cutLimit = 18.0f;
    float wetTrim = 0.0f;
    float mix = 100.0f;
    float outGain = 0.0f;
    bool delta = false;
    float lowRange = 20.0f;
    float highRange = 20000.0f;
    float q = 6.0f;
    float analysisQ = -1.0f;
    float applyQ = -1.0f;

    BandArray envelope {};
    BandArray level {};
    BandArray average {};
    BandArray floorLevel {};
    BandArray cut {};
    BandArray appliedCut {};
    // Samples each band has sounded since it came up from silence, counted
    // up to its envelope's settling time.
    std::array<int, bands> sinceSilence {};

    FilterBank analysisBank;
    FilterBank applyBank;
    juce::AudioBuffer<float> dry;
    juce::AudioBuffer<float> wet;

    std::array<PublishedEffectValue, bands> publishedLevel;
    std::array<PublishedEffectValue, bands> publishedReduction;
};

} // namespace tramelo_engine

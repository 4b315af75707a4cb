#pragma once

#include "engine_plugin/effects/built_in_effect_dsp.h"
#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/effects/effect_visual_rings.h"
#include "engine_plugin/engine/effect_visual_sources.h"

#include <array>

namespace tramelo_engine
{

// "EQ Parametric": a high-pass, a low-pass and four bands (band 1 low shelf or
// bell, bands 2 and 3 bells, band 4 high shelf or bell) in series on the first
// two channels. Coefficients are rebuilt on the audio thread only when a
// setting moves past its tolerance, written into the existing coefficient
// sets so nothing allocates. A rebuilt filter carries its history over to
// the new design, so settings thrown between their ends from block to block
// cannot pump the signal up; a steady setting filters as its design says.
// The mono mix of every processed block goes to a
// recent-waveform ring that the message thread copies for the editor.
class EQAudioProcessor : public BuiltInEffectProcessor, public RecentWaveformSource
{
public:
    static constexpr int bandCount = 4;
    static constexpr int waveformRingSize = 4096;
    // A steeper slope cascades more second-order sections.
    static constexpr int maximumSectionsPerPass = 3;

    // What the block runs with: frequencies already limited to the rate.
    struct Settings
    {
        double sampleRate = 0.0;
        int maximumBlockSize = 0;
        bool band1Bell = false;
        bool band4Bell = false;
        bool highPassBypass = false;
        bool lowPassBypass = false;
        float highPassFrequency = 20.0f;
        float lowPassFrequency = 20000.0f;
        std::array<float, bandCount> bandFrequency {};
        std::array<float, bandCount> bandGain {};
        std::array<float, bandCount> bandQ {};
        int highPassSlope = 0;
        int lowPassSlope = 0;
    };

    // How often each coefficient set was designed since construction.
    struct CoefficientBuilds
    {
        int highPass = 0;
        int lowPass = 0;
        int bands = 0;
    };

    EQAudioProcessor();
    ~EQAudioProcessor() override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // Forgets the filter histories; the ring keeps the last output.
    void reset() override;
    // Bypassed, the audio passes untouched and the ring takes nothing, while
    // the filters keep hearing it: leaving the bypass continues from the
    // present audio instead of ringing out what they held from before it.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    std::vector<float> getRecentWaveform(int count) const override { return ring.copyRecent(count); }

    // Audio-thread values, for tests and diagnostics between blocks.
    const Settings& settingsInUse() const noexcept { return settings; }
    CoefficientBuilds coefficientBuilds() const noexcept { return builds; }

protected:
    void updateParameters() override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    // A high-pass or low-pass: one to three Butterworth sections, of which a
    // bypassed pass still runs the active ones so its state stays continuous.
    struct Pass
    {
        std::array<BasicBiquadStage<double>, maximumSectionsPerPass> sections;
        int activeSections = 1;
        bool bypassed = false;
        float lastFrequency = -1.0f;
        int lastSlope = -1;
        bool lastBypass = false;
        bool computed = false;
        // The cascade a slope change replaced, fading out while the new one
        // fades in: sections that join start from silence, and those that
        // stay change their design, so a switch at once would click.
        std::array<BasicBiquadStage<double>, maximumSectionsPerPass> fadingSections;
        int fadingActiveSections = 0;
        int fadeDone = 0;
        int fadeLength = 0;

        bool fading() const noexcept { return fadeDone < fadeLength; }
    };

    struct BandDesign
    {
        bool band1Bell = false;
        bool band4Bell = false;
        std::array<float, bandCount> frequency {};
        std::array<float, bandCount> gain {};
        std::array<float, bandCount> q {};
    };

    // Prepares and clears every stage for two channels; the next block designs them.
    void prepareFilterStages(int maximumBlockSize);
    void refreshPass(Pass& pass, bool highPass, float frequency, int slope, bool bypass, int& buildCount) noexcept;
    void refreshBands() noexcept;
    bool bandsMatchDesign() const noexcept;
    static void runPass(Pass& pass, juce::dsp::AudioBlock<float>& block) noexcept;
    static void runSlopeFade(Pass& pass, juce::dsp::AudioBlock<float>& block) noexcept;
    void filterBlock(juce::AudioBuffer<float>& buffer) noexcept;

    const juce::StringArray slopeChoices { "12 dB/Oct", "24 dB/Oct", "36 dB/Oct" };
    const std::array<float, bandCount> bandDefaultFrequencies { 60.0f, 400.0f, 2000.0f, 8000.0f };

    Settings settings;
    double designRate = 44100.0;
    Pass highPass;
    Pass lowPass;
    std::array<BasicBiquadStage<double>, bandCount> bands;
    BandDesign lastBandDesign;
    bool bandsValid = false;
    CoefficientBuilds builds;

    std::atomic<float>* highPassFrequencySlot = nullptr;
    std::atomic<float>* highPassSlopeSlot = nullptr;
    std::atomic<float>* highPassBypassSlot = nullptr;
    std::atomic<float>* lowPassFrequencySlot = nullptr;
    std::atomic<float>* lowPassSlopeSlot = nullptr;
    std::atomic<float>* lowPassBypassSlot = nullptr;
    std::array<std::atomic<float>*, bandCount> bandFrequencySlots {};
    std::array<std::atomic<float>*, bandCount> bandGainSlots {};
    std::array<std::atomic<float>*, bandCount> bandQSlots {};
    std::atomic<float>* band1BellSlot = nullptr;
    std::atomic<float>* band4BellSlot = nullptr;

    RecentWaveformRing<waveformRingSize> ring;
    // What the filters hear of a bypassed block.
    juce::AudioBuffer<float> bypassCopy;
};

} // namespace tramelo_engine

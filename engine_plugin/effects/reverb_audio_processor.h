#pragma once

#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/effects/effect_mix_laws.h"
#include "engine_plugin/effects/tone_filter_stages.h"

namespace tramelo_engine
{

// "Reverb": a half-level copy of the input runs through modulation, pre-delay,
// the library reverberator, a high-pass and a low-pass, and is blended
// equal-power with the input. The reverberator keeps its dry level of 0.4, so
// the wet path also carries a filtered, pre-delayed share of its input.
// Blocks run on the audio thread; settings reach the chain only when they move
// past their tolerances.
class ReverbAudioProcessor : public BuiltInEffectProcessor
{
public:
    using PreDelayLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;
    // The fixed processing order of the wet path.
    using Chain = juce::dsp::ProcessorChain<juce::dsp::Chorus<float>, PreDelayLine, juce::dsp::Reverb,
                                            BiquadStage, BiquadStage>;
    enum ChainStage
    {
        modulationStage,
        preDelayStage,
        reverberatorStage,
        highPassStage,
        lowPassStage
    };
    static constexpr int longestPreDelaySamples = 44100;

    ReverbAudioProcessor();

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void reset() override;
    // The input passes; the chain keeps hearing it, unheard, so the tail
    // after the bypass is of what played during it, never of what came before.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;

    // The pre-delay the line applies, in samples (after its own limit).
    float getAppliedPreDelaySamples() const noexcept { return chain.get<preDelayStage>().getDelay(); }
    const juce::dsp::Reverb::Parameters& getReverberatorParameters() const noexcept
    {
        return chain.get<reverberatorStage>().getParameters();
    }

protected:
    void updateParameters() override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    // Every setting that moved; the pre-delay only when asked, as a moved one
    // waits while the line still fades to the last.
    void pushChainSettings(bool withPreDelay = true) noexcept;
    // The chain's stages in order, the pre-delay cross-fading while it fades.
    void processChain(juce::dsp::AudioBlock<float>& block) noexcept;
    // Clears the reverberator once its tail has rung out into rounding residue.
    void clearResidueAfterTail(int samples, bool inputSilent) noexcept;

    std::atomic<float>* roomSizeValue = nullptr;
    std::atomic<float>* dampingValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* preDelayValue = nullptr;
    std::atomic<float>* modRateValue = nullptr;
    std::atomic<float>* modDepthValue = nullptr;
    std::atomic<float>* hpfValue = nullptr;
    std::atomic<float>* lpfValue = nullptr;

    double rate = 44100.0;
    int capacity = 0;

    float roomSize = 0.5f;
    float damping = 0.5f;
    float mix = 0.0f;
    float preDelayMs = 0.0f;
    float modulationDepth = 0.0f;
    float modulationRate = 0.0f;
    float highPassHz = 20.0f;
    float lowPassHz = 20000.0f;

    // The settings last pushed into the chain; -1 until the first push.
    ToneFilterFrequencies pushedFilters;
    float pushedPreDelay = -1.0f;
    float pushedDepth = -1.0f;
    float pushedRate = -1.0f;
    float pushedRoomSize = -1.0f;
    float pushedDamping = -1.0f;
    // A moved pre-delay's cross-fade from the delay read before.
    BlockFade<float> preDelayFade;

    // How long the input has been silent, in samples.
    std::int64_t silentInputSamples = 0;

    juce::dsp::Reverb::Parameters reverberatorSettings;
    juce::AudioBuffer<float> dry;
    juce::AudioBuffer<float> wet;
    // A bypassed block's copy, which the chain hears.
    juce::AudioBuffer<float> bypassCopy;
    Chain chain;
    GlidingBlend blend;
};

} // namespace tramelo_engine

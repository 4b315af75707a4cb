#pragma once

#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/effects/effect_mix_laws.h"

namespace tramelo_engine
{

// What the Chorus and the Vibrato share: a modulated delay run fully wet on a
// copy of the input, blended with the dry copy by a squared-sine crossfade.
// Blocks run on the audio thread; settings reach the stage only when they move.
class ChorusVoiceProcessor : public BuiltInEffectProcessor
{
public:
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // Clears the stage's delay line and restarts its oscillator.
    void reset() override;
    // The input passes; the stage keeps hearing it, unheard, so leaving the
    // bypass plays on from it, never from what came before.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    // What the input leaves behind once it ends: the longest modulated delay,
    // and for the Chorus its feedback's repeats until they fall below about
    // -66 dB (seconds at a high setting); 0 at mix 0.
    double getTailLengthSeconds() const override;

protected:
    explicit ChorusVoiceProcessor(juce::String displayName);
    // The value slots of the parameters a subclass declared; the Vibrato has no feedback.
    struct VoiceSlots
    {
        std::atomic<float>* rate = nullptr;
        std::atomic<float>* depth = nullptr;
        std::atomic<float>* centreDelay = nullptr;
        std::atomic<float>* feedback = nullptr;
        std::atomic<float>* mix = nullptr;
    };
    // Called by the subclass once its parameters are declared.
    void bindParameters(const VoiceSlots& slots) noexcept;

    void updateParameters() override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    void pushStageSettings() noexcept;
    // Runs the stage in short pieces, moving its centre delay towards the setting.
    void glideCentreDelay(juce::dsp::AudioBlock<float>& block) noexcept;

    std::atomic<float>* rateValue = nullptr;
    std::atomic<float>* depthValue = nullptr;
    std::atomic<float>* centreDelayValue = nullptr;
    std::atomic<float>* feedbackValue = nullptr;
    std::atomic<float>* mixValue = nullptr;

    double rate = 44100.0;
    int capacity = 0;
    float rateHz = 0.0f;
    float depth = 0.0f;
    float centreDelayMs = 1.0f;
    float feedback = 0.0f;
    float mix = 0.0f;

    float pushedRate = -1.0f;
    float pushedDepth = -1.0f;
    float pushedCentreDelay = -1.0f;
    float pushedFeedback = -2.0f;
    // The centre delay the stage runs at; it glides to a moved setting.
    float stageCentreDelay = -1.0f;

    juce::AudioBuffer<float> dry;
    juce::AudioBuffer<float> wet;
    // A bypassed block's copy, which the stage hears.
    juce::AudioBuffer<float> bypassCopy;
    juce::dsp::Chorus<float> stage;
    GlidingBlend blend;
};

// "Chorus": rate, depth, centre delay, feedback and mix.
class ChorusAudioProcessor : public ChorusVoiceProcessor
{
public:
    ChorusAudioProcessor();
};

} // namespace tramelo_engine

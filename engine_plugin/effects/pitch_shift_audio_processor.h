#pragma once

#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/effects/pitch_shift_core.h"

namespace tramelo_engine
{

// "Pitch Shift": a fixed shift of up to an octave either way. The audio clip
// player also runs one directly, writing "semitones" and "mix" raw values.
class PitchShiftAudioProcessor : public BuiltInEffectProcessor
{
public:
    PitchShiftAudioProcessor();

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // Clears the delay lines: a restarted clip must not replay old audio.
    void reset() override;
    // The input passes; the shifter keeps hearing it, unheard, so leaving the
    // bypass plays on from it, never from what came before.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

protected:
    void updateParameters() override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    std::atomic<float>* semitones = nullptr;
    std::atomic<float>* mix = nullptr;
    PitchShiftCore core;
    // A bypassed block's copy, in pieces this long: the shifter works sample
    // by sample, and the clip player's many instances keep it small.
    juce::AudioBuffer<float> bypassCopy { 2, 256 };
};

} // namespace tramelo_engine

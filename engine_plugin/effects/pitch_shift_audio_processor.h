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

protected:
    void updateParameters() override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    std::atomic<float>* semitones = nullptr;
    std::atomic<float>* mix = nullptr;
    PitchShiftCore core;
};

} // namespace tramelo_engine

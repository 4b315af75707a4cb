#pragma once

#include <juce_dsp/juce_dsp.h>

namespace tramelo_engine
{

// One second-order filter on both channels, the two sharing one coefficient set.
using StereoBiquadStage =
    juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;

// The frequencies a high-pass/low-pass pair was last built for; -1 until the first build.
struct ToneFilterFrequencies
{
    float highPass = -1.0f;
    float lowPass = -1.0f;
};

// Rebuilds both stages (Butterworth, Q = 1/sqrt 2) when either frequency moved
// by 0.01 Hz or more since the last build. Writes into the existing sets, so
// the audio thread may call it.
void refreshToneFilters(StereoBiquadStage& highPass, StereoBiquadStage& lowPass, ToneFilterFrequencies& built,
                        double sampleRate, float highPassHz, float lowPassHz) noexcept;

} // namespace tramelo_engine

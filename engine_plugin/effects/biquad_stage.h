#pragma once

#include <juce_dsp/juce_dsp.h>

namespace tramelo_engine
{

// One biquad per channel sharing one coefficient set, prepared for two
// channels. Coefficients are written into the existing set with
// assignBiquadCoefficients, so a redesign on the audio thread never allocates.
using BiquadStage = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;

// Filters the block in place. A bypassed stage still filters, so its history
// stays continuous, but passes its input unchanged.
inline void runBiquadStage(BiquadStage& stage, juce::dsp::AudioBlock<float>& block, bool bypassed = false) noexcept
{
    juce::dsp::ProcessContextReplacing<float> context(block);
    context.isBypassed = bypassed;
    stage.process(context);
}

} // namespace tramelo_engine

#pragma once

#include "engine_plugin/effects/effect_parameter_access.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>
#include <utility>

namespace tramelo_engine::testing
{

// Parameter values by id, each in the parameter's own unit (a choice by its text).
using EffectSettings = std::initializer_list<std::pair<const char*, juce::var>>;

inline void applyEffectSettings(juce::AudioProcessor& effect, EffectSettings settings)
{
    for (const auto& [id, value] : settings)
        setEffectParameterValue(effect, id, value);
}

// The input run through the effect in blocks of `block` samples (the last one shorter).
inline juce::AudioBuffer<float> runEffectInBlocks(juce::AudioProcessor& effect, const juce::AudioBuffer<float>& input,
                                                  int block)
{
    juce::AudioBuffer<float> output;
    output.makeCopyOf(input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += block)
    {
        const int length = std::min(block, output.getNumSamples() - start);
        juce::AudioBuffer<float> view(output.getArrayOfWritePointers(), output.getNumChannels(), start, length);
        effect.processBlock(view, midi);
    }
    return output;
}

} // namespace tramelo_engine::testing

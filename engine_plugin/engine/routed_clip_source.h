#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace tramelo_engine
{

// Renders one row's routed clips into the row's input block (audio thread).
class RoutedClipSource
{
public:
    virtual ~RoutedClipSource() = default;
    virtual void renderRoutedClips(std::int32_t rowId, juce::AudioBuffer<float>& output, juce::MidiBuffer& midi,
                                   juce::AudioBuffer<float>& scratch, juce::MidiBuffer& scratchMidi) = 0;
};

} // namespace tramelo_engine

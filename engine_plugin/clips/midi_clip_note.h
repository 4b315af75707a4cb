#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tramelo_engine
{

// One note of a MIDI clip's content, in the order received.
struct MidiClipNote
{
    juce::String id;
    std::int32_t pitch = 60;
    double startBeat = 0.0;
    double lengthBeats = 1.0;
    double velocity = 0.8;
};

} // namespace tramelo_engine

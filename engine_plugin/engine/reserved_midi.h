#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tramelo_engine
{

// A block's MIDI on the audio thread (what a hosted clip makes, what a row
// gathers for its instrument) lives in buffers given this much room ahead.
// What does not fit is dropped: growing the buffer would allocate there.
inline constexpr int reservedBlockMidiBytes = 65536;

// JUCE stores each event as its sample position, its size and its bytes.
inline constexpr int midiEventHeaderBytes = static_cast<int>(sizeof(juce::int32) + sizeof(juce::uint16));

inline bool fitsReservedMidi(const juce::MidiBuffer& midi, int eventBytes) noexcept
{
    return midi.data.size() + midiEventHeaderBytes + eventBytes <= reservedBlockMidiBytes;
}

inline void addReservedMidi(juce::MidiBuffer& midi, const juce::MidiMessage& message, int sample) noexcept
{
    if (fitsReservedMidi(midi, message.getRawDataSize()))
        midi.addEvent(message, sample);
}

} // namespace tramelo_engine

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

// JUCE's VST3 host passes a plug-in at most this many events of a block and
// drops the rest, so a block bound for a VST3 instance holds no more.
inline constexpr int vst3BlockMidiEvents = 2048;
// The bound of every other instance: the reserve holds fewer events than this.
inline constexpr int unboundedBlockMidiEvents = reservedBlockMidiBytes;

inline bool fitsReservedMidi(const juce::MidiBuffer& midi, int eventBytes) noexcept
{
    return midi.data.size() + midiEventHeaderBytes + eventBytes <= reservedBlockMidiBytes;
}

} // namespace tramelo_engine

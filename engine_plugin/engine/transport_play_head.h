#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tramelo_engine
{

// The play head a graph hands every processor it renders. It holds one
// position record, written between render calls by the thread that renders
// the graph and read during them on that thread, so it needs no lock.
class TransportPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    bool canControlTransport() override { return false; }

    PositionInfo position;
};

// Where the timeline stands at the first sample of one render call.
struct TransportPlace
{
    double seconds = 0.0;
    double sampleRate = 44100.0;
    double bpm = 120.0;
    juce::AudioPlayHead::TimeSignature metre {};
    bool playing = false;
};

// Seconds below 0 read as 0; a rate not above 0 as 44100; tempo 1..400 (120
// when not finite). The quarter-note position counts from 0 s at that tempo,
// and the last bar starts on a whole number of bars of the metre.
juce::AudioPlayHead::PositionInfo transportPosition(const TransportPlace& place) noexcept;

// Quarter notes from 0 s to `seconds` at `bpm`.
double quarterNotesAt(double seconds, double bpm) noexcept;

} // namespace tramelo_engine

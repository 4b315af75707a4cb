/*
 * Drives a MIDI clip processor from a test without the rest of the engine, and measures what it
 * plays. MidiClipRig owns the clock, rate and playing flag that its clips are linked to by
 * pointer, so a rig has to outlive the clips it makes and stay where it is in memory. make()
 * returns a clip with content, timeline and stretch set and prepared; render() moves the shared
 * clock and processes one block, and play() joins such blocks. The free functions build notes and
 * parameters beforehand, and take level and pitch from the rendered audio afterwards.
 */
#pragma once

#include "engine_plugin/clips/timeline_midi_clip_processor.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace tramelo_engine::testing
{

using tramelo::embedding::EncodableMap;
using tramelo::embedding::EncodableValue;

inline constexpr double midiRate = 48000.0;

inline MidiClipNote midiNote(int pitch, double startBeat, double lengthBeats, double velocity = 0.8)
{
    MidiClipNote note;
    note.pitch = pitch;
    note.startBeat = startBeat;
    note.lengthBeats = lengthBeats;
    note.velocity = velocity;
    return note;
}

inline EncodableMap paramMap(std::initializer_list<std::pair<const char*, EncodableValue>> entries)
{
    EncodableMap map;
    for (const auto& [key, value] : entries)
        map[EncodableValue(key)] = value;
    return map;
}

// A plain sine voice without noise or drive: its pitch is easy to find.
inline EncodableMap pureSineParams()
{
    return paramMap({ { "oscillator", EncodableValue(0) }, { "noise", EncodableValue(0.0) },
                      { "drive", EncodableValue(0.0) } });
}

// The engine's side of a MIDI clip processor, owned by the test.
struct MidiClipRig
{
    RenderClock clock = RenderClock::startingAt(0.0);
    std::atomic<double> rate { 48000.0 };
    std::atomic<bool> playing { true };

    // The addresses of this rig's own members go out here, so a change a test makes to clock, rate
    // or playing reaches the clips already made. The fourth link is left null.
    ClipEngineLinks links() { return { &clock, &rate, &playing, nullptr }; }

    std::unique_ptr<TimelineMidiClipProcessor> make(const std::vector<MidiClipNote>& notes,
                                                    const EncodableMap& params = pureSineParams(),
                                                    const juce::String& instrumentId = "tramelo.basic_synth",
                                                    double tempo = 120.0, double start = 0.0, double length = 1000.0,
                                                    int block = 512)
    {
        auto clip = std::make_unique<TimelineMidiClipProcessor>(links());
        clip->setClipContent(notes, instrumentId, "Test Instrument", params, tempo);
        clip->setTimeline(start, length, 0.0);
        clip->setStretch(1.0, false);
        clip->prepareToPlay(rate.load(), block);
        return clip;
    }

    // One block of n samples whose first sample plays at t0.
    juce::AudioBuffer<float> render(TimelineMidiClipProcessor& clip, double t0, int n, int channels = 2)
    {
        // The clock is replaced before processing because the clip has no time argument: it takes
        // its place from the linked clock. Two rigged clips therefore share whichever time was set
        // last.
        clock = RenderClock::startingAt(t0);
        juce::AudioBuffer<float> block(channels, n);
        block.clear();
        juce::MidiBuffer midi;
        clip.processBlock(block, midi);
        return block;
    }

    // Consecutive blocks from t0, joined: what a running transport plays.
    juce::AudioBuffer<float> play(TimelineMidiClipProcessor& clip, double t0, double seconds, int block = 512)
    {
        const int total = static_cast<int>(std::lround(seconds * rate.load()));
        juce::AudioBuffer<float> out(2, total);
        out.clear();
        for (int done = 0; done < total; done += block)
        {
            // The last block is cut to what is left: 0.1 s at 48 kHz is 4800 samples, so nine
            // blocks of 512 reach 4608 and the tenth has 192.
            const int n = std::min(block, total - done);
            const auto part = render(clip, t0 + done / rate.load(), n);
            for (int channel = 0; channel < 2; ++channel)
                out.copyFrom(channel, done, part, channel, 0, n);
        }
        return out;
    }
};

inline double rmsOf(const juce::AudioBuffer<float>& buffer, int from, int to, int channel = 0)
{
    // An empty or reversed range counts as silence, which also keeps the division below from a
    // zero count.
    if (to <= from)
        return 0.0;
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += static_cast<double>(buffer.getSample(channel, i)) * buffer.getSample(channel, i);
    return std::sqrt(sum / (to - from));
}

// The frequency of the strongest bin of a 16384-point transform of the
// first channel from sample `from`.
inline double peakFrequency(const juce::AudioBuffer<float>& buffer, int from, double rate)
{
    constexpr int order = 14;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft(order);
    // JUCE's frequency-only transform works in place and needs room for twice its size. Samples
    // missing from a short buffer stay zero.
    std::vector<float> data(2 * size, 0.0f);
    for (int i = 0; i < size && from + i < buffer.getNumSamples(); ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * i / (size - 1));
        data[static_cast<size_t>(i)] = static_cast<float>(buffer.getSample(0, from + i) * hann);
    }
    fft.performFrequencyOnlyForwardTransform(data.data());
    // Bin 0 is left out, so a constant offset is not taken for the pitch. At 48 kHz a bin is 48000
    // / 16384 = 2.93 Hz wide, which bounds how finely a pitch can be told; silence answers with
    // bin 1.
    int best = 1;
    for (int bin = 1; bin < size / 2; ++bin)
        if (data[static_cast<size_t>(bin)] > data[static_cast<size_t>(best)])
            best = bin;
    return best * rate / size;
}

} // namespace tramelo_engine::testing

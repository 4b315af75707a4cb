#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"

#include "tests/engine_plugin/hosting/stand_in_plugin_instance.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace tramelo_engine
{
namespace
{
constexpr double hostedBenchRate = 48000.0;
constexpr int hostedBenchBlock = 512;
constexpr double blockSeconds = hostedBenchBlock / hostedBenchRate;

// An instrument that costs nothing, so the figures are the MIDI's alone.
class SilentInstrument final : public testing::StandInPluginInstance
{
public:
    SilentInstrument()
        : StandInPluginInstance(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
    }
    const juce::String getName() const override { return "Silent"; }
    bool acceptsMidi() const override { return true; }
};

struct HostedBenchRow
{
    RenderClock clock = RenderClock::startingAt(0.0);
    std::atomic<double> rate { hostedBenchRate };
    std::atomic<bool> playing { true };
    ExternalMidiPluginClipProcessor processor { std::make_unique<SilentInstrument>(), "silent.vst3", "Silent",
                                                { &clock, &rate, &playing, nullptr } };
    juce::MidiBuffer rowMidi;
    juce::AudioBuffer<float> buffer { 2, hostedBenchBlock };

    // The clip's 16,384 notes start in the block at 1 s and fill its reserve:
    // all on its first sample, or spread over it, listed latest first.
    explicit HostedBenchRow(bool latestFirst)
    {
        processor.prepareToPlay(hostedBenchRate, hostedBenchBlock);
        processor.setTimeline(0.0, 10000.0, 0.0);
        std::vector<MidiClipNote> notes;
        for (int i = 0; i < ExternalMidiPluginClipProcessor::maximumNotes; ++i)
        {
            const int sample = latestFirst ? hostedBenchBlock - 1 - i * hostedBenchBlock / ExternalMidiPluginClipProcessor::maximumNotes : 0;
            notes.push_back({ {}, i % 128, 2.0 + sample / 24000.0, 1.0, 0.8 });
        }
        processor.preparePendingState(notes, "silent.vst3", "Silent", {}, 120.0);
        rowMidi.ensureSize(reservedBlockMidiBytes);
    }

    void renderBlock(double startSeconds)
    {
        clock = RenderClock::startingAt(startSeconds);
        rowMidi.clear();
        processor.renderAtTransport(rowMidi, hostedBenchBlock);
        processor.renderRoutedBlock(buffer, rowMidi);
    }
};

// The block in which the clip's notes start, as a fraction of the time a
// 512-frame block at 48 kHz lasts (1.0 = the whole block's budget). owesKeys:
// the instance is owed a note-off for every key, which the same block plays
// again, so the block's MIDI is laid out again around them.
void runFullBlock(benchmark::State& state, bool owesKeys, bool latestFirst = false)
{
    HostedBenchRow row(latestFirst);
    row.renderBlock(0.0); // adopts the notes
    double worst = 0.0;
    double total = 0.0;
    int events = 0;
    for (auto _ : state)
    {
        row.renderBlock(0.0); // a seek back releases what the last pass started
        if (owesKeys)
            for (int key = 0; key < 128; ++key)
                row.processor.getHostedInstrument()->oweNoteOff(hostedNoteSlot(1, key));
        const auto began = std::chrono::steady_clock::now();
        row.renderBlock(1.0);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
        state.SetIterationTime(took.count());
        worst = std::max(worst, took.count());
        total += took.count();
        events = row.rowMidi.getNumEvents();
    }
    state.counters["events"] = events;
    state.counters["meanOfBlock"] = total / static_cast<double>(state.iterations()) / blockSeconds;
    state.counters["worstOfBlock"] = worst / blockSeconds;
}

void BM_HostedClipBlockAtTheReserve(benchmark::State& state)
{
    runFullBlock(state, false);
}
BENCHMARK(BM_HostedClipBlockAtTheReserve)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_HostedClipBlockAtTheReserveOwingEveryKeyItPlays(benchmark::State& state)
{
    runFullBlock(state, true);
}
BENCHMARK(BM_HostedClipBlockAtTheReserveOwingEveryKeyItPlays)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Each note-on goes in ahead of the ones already there: no walk, but every
// add moves the events after it.
void BM_HostedClipBlockAtTheReserveNotesLatestFirst(benchmark::State& state)
{
    runFullBlock(state, false, true);
}
BENCHMARK(BM_HostedClipBlockAtTheReserveNotesLatestFirst)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tramelo_engine

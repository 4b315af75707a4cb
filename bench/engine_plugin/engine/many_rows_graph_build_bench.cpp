#include "bench/engine_plugin/engine/engine_bench_setup.h"

#include "engine_plugin/clips/midi_clip_load.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace tramelo_engine
{
namespace
{
// A project load making "rows" rows through the engine's own API, as a
// document opening does: the rows are made with the device callback detached,
// then placeClips puts their clips on them (returning how many it placed, or
// -1 when the engine refused one), and the load's end reattaches the callback,
// which has the graph build its render sequence for all of them at once.
// Counters, in seconds: "makeRows" the rows themselves, "placeClips", "endLoad"
// the load's end (the reattach and its build), "posted" the messages the load
// left queued (a deferred re-sort among them). One iteration: the engine is a
// singleton and a load only grows it; time whole runs of the process, one row
// count per run (--benchmark_filter).
void timeProjectLoad(benchmark::State& state, const std::function<int(JuceEngine&, int rowCount)>& placeClips)
{
    bench::BenchEngine bench(48000.0, 512);
    auto& engine = bench.engine;
    const int rowCount = static_cast<int>(state.range(0));
    testing::runPostedMessages();

    for (auto _ : state)
    {
        const auto started = std::chrono::steady_clock::now();
        engine.graphBatches().beginProjectClipLoad();
        for (int i = 0; i < rowCount; ++i)
            engine.addRow("Row", 0);
        const double makeRows = bench::secondsSince(started);

        const auto placing = std::chrono::steady_clock::now();
        const int clips = placeClips(engine, rowCount);
        const double placedClips = bench::secondsSince(placing);

        const auto ending = std::chrono::steady_clock::now();
        engine.graphBatches().endProjectClipLoadDetailed();
        const double endLoad = bench::secondsSince(ending);

        const auto posting = std::chrono::steady_clock::now();
        testing::runPostedMessages(600000);
        const double posted = bench::secondsSince(posting);

        if (clips < 0)
        {
            state.SkipWithError("the engine refused a clip");
            return;
        }
        state.SetIterationTime(makeRows + placedClips + endLoad + posted);
        state.counters["makeRows"] = makeRows;
        state.counters["placeClips"] = placedClips;
        state.counters["endLoad"] = endLoad;
        state.counters["posted"] = posted;
        state.counters["clips"] = clips;
    }
    state.counters["rows"] = rowCount;
    state.counters["graphNodes"] = JuceEngineTestAccess::graph(engine).getNodes().size();
}

// Rows alone.
void manyRowsProjectLoad(benchmark::State& state)
{
    timeProjectLoad(state, [](JuceEngine&, int) { return 0; });
}

// Rows with what they hold: on every row an audio clip (one decoded file for
// all), and on every other row a MIDI clip on a built-in synth, its
// instrument made and prepared as a load makes it.
void manyRowsProjectLoadWithClips(benchmark::State& state)
{
    const auto asset = bench::toneAsset(48000.0, 4.0);
    std::vector<MidiClipNote> notes;
    for (int i = 0; i < 16; ++i)
        notes.push_back({ juce::String(i), 48 + (i * 5) % 24, i * 0.5, 0.5, 0.8 });

    timeProjectLoad(state, [&](JuceEngine& engine, int rowCount) {
        const auto& rows = JuceEngineTestAccess::rows(engine);
        int clip = 0;
        for (int row = 0; row < rowCount; ++row)
        {
            const auto rowId = rows[static_cast<size_t>(row)].rowId;
            if (engine.clipSlots().loadClip(clip++, rowId, "tone", asset, row * 0.01, 4.0, 0.0) != 0)
                return -1;
            if (row % 2 != 0)
                continue;
            MidiClipLoadRequest request;
            request.clipIndex = clip++;
            request.rowId = rowId;
            request.notes = notes;
            request.startSeconds = 4.0 + row * 0.01;
            request.lengthSeconds = 8.0;
            if (! engine.clipSlots().prepareMidiClipLoad(request))
                return -1;
        }
        return clip;
    });
}

BENCHMARK(manyRowsProjectLoad)
    ->ArgName("rows")
    ->Arg(64)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(4095)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(manyRowsProjectLoadWithClips)
    ->ArgName("rows")
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4095)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tramelo_engine

#include "bench/engine_plugin/engine/engine_bench_setup.h"

#include <benchmark/benchmark.h>

namespace tramelo_engine
{
namespace
{
// A project of "rows" rows in groups of 32, as the message thread edits it:
// moving a row from the top to the bottom, and deleting one (timed alone; the
// row is added back into its place and group between iterations). Both rebuild the row index map,
// the meter readout snapshot and the automation snapshot.
void prepareGroupedRows(bench::BenchEngine& bench, int rowCount)
{
    auto& engine = bench.engine;
    bench.growRowsTo(rowCount);
    juce::Array<juce::var> groups;
    const auto& rows = JuceEngineTestAccess::rows(engine);
    for (int first = 0; first < rowCount; first += 32)
    {
        juce::Array<juce::var> ids;
        for (int i = first; i < std::min(first + 32, rowCount); ++i)
            ids.add(rows[static_cast<size_t>(i)].rowId);
        groups.add(testing::groupVar("G" + juce::String(first / 32), ids));
    }
    engine.configureTrackGroups(groups);
    testing::runPostedMessages();
}

void moveRowToTheBottom(benchmark::State& state)
{
    bench::BenchEngine bench(48000.0, 512);
    const int rowCount = static_cast<int>(state.range(0));
    prepareGroupedRows(bench, rowCount);
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.engine.moveRowOrder(0, rowCount - 1));
    state.counters["rows"] = rowCount;
}

void deleteRow(benchmark::State& state)
{
    bench::BenchEngine bench(48000.0, 512);
    const int rowCount = static_cast<int>(state.range(0));
    prepareGroupedRows(bench, rowCount);
    for (auto _ : state)
    {
        const auto id = JuceEngineTestAccess::rows(bench.engine)[static_cast<size_t>(rowCount / 2)].rowId;
        const auto started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bench.engine.deleteRow(id));
        state.SetIterationTime(bench::secondsSince(started));
        // Back in its place and its group, so every iteration deletes a grouped row.
        bench.engine.addRow("Row", 0);
        bench.engine.moveRowOrder(rowCount - 1, rowCount / 2);
        bench.engine.assignRowToGroup(rowCount / 2, "G" + juce::String(rowCount / 2 / 32));
        testing::runPostedMessages();
    }
    state.counters["rows"] = rowCount;
}

// A group listing "ids" row ids, each twice, as a project file may: the
// message thread reads the list when the groups are configured.
void configureAGroupOfManyIds(benchmark::State& state)
{
    bench::BenchEngine bench(48000.0, 512);
    const int count = static_cast<int>(state.range(0));
    juce::Array<juce::var> ids;
    for (int round = 0; round < 2; ++round)
        for (int id = 0; id < count; ++id)
            ids.add(id);
    const juce::Array<juce::var> groups { testing::groupVar("G", ids) };
    for (auto _ : state)
        bench.engine.configureTrackGroups(groups);
    state.counters["ids"] = count;
}

BENCHMARK(configureAGroupOfManyIds)->ArgName("ids")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(moveRowToTheBottom)->ArgName("rows")->Arg(256)->Arg(1024)->Arg(4095)->Unit(benchmark::kMicrosecond);
BENCHMARK(deleteRow)
    ->ArgName("rows")
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4095)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tramelo_engine

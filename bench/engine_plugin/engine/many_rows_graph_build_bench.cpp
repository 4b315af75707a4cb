#include "bench/engine_plugin/engine/engine_bench_setup.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace tramelo_engine
{
namespace
{
double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A project load making "rows" rows through the engine's own API, as a
// document opening does: the rows are made with the device callback detached,
// and the load's end reattaches it, which has the graph build its render
// sequence for all of them at once. Counters, in seconds: "makeRows" the rows
// themselves, "endLoad" the load's end (the reattach and its build), "posted"
// the messages the load left queued (a deferred re-sort among them). One
// iteration: the engine is a singleton and a load only grows it; time whole
// runs of the process, one row count per run (--benchmark_filter).
void manyRowsProjectLoad(benchmark::State& state)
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
        const double makeRows = secondsSince(started);

        const auto ending = std::chrono::steady_clock::now();
        engine.graphBatches().endProjectClipLoadDetailed();
        const double endLoad = secondsSince(ending);

        const auto posting = std::chrono::steady_clock::now();
        testing::runPostedMessages(600000);
        const double posted = secondsSince(posting);

        state.SetIterationTime(makeRows + endLoad + posted);
        state.counters["makeRows"] = makeRows;
        state.counters["endLoad"] = endLoad;
        state.counters["posted"] = posted;
    }
    state.counters["rows"] = rowCount;
    state.counters["graphNodes"] = JuceEngineTestAccess::graph(engine).getNodes().size();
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

} // namespace
} // namespace tramelo_engine

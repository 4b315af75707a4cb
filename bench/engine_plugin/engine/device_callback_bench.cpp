#include "bench/engine_plugin/engine/engine_bench_setup.h"

#include <benchmark/benchmark.h>

namespace tramelo_engine
{
namespace
{
// The whole device callback (shape check, graph render of 64 tone-fed rows,
// transport advance, metronome click, master tap, timing) for one 256-sample
// block at 48 kHz while playing. "budgetFraction" is the mean wall time of a
// block over the block's real-time budget (5.33 ms): 1.0 would be a dropout.
void deviceCallbackPerBlock(benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    bench::BenchEngine bench(rate, blockSize);
    auto& engine = bench.engine;
    bench.addRows(64, [](int i) { return std::make_unique<bench::ToneSourceProcessor>(110.0 + 7.0 * i); });
    engine.setMetronomeBpm(180.0);
    engine.setMetronomeEnabled(state.range(0) != 0);
    engine.setLoopRegion(state.range(1) != 0, 0.0, 1.0);
    testing::runPostedMessages();

    auto* device = bench.device();
    if (device == nullptr || device->getCurrentBufferSizeSamples() != blockSize || ! engine.play())
    {
        state.SkipWithError("virtual device not open at 256 samples");
        return;
    }
    device->renderBlocks(16);

    for (auto _ : state)
    {
        device->renderBlocks(1);
        device->discardCapturedOutput();
    }

    const double budgetSeconds = blockSize / rate;
    state.counters["budgetFraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * budgetSeconds,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(deviceCallbackPerBlock)
    ->ArgNames({ "metronome", "loop" })
    ->Args({ 1, 0 })
    ->Args({ 1, 1 })
    ->Args({ 0, 0 })
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
} // namespace tramelo_engine

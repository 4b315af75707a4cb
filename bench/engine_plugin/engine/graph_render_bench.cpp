#include "bench/engine_plugin/engine/engine_bench_setup.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string_view>

namespace tramelo_engine
{
namespace
{
juce::var groupOf(int index, int firstRowId, int count)
{
    juce::Array<juce::var> ids;
    for (int i = 0; i < count; ++i)
        ids.add(firstRowId + i);
    return testing::groupVar("group " + juce::String(index), ids, 1.8);
}

// 64 rows, each fed by a test source (a sine, or a constant to show the
// graph's own cost), with a volume lane, optionally in 8 groups, rendered for 10 s through the engine's graph on
// the virtual device in manual pacing (48 kHz, 512-sample blocks). The
// "realtime" counter is seconds of audio per second of wall time.
void renderSixtyFourRowsForTenSeconds(benchmark::State& state)
{
    bench::BenchEngine bench(48000.0, 512);
    auto& engine = bench.engine;

    constexpr int rowCount = 64;
    bench.addRows(rowCount, [&](int i) -> std::unique_ptr<juce::AudioProcessor> {
        if (state.range(1) == 0)
            return std::make_unique<bench::ToneSourceProcessor>(110.0 + 7.0 * i);
        return std::make_unique<testing::ConstantSourceProcessor>(0.01f);
    });
    for (int i = 0; i < rowCount; ++i)
        engine.setTrackAutomationPoints(i, { { 0.0, 0.6f }, { 10000.0, 0.9f } });
    const int groups = static_cast<int>(state.range(0));
    juce::Array<juce::var> groupList;
    for (int g = 0; g < groups; ++g)
        groupList.add(groupOf(g, 1 + g * (rowCount / groups), rowCount / groups));
    engine.configureTrackGroups(groupList);
    testing::runPostedMessages();

    auto* device = bench.device();
    if (device == nullptr)
    {
        state.SkipWithError("virtual device not open");
        return;
    }
    const int blockSize = device->getCurrentBufferSizeSamples();
    const double rate = device->getCurrentSampleRate();
    const int blocks = static_cast<int>(std::ceil(10.0 * rate / blockSize));
    device->renderBlocks(8);

    for (auto _ : state)
    {
        device->renderBlocks(blocks);
        device->discardCapturedOutput();
    }

    const double audioSeconds = static_cast<double>(blocks) * blockSize / rate;
    state.counters["realtime"] = benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["rows"] = rowCount;
    state.counters["groups"] = groups;
}

BENCHMARK(renderSixtyFourRowsForTenSeconds)
    ->ArgNames({ "groups", "constantSource" })
    ->Args({ 0, 0 })
    ->Args({ 8, 0 })
    ->Args({ 0, 1 })
    ->Args({ 8, 1 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace tramelo_engine

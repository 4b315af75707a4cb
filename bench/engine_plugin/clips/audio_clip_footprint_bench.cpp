#include "bench/engine_plugin/engine/engine_bench_setup.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>

namespace tramelo_engine
{
namespace
{
constexpr double footprintRate = 48000.0;
constexpr int footprintBlock = 256;
constexpr int footprintRows = 64;

double heapBytesInUse()
{
    return static_cast<double>(::mallinfo2().uordblks);
}

// What a large project's audio clips cost to hold and to take down: `clips`
// clips at 0 semitones spread over 64 rows, all of one decoded file (shared,
// so the figure is the clips' own). "heapKBPerClip" is the heap the load
// added per clip (the work buffer's 256 KB among it, mostly never written,
// so not resident), "loadMs" the load's time; the iteration time is the
// unload of them all until their processors are freed ("heapKBLeftPerClip":
// what stays after). Run with --benchmark_repetitions for medians.
void audioClipLoadAndUnload(benchmark::State& state)
{
    const int clips = static_cast<int>(state.range(0));
    bench::BenchEngine bench(footprintRate, footprintBlock);
    bench.growRowsTo(footprintRows);
    auto& engine = bench.engine;
    const auto asset = bench::toneAsset(footprintRate, 2.0);
    auto* device = bench.device();
    if (device == nullptr)
    {
        state.SkipWithError("no virtual device");
        return;
    }
    juce::Array<int> indices;
    for (int clip = 0; clip < clips; ++clip)
        indices.add(clip);
    double heapPerClip = 0.0;
    double left = 0.0;
    double loadMilliseconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        testing::runPostedMessages();
        const double before = heapBytesInUse();
        const auto loadStart = std::chrono::steady_clock::now();
        engine.graphBatches().beginProjectClipLoad();
        for (int clip = 0; clip < clips; ++clip)
        {
            const auto row = JuceEngineTestAccess::rows(engine)[static_cast<size_t>(clip % footprintRows)].rowId;
            engine.clipSlots().loadClip(clip, row, "tone", asset, (clip / footprintRows) * 2.0, 2.0, 0.0);
        }
        engine.graphBatches().endProjectClipLoadDetailed();
        testing::runPostedMessages();
        loadMilliseconds = bench::secondsSince(loadStart) * 1000.0;
        heapPerClip = (heapBytesInUse() - before) / clips / 1024.0;
        state.ResumeTiming();

        if (engine.clipSlots().unloadClips(indices) != clips)
        {
            state.SkipWithError("clips not unloaded");
            return;
        }
        // Retired processors are freed once the audio thread has moved on,
        // after the schedule that played them is.
        for (int grace = 0; grace < 2; ++grace)
        {
            device->renderBlocks(static_cast<int>(JuceEngine::processorRetireEpochs) + 1);
            device->discardCapturedOutput();
            engine.collectRetiredObjects();
        }
        testing::runPostedMessages();
        state.PauseTiming();
        left = (heapBytesInUse() - before) / clips / 1024.0;
        state.ResumeTiming();
    }
    state.counters["heapKBPerClip"] = heapPerClip;
    state.counters["heapKBLeftPerClip"] = left;
    state.counters["loadMs"] = loadMilliseconds;
}

BENCHMARK(audioClipLoadAndUnload)->Arg(1600)->Arg(12800)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
} // namespace tramelo_engine

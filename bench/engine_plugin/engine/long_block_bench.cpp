#include "bench/engine_plugin/engine/engine_bench_setup.h"
#include "bench/support/thread_cpu_time.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tramelo_engine
{
namespace
{
constexpr double longBlockRate = 48000.0;
constexpr int longBlockSize = 512;
constexpr int longBlockRows = 32;
constexpr int longBlockClipsPerRow = 8;
constexpr double longBlockClipSeconds = 1.5;
constexpr double longBlockSongSeconds = 12.0;

// 256 clips of 1.5 s, staggered so that a clip starts or ends every few
// blocks; one in eight pitched, one in five faded. Returns false when the
// device did not open as asked.
bool loadStaggeredSong(bench::BenchEngine& bench)
{
    auto& engine = bench.engine;
    bench.growRowsTo(longBlockRows);
    const auto asset = bench::toneAsset(longBlockRate, longBlockClipSeconds + 1.0);
    const int clips = longBlockRows * longBlockClipsPerRow;
    const double spacing = (longBlockSongSeconds - longBlockClipSeconds - 0.5) / clips;
    engine.graphBatches().beginProjectClipLoad();
    for (int clip = 0; clip < clips; ++clip)
    {
        const int rowId = JuceEngineTestAccess::rows(engine)[static_cast<size_t>(clip % longBlockRows)].rowId;
        engine.clipSlots().loadClip(clip, rowId, "tone", asset, 0.25 + clip * spacing, longBlockClipSeconds, 0.0);
        if (clip % 8 == 0)
            engine.clipSlots().setClipPitch(clip, clip % 16 == 0 ? 1.0f : -1.0f);
        if (clip % 5 == 0)
            engine.clipSlots().setClipFades(clip, 0.01, 0.01, 0);
    }
    return bench.endClipLoadAndPlay(longBlockSize);
}

// Every block of the song timed alone, wall and the render thread's CPU time:
// the longest block against the median, and whether it was the thread's own
// work (CPU close to wall) or the machine taking the core away (wall well
// above CPU). TRAMELO_BENCH_BLOCK_TIMES names a file for the
// per-block figures (index, wall ms, CPU ms a line).
void staggeredClipsLongestBlock(benchmark::State& state)
{
    bench::BenchEngine bench(longBlockRate, longBlockSize);
    if (! loadStaggeredSong(bench))
    {
        state.SkipWithError("virtual device not open at 512 samples");
        return;
    }
    // Looping: two seconds of the song again and again, a wrap inside a
    // block about every 190 blocks.
    if (state.range(0) != 0)
        bench.engine.setLoopRegion(true, 4.0, 6.0);
    auto* device = bench.device();
    const int blocks = static_cast<int>(longBlockSongSeconds * longBlockRate / longBlockSize);
    std::vector<double> wall(static_cast<size_t>(blocks));
    std::vector<double> cpu(static_cast<size_t>(blocks));
    for (auto _ : state)
    {
        bench.engine.setTransportSeconds(state.range(0) != 0 ? 4.0 : 0.0);
        for (int i = 0; i < blocks; ++i)
        {
            const auto started = std::chrono::steady_clock::now();
            const double cpuStarted = tramelo::bench::threadCpuMs();
            device->renderBlocks(1);
            cpu[static_cast<size_t>(i)] = tramelo::bench::threadCpuMs() - cpuStarted;
            wall[static_cast<size_t>(i)] = bench::secondsSince(started) * 1000.0;
            device->discardCapturedOutput();
        }
    }
    // Figures of a song that rendered silence would time nothing.
    bench.engine.setTransportSeconds(5.0);
    device->renderBlocks(1);
    juce::AudioBuffer<float> heard(2, longBlockSize);
    heard.clear();
    if (device->readCapturedOutput(heard) < longBlockSize || heard.getMagnitude(0, longBlockSize) <= 0.0f)
    {
        state.SkipWithError("the song rendered silence");
        return;
    }
    if (const char* path = std::getenv("TRAMELO_BENCH_BLOCK_TIMES"))
        if (auto* out = std::fopen(path, "w"))
        {
            for (int i = 0; i < blocks; ++i)
                std::fprintf(out, "%d %.4f %.4f\n", i, wall[static_cast<size_t>(i)], cpu[static_cast<size_t>(i)]);
            std::fclose(out);
        }
    const auto longest = std::max_element(wall.begin(), wall.end()) - wall.begin();
    auto sorted = wall;
    std::sort(sorted.begin(), sorted.end());
    state.counters["medianBlockMs"] = sorted[sorted.size() / 2];
    state.counters["p99BlockMs"] = sorted[sorted.size() * 99 / 100];
    state.counters["longestBlockMs"] = wall[static_cast<size_t>(longest)];
    state.counters["longestBlockCpuMs"] = cpu[static_cast<size_t>(longest)];
    state.counters["longestBlockIndex"] = static_cast<double>(longest);
    state.counters["longestCpuBlockMs"] = *std::max_element(cpu.begin(), cpu.end());
    state.counters["budgetMs"] = longBlockSize * 1000.0 / longBlockRate;
}

BENCHMARK(staggeredClipsLongestBlock)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Arg(0)->Arg(1);

} // namespace
} // namespace tramelo_engine

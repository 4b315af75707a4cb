#include "bench/engine_plugin/engine/engine_bench_setup.h"

#include "engine_plugin/clips/midi_clip_load.h"

#include <benchmark/benchmark.h>

namespace tramelo_engine
{
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int rowCount = 64;
constexpr int clipsPerRow = 4;
constexpr double songSeconds = 60.0;

// 64 rows x 4 clips of 15 s spread over a minute, playing. Returns false when
// the device did not open as asked.
bool loadSong(bench::BenchEngine& bench)
{
    auto& engine = bench.engine;
    bench.growRowsTo(rowCount);
    const auto asset = bench::toneAsset(rate, 20.0);
    engine.graphBatches().beginProjectClipLoad();
    int clip = 0;
    for (int row = 0; row < rowCount; ++row)
        for (int k = 0; k < clipsPerRow; ++k)
            engine.clipSlots().loadClip(clip++, JuceEngineTestAccess::rows(engine)[static_cast<size_t>(row)].rowId, "tone",
                            asset, k * 15.0 + row * 0.01, 15.0, 0.0);
    return bench.endClipLoadAndPlay(blockSize);
}

// The device callback rendering the song: "budgetFraction" is a block's mean
// wall time over its real-time budget (5.33 ms at 256 samples, 48 kHz).
void clipSongDeviceCallback(benchmark::State& state)
{
    bench::BenchEngine bench(rate, blockSize);
    if (! loadSong(bench))
    {
        state.SkipWithError("virtual device not open at 256 samples");
        return;
    }
    auto* device = bench.device();
    device->renderBlocks(16);
    for (auto _ : state)
    {
        device->renderBlocks(1);
        device->discardCapturedOutput();
        if (bench.engine.getTransportSeconds() > songSeconds)
            bench.engine.setTransportSeconds(0.0);
    }
    state.counters["budgetFraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * blockSize / rate,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The whole minute rendered unpaced: "realTimeMultiple" is song seconds per wall second.
void clipSongUnpaced(benchmark::State& state)
{
    bench::BenchEngine bench(rate, blockSize);
    if (! loadSong(bench))
    {
        state.SkipWithError("virtual device not open at 256 samples");
        return;
    }
    auto* device = bench.device();
    const int blocks = static_cast<int>(songSeconds * rate / blockSize);
    for (auto _ : state)
    {
        bench.engine.setTransportSeconds(0.0);
        for (int i = 0; i < blocks; ++i)
        {
            device->renderBlocks(1);
            device->discardCapturedOutput();
        }
    }
    state.counters["realTimeMultiple"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * songSeconds, benchmark::Counter::kIsRate);
}

// 8 rows of built-in MIDI clips (2 s each, 4 s apart), playing
// near the start; the block right after a pause and play, when every clip
// holds the flags those calls raised.
void midiRowsBlockAfterPlay(benchmark::State& state)
{
    bench::BenchEngine bench(rate, blockSize);
    const int perRow = static_cast<int>(state.range(0));
    bench.growRowsTo(8);
    auto& engine = bench.engine;
    std::vector<MidiClipNote> notes;
    for (int i = 0; i < 8; ++i)
        notes.push_back({ juce::String(i), 48 + (i * 5) % 24, i * 0.25, 0.25, 0.8 });
    engine.graphBatches().beginProjectClipLoad();
    int clip = 0;
    for (int row = 0; row < 8; ++row)
        for (int k = 0; k < perRow; ++k)
        {
            MidiClipLoadRequest request;
            request.clipIndex = clip++;
            request.rowId = JuceEngineTestAccess::rows(engine)[static_cast<size_t>(row)].rowId;
            request.notes = notes;
            request.startSeconds = k * 4.0 + row * 0.01;
            request.lengthSeconds = 2.0;
            if (! engine.clipSlots().prepareMidiClipLoad(request))
            {
                state.SkipWithError("MIDI clip load refused");
                return;
            }
        }
    if (! bench.endClipLoadAndPlay(blockSize))
    {
        state.SkipWithError("virtual device not open at 256 samples");
        return;
    }
    auto* device = bench.device();
    device->renderBlocks(16);
    for (auto _ : state)
    {
        state.PauseTiming();
        engine.pause();
        engine.setTransportSeconds(1.0);
        engine.play();
        state.ResumeTiming();
        device->renderBlocks(1);
        device->discardCapturedOutput();
    }
}

BENCHMARK(midiRowsBlockAfterPlay)->ArgName("clipsPerRow")->Arg(4)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(clipSongDeviceCallback)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(clipSongUnpaced)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
} // namespace tramelo_engine

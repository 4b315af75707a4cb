#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/clip_timing.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace tramelo
{
namespace
{

struct TenThousandClips
{
    TenThousandClips()
    {
        for (int row = 0; row < 100; ++row)
        {
            TimelineRow r;
            r.rowId = row + 1;
            rows.push_back(r);
        }
        for (int i = 0; i < 10'000; ++i)
        {
            AudioTrack clip;
            clip.rowIndex = i % 100;
            clip.rowId = i % 100 + 1;
            clip.offset = (i / 100) * 2.0;
            clip.trimEndRequested = std::chrono::milliseconds(1500);
            clip.engineClipId = i;
            clips.emplace_back(std::move(clip));
        }
    }

    ClipOperationIndex index()
    {
        return ClipOperationIndex(clips, fields,
                                  { [this](const AudioTrack& clip) { return clipRowIdForFadeSync(clip, rows); },
                                    [](const AudioTrack& clip) { return clipEndMs(clip, {}); } });
    }

    std::vector<TimelineRow> rows;
    std::vector<EditorClip> clips;
    EditorClipFields fields;
};

// A drag: one clip among 10,000 re-filed at a new start 1,000 times. The
// cost per step must stay flat whatever the project size (µs per step).
void dragOneClipAmongTenThousand(benchmark::State& state)
{
    TenThousandClips project;
    auto index = project.index();
    index.ensure();
    auto& dragged = project.clips[5'000];
    for (auto _ : state)
    {
        for (int step = 0; step < 1'000; ++step)
        {
            dragged->offset = 100.0 + step * 0.01;
            index.indexClip(dragged);
        }
        benchmark::DoNotOptimize(index.lastClipEndMs());
    }
    // Seconds per step, shown in µs by the console reporter's scaling.
    state.counters["per_step"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1'000,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(dragOneClipAmongTenThousand)->Unit(benchmark::kMillisecond);

// A full rebuild of the indexes over 10,000 clips (after a project load).
void rebuildIndexesOfTenThousandClips(benchmark::State& state)
{
    TenThousandClips project;
    auto index = project.index();
    for (auto _ : state)
    {
        index.rebuild();
        benchmark::DoNotOptimize(index.lastClipEndMs());
    }
}
BENCHMARK(rebuildIndexesOfTenThousandClips)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tramelo

#include "app/screens/audio_timeline_pro/timeline_clip_row_spatial_index.h"
#include "bench/app/screens/audio_timeline_pro/clip_timeline_fixture.h"

#include <benchmark/benchmark.h>

#include <deque>

namespace tramelo
{
namespace
{
using bench::ClipTimeline;

// One row of back-to-back clips of 500 ms, each overlapping the next by 50 ms;
// a query at a point moving through the row. Goal: under 5 us per query at
// 10,000 and at 100,000 clips.
void TimelineClipIndexQuery(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    std::vector<TimelineClipSpatialEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        entries.push_back(*timelineClipSpatialEntry(nullptr, i, 0, 450.0 * i, 500.0, 0.0));
    const TimelineClipRowSpatialIndex row(std::move(entries));
    double time = 0.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(row.indicesAt(time));
        time += 4321.0;
        if (time > 450.0 * count)
            time -= 450.0 * count;
    }
}
BENCHMARK(TimelineClipIndexQuery)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The clip under a pointer over 128 rows of 500 clips, the point moving over
// rows and times. Goal: under 10 us.
void TimelineClipIndexQueryGetClipAt(benchmark::State& state)
{
    ClipTimeline timeline(128, 500);
    const double rowHeight = timeline.geometry.rowHeight();
    const double spanPx = 450.0 * 500 * timeline.viewport.pixelsPerMs();
    double x = 0.0;
    int row = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(timeline.gestures.getClipAt({ x, timeline.geometry.rowTopForIndex(row) + rowHeight / 2.0 }));
        x += 433.3;
        if (x > spanPx)
            x -= spanPx;
        row = (row + 37) % 128;
    }
}
BENCHMARK(TimelineClipIndexQueryGetClipAt)->Name("TimelineClipIndexQuery/getClipAt/128x500")->Unit(benchmark::kMicrosecond);

// Keeping the index: a full rebuild of 10,000 clips (20 rows of 500; goal
// under 5 ms) against the patch of one queued move (goal under 50 us).
void TimelineClipIndexUpkeep(benchmark::State& state)
{
    const bool rebuild = state.range(0) == 0;
    ClipTimeline timeline(20, 500);
    auto& view = timeline.view;
    int step = 0;
    for (auto _ : state)
    {
        if (rebuild)
        {
            view.clipLayoutRevision += 1;
            view.clipTopologyRevision += 1;
            view.clipLayoutMutations.clear();
            view.clipLayoutMutationBase = view.clipLayoutRevision;
        }
        else
            timeline.moveClip(static_cast<std::size_t>(step * 997 % 10000), (step % 2 == 0 ? 0.3 : 0.0) + 0.45 * (step * 997 % 500));
        ++step;
        timeline.gestures.ensureClipSpatialIndex();
    }
    state.SetLabel(rebuild ? "full rebuild" : "patch of one move");
}
BENCHMARK(TimelineClipIndexUpkeep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tramelo

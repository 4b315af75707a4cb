#include "app/screens/audio_timeline_pro/timeline_clip_row_spatial_index.h"

#include <benchmark/benchmark.h>

namespace tramelo
{
namespace
{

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

} // namespace
} // namespace tramelo

#include "app/screens/audio_timeline_pro/timeline_row_visibility.h"

#include <benchmark/benchmark.h>

#include <string>

namespace tramelo
{
namespace
{

// One frame of a large arrangement: 1,000 rows in 50 groups of 20, every
// other group collapsed; the view description handed over again unchanged
// (the inputs hashed once), then 5,000 reads of visibility and of the visible
// index a row's top is computed from, as row tops, layouts, hit tests and
// header builds make them. Goal: under 0.2 ms per frame.
void RowVisibilityPerFrame(benchmark::State& state)
{
    std::vector<TimelineRow> rows;
    std::vector<TrackGroup> groups;
    for (int g = 0; g < 50; ++g)
    {
        TrackGroup group;
        group.id = "group-" + std::to_string(g);
        group.collapsed = g % 2 == 0;
        for (int m = 0; m < 20; ++m)
        {
            TimelineRow row;
            row.rowId = g * 20 + m;
            row.groupId = group.id;
            group.rowIds.push_back(row.rowId);
            rows.push_back(std::move(row));
        }
        groups.push_back(std::move(group));
    }
    TimelineRowVisibility visibility;
    visibility.update(groups, rows);

    constexpr double rowHeight = 72.0;
    const int count = static_cast<int>(rows.size());
    for (auto _ : state)
    {
        visibility.update(groups, rows);
        double tops = 0.0;
        int visible = 0;
        for (int read = 0; read < 2500; ++read)
        {
            const int source = (read * 7) % count;
            visible += visibility.isSourceRowVisible(source) ? 1 : 0;
            if (const auto* entry = visibility.visibilityEntryForSourceRow((source + 3) % count))
                tops += entry->visibleIndex * rowHeight;
        }
        benchmark::DoNotOptimize(tops);
        benchmark::DoNotOptimize(visible);
    }
    state.counters["rows"] = count;
    state.counters["reads_per_frame"] = 5000;
}
BENCHMARK(RowVisibilityPerFrame)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tramelo

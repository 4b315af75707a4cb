#include "bench/app/screens/audio_timeline_pro/clip_timeline_fixture.h"

#include <benchmark/benchmark.h>

namespace tramelo
{
namespace
{
using bench::ClipTimeline;

// The selected-clip popup's actions, bounds and placement, as every build of
// the timeline asks for them: 1,000 of 10,000 clips (50 rows of 200)
// selected, every tenth. Goal: under 0.5 ms.
void SelectedClipPopupLayout(benchmark::State& state)
{
    ClipTimeline timeline(50, 200);
    auto& gestures = timeline.gestures;
    auto& callbacks = timeline.view.callbacks;
    callbacks.onGlueClips = [](const std::vector<std::int64_t>&) { return async::Task<>::completed(); };
    callbacks.onOpenClipOptions = [](std::int64_t) {};
    for (std::int64_t i = 0; i < 10000; i += 10)
        gestures.selectedClipIndices.push_back(i);
    gestures.primarySelectedClipIndex = 9990;
    gestures.selectedClipPopupMs = 2000.0;
    double width = 0.0;
    for (auto _ : state)
    {
        const auto layout = gestures.selectedClipPopupLayout(1440.0, 900.0);
        width += layout.bounds.getWidth();
        benchmark::DoNotOptimize(layout);
    }
    state.counters["width"] = benchmark::Counter(width, benchmark::Counter::kAvgIterations);
}
BENCHMARK(SelectedClipPopupLayout)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tramelo

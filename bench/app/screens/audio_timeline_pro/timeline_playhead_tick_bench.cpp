#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"

#include "embedding/async/fake_frame_scheduler.h"
#include "tests/support/counting_timeline_state_host.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace tramelo
{
namespace
{

// One playhead tick of a 1,000-row arrangement while playing with continuous
// follow: the playhead listener's follow step, then what the playback-driven
// layers read, the row tops and the visible row layouts of a 760 px body.
// Goal: under 50 us per tick.
void TimelinePlayheadTick(benchmark::State& state)
{
    async::FakeFrameScheduler frames;
    auto* const previousFrames = async::FrameScheduler::install(&frames);
    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
    AudioCanvasTimeline description;
    for (int i = 0; i < 1000; ++i)
        description.rows.push_back(TimelineRow { .rowId = i + 1 });
    description.playhead = &playhead;
    description.isPlaying = true;
    description.followPlayhead = true;
    description.followPlayheadContinuous = true;
    // No view: a tick's cost is the state's.
    testing::CountingTimelineStateHost host { 1440.0 };
    {
        AudioCanvasTimelineState timeline(host);
        timeline.initState(description);
        std::vector<TimelineVisibleRowLayout> layouts;
        layouts.reserve(64);
        auto& scroll = timeline.verticalScrollController();
        scroll.attach();
        timeline.prepareBuild();
        scroll.setDimensions(760.0, timeline.rowGeometry().scrollContentHeight(description.bottomInset));
        scroll.jumpTo(40000.0);

        std::int64_t us = 0;
        for (auto _ : state)
        {
            us += 16'667; // one display frame of playback
            playhead.setValue(std::chrono::microseconds(us));
            timeline.prepareBuild();
            timeline.rowGeometry().visibleRowLayouts(760.0, timeline.viewport().verticalOffset(), layouts);
            benchmark::DoNotOptimize(layouts.data());
        }
        state.counters["rows"] = 1000;
        state.counters["layouts"] = static_cast<double>(layouts.size());
        state.counters["view_moves"] = host.moved;
        timeline.dispose();
    }
    async::FrameScheduler::install(previousFrames);
}
BENCHMARK(TimelinePlayheadTick)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tramelo

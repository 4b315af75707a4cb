#include "app/screens/audio_editor/meters/meter_bus.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"
#include "embedding/async/fake_frame_scheduler.h"
#include "embedding/async/fake_scheduler.h"
#include "tests/support/repaint_recorder.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <vector>

namespace tramelo
{
namespace
{
constexpr int headerRows = 64;

// A timeline of 64 rows, 8 of them expanded, in a window-sized view.
struct HeaderBench
{
    HeaderBench()
    {
        previous = async::Scheduler::install(&scheduler);
        previousFrames = async::FrameScheduler::install(&frames);
        AudioCanvasTimeline d;
        for (int i = 0; i < headerRows; ++i)
        {
            d.rows.push_back(TimelineRow { .rowId = i + 1, .name = "Row " + std::to_string(i + 1) });
            d.rowGains.push_back(2.0);
        }
        d.allowMultipleExpandedRows = true;
        // Named, not owned: the bench keeps its bus.
        d.meters = std::shared_ptr<MeterBus>(std::shared_ptr<MeterBus> {}, &bus);
        d.playhead = &playhead;
        view.setSize(1440, 860);
        view.show(std::move(d));
        for (int r = 0; r < 8; ++r)
            view.state().rowUi().expanded[static_cast<std::size_t>(r)] = true;
        view.show(AudioCanvasTimeline(*view.description()));
    }
    ~HeaderBench()
    {
        async::FrameScheduler::install(previousFrames);
        async::Scheduler::install(previous);
    }

    std::vector<double> packed(int step) const
    {
        std::vector<double> values;
        for (int meter = 0; meter <= headerRows; ++meter)
        {
            const double level = 0.45 + 0.4 * std::sin(step * 0.7 + meter);
            for (const double v : { level, level * 0.9, level * 0.6, level * 0.5, 0.0 })
                values.push_back(v);
        }
        return values;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    async::FakeScheduler scheduler;
    async::FakeFrameScheduler frames;
    async::Scheduler* previous = nullptr;
    async::FrameScheduler* previousFrames = nullptr;
    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
    MeterBus bus { headerRows, [](const MeterBus&) { return false; } };
    AudioCanvasTimelineView view;
};

// One meter notification with new frames for every row: what the header
// column does with it and the area it asks to repaint, which must lie in the
// meter columns and the visible gain sliders. Goal: under 0.5 ms.
void TimelineHeaderMeters(benchmark::State& state)
{
    HeaderBench bench;
    auto& column = bench.view.headers();
    column.setVisible(true);
    auto& recorder = testing::RepaintRecorder::attach(column);
    // What may repaint: the meter columns and the gain sliders.
    juce::RectangleList<int> allowed;
    const std::function<void(juce::Component&)> collect = [&](juce::Component& c) {
        if (c.getComponentID() == "timeline_row_meter_column" || (c.getComponentID().startsWith("timeline_tablet_row_gain_") && ! c.getComponentID().startsWith("timeline_tablet_row_gain_value_")))
            allowed.add(column.getLocalArea(&c, c.getLocalBounds()));
        for (auto* child : c.getChildren())
            collect(*child);
    };
    collect(column);
    int step = 0;
    double outside = 0.0, asked = 0.0;
    for (auto _ : state)
    {
        const auto values = bench.packed(++step);
        bench.bus.updateFromPacked(values);
        state.PauseTiming();
        auto area = recorder.take();
        for (const auto& r : area)
            asked += r.getWidth() * r.getHeight();
        area.subtract(allowed);
        for (const auto& r : area)
            outside += r.getWidth() * r.getHeight();
        state.ResumeTiming();
    }
    state.counters["rows"] = headerRows;
    state.counters["laid_out_headers"] = column.headerNames().size();
    state.counters["repaint_px_per_update"] = asked / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["repaint_px_outside_meters"] = outside;
}
BENCHMARK(TimelineHeaderMeters)->Unit(benchmark::kMicrosecond);

// Laying out the header column after a scroll of the rows by a third of the
// view, through the view's build. Goal: under 2 ms.
void TimelineHeaderColumnScroll(benchmark::State& state)
{
    HeaderBench bench;
    auto& scroll = bench.view.state().verticalScrollController();
    double offset = 0.0;
    const int before = bench.view.headers().blockBuilds();
    for (auto _ : state)
    {
        offset += 290.0;
        if (offset > scroll.maxScrollExtent())
            offset = 0.0;
        scroll.jumpTo(offset);
    }
    state.counters["header_builds_per_scroll"] =
        static_cast<double>(bench.view.headers().blockBuilds() - before) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}
BENCHMARK(TimelineHeaderColumnScroll)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tramelo

/*
 * Measures the update step of a gain drag on a row header while every row is selected. The drag
 * starts once before the timed loop and ends after it, so only headerGainDragUpdate is timed, and
 * a counter in the live callback shows how many gain changes each step reports.
 */
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"
#include "embedding/async/fake_frame_scheduler.h"
#include "embedding/async/fake_scheduler.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>

namespace tramelo
{
namespace
{
constexpr int draggedRows = 16;

// One step of a relative header gain drag over 16 selected rows in a
// window-sized timeline: the dB math, the overlay, the one rebuild of the
// timeline and the live callbacks. Goal: under 0.2 ms.
void HeaderGainDrag(benchmark::State& state)
{
    // Declared first so that it is destroyed last, after the view and both fake schedulers.
    const juce::ScopedJuceInitialiser_GUI juce;
    async::FakeScheduler scheduler;
    async::FakeFrameScheduler frames;
    auto* previous = async::Scheduler::install(&scheduler);
    auto* previousFrames = async::FrameScheduler::install(&frames);
    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
    std::int64_t liveCalls = 0;
    {
        AudioCanvasTimelineView view;
        AudioCanvasTimeline d;
        for (int i = 0; i < draggedRows; ++i)
        {
            d.rows.push_back(TimelineRow { .rowId = i + 1, .name = "Row " + std::to_string(i + 1) });
            // Gains run from 1.2 to 1.95, so no two rows start the drag at the same value.
            d.rowGains.push_back(1.2 + 0.05 * i);
            d.rowPans.push_back(0.5);
            d.rowMuted.push_back(false);
            d.rowSoloed.push_back(false);
        }
        d.playhead = &playhead;
        d.callbacks.onRowGainLive = [&liveCalls](std::int64_t, double) { ++liveCalls; };
        view.setSize(1440, 860);
        view.show(std::move(d));
        // The selection holds row indices 0 to 15, not the row ids 1 to 16.
        for (int r = 0; r < draggedRows; ++r)
            view.state().rowUi().selectedRows.insert(r);
        auto& mix = view.state().mixGesture();
        mix.headerGainDragStart(0);
        int step = 0;
        for (auto _ : state)
        {
            // Swings between 20 and 180, starting near 108, so the position keeps changing from
            // step to step.
            const double x = 100.0 + 80.0 * std::sin(++step * 0.1);
            mix.headerGainDragUpdate(0, x, 200.0);
        }
        mix.headerGainDragEnd(0);
        state.counters["rows"] = draggedRows;
        state.counters["live_calls_per_step"] = static_cast<double>(liveCalls) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    }
    async::FrameScheduler::install(previousFrames);
    async::Scheduler::install(previous);
}
BENCHMARK(HeaderGainDrag)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tramelo

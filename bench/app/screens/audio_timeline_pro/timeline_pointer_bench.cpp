#include "app/ui/canvas_gesture_recognizer.h"
#include "bench/app/screens/audio_timeline_pro/clip_timeline_fixture.h"

#include <benchmark/benchmark.h>

namespace tramelo
{
namespace
{
using bench::ClipTimeline;

// One selection from a 1440 x 900 px marquee over 64 rows of 200 clips, the
// box moving over the rows and times. Goal: under 1 ms.
void TimelineMarqueeUpdate(benchmark::State& state)
{
    ClipTimeline timeline(64, 200);
    auto& gestures = timeline.gestures;
    const double spanPx = 450.0 * 200 * timeline.viewport.pixelsPerMs();
    const double contentHeight = timeline.geometry.rowTopForIndex(63) + timeline.geometry.rowHeight();
    gestures.beginSelectionBoxAt({ 0.0, 0.0 }, false);
    double x = 0.0, y = 0.0;
    std::size_t selected = 0;
    for (auto _ : state)
    {
        gestures.updateSelectionFromRect(TimelineClipGestures::Rect(x, y, 1440.0, 900.0));
        selected += gestures.selectedClipIndices.size();
        x = x + 377.0 > spanPx - 1440.0 ? 0.0 : x + 377.0;
        y = y + 211.0 > contentHeight - 900.0 ? 0.0 : y + 211.0;
    }
    state.counters["clips"] = benchmark::Counter(static_cast<double>(selected), benchmark::Counter::kAvgIterations);
}
BENCHMARK(TimelineMarqueeUpdate)->Unit(benchmark::kMicrosecond);

// One pointer move through the canvas's recognizer and the clip gestures'
// routing over 10,000 clips (50 rows of 200): the cut tool's hover preview,
// and the drag of a pressed clip. Goal: under 50 us.
void TimelinePointerMove(benchmark::State& state)
{
    const bool hover = state.range(0) == 0;
    ClipTimeline timeline(50, 200);
    auto& gestures = timeline.gestures;
    double now = 0.0;
    ui::CanvasGestureRecognizer recognizer(gestures.gestureHandlers());
    const double rowHeight = timeline.geometry.rowHeight();
    const double spanPx = 450.0 * 200 * timeline.viewport.pixelsPerMs();
    const auto at = [&](double x, int row) {
        ui::PointerEvent e;
        e.kind = ui::PointerKind::mouse;
        e.localPosition = { x, timeline.geometry.rowTopForIndex(row) + rowHeight / 2.0 };
        e.position = e.localPosition;
        e.timeMs = now;
        return e;
    };
    if (hover)
        timeline.tools.tool = TimelineTool::cut;
    else
    {
        auto down = at(20.0, 25);
        down.buttons = ui::pointer_buttons::primary;
        const TimelineClipGestures::EventBatch batch(gestures);
        recognizer.pointerDown(down);
    }
    double x = 20.0;
    int row = 25;
    for (auto _ : state)
    {
        now += 1.0;
        x = x + 13.7 > spanPx ? 20.0 : x + 13.7;
        row = hover ? (row + 7) % 50 : 25;
        const TimelineClipGestures::EventBatch batch(gestures);
        if (hover)
            recognizer.pointerHover(at(x, row));
        else
            recognizer.pointerMove(at(x, row));
    }
    state.SetLabel(hover ? "cut tool hover" : "clip drag");
}
BENCHMARK(TimelinePointerMove)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tramelo

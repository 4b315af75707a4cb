#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "app/screens/audio_timeline_pro/timeline_painter.h"

#include "embedding/async/fake_frame_scheduler.h"
#include "tests/support/counting_timeline_state_host.h"

#include <benchmark/benchmark.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

namespace tramelo
{
namespace
{

// 64 rows of 200 clips each (12,800; every fifth a MIDI clip of 16 notes),
// a timeline of 1440 x 900 with its 272 px headers: a canvas of 1168 x 864.
// Each frame builds the painter from the state as a rebuild does, then
// paints the canvas and the playhead layer. Goals: under 8 ms a frame at
// scale 1, 16 ms at scale 2; a playhead tick (painter and rule, no paint)
// under 0.2 ms.
class PaintScene
{
public:
    static constexpr double canvasWidth = 1168.0;
    static constexpr double canvasHeight = 864.0;

    PaintScene() : previousFrames(async::FrameScheduler::install(&frames))
    {
        auto description = std::make_shared<AudioCanvasTimeline>();
        description->playhead = &playhead;
        description->controller = &controller;
        description->scrollbarInsets = ui::EdgeInsets::only(10.0f, 0.0f, 16.0f, 0.0f);
        description->crossfadeMode = "equal_power";
        for (int r = 0; r < 64; ++r)
            description->rows.push_back(TimelineRow { .rowId = r + 1, .color = r % 3 == 0 ? 0xFF3A8F6B : 0 });
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < 200; ++c)
            {
                AudioTrack clip;
                clip.rowIndex = r;
                clip.offset = (c * 2500.0 + r * 37.0) / 1000.0;
                clip.trimEndRequested = std::chrono::milliseconds(2000);
                clip.clipId = "c" + std::to_string(r * 200 + c);
                if ((r * 200 + c) % 5 == 0)
                {
                    clip.clipKind = ClipKind::midi;
                    for (int n = 0; n < 16; ++n)
                        clip.midiNotes.push_back(MidiNote { "n", 48 + (n * 5) % 36, n * 0.25, 0.25, 0.6 });
                }
                description->clips.emplace_back(std::move(clip));
            }
        description->callbacks.clipStartMs = [](const EditorClip& c) { return c->offset * 1000.0; };
        description->callbacks.clipTimelineDurationMs = [](const EditorClip& c) {
            return static_cast<double>(c->trimEndRequested.count()) / 1000.0;
        };
        description->callbacks.clipTrimStartMs = [](const EditorClip&) { return 0.0; };
        description->callbacks.clipTrimEndMs = description->callbacks.clipTimelineDurationMs;
        view = description;
        timeline.initState(*view);
        scroll().attach();
        timeline.prepareBuild();
        scroll().setDimensions(canvasHeight, timeline.rowGeometry().scrollContentHeight(view->bottomInset));
        timeline.viewport().setScrollOffsetMs(20000.0, timeline.viewportInputs());
    }

    ~PaintScene()
    {
        timeline.dispose();
        async::FrameScheduler::install(previousFrames);
    }

    TimelineVerticalScroll& scroll() { return timeline.verticalScrollController(); }
    AudioCanvasTimelineState& state() { return timeline; }

    std::shared_ptr<const TimelinePainter> build()
    {
        timeline.prepareBuild();
        timeline.syncVerticalScrollOffsetFromController();
        timeline.rowGeometry().visibleRowLayouts(canvasHeight, timeline.viewport().verticalOffset(), layouts);
        return std::make_shared<const TimelinePainter>(timeline.painterInputs(view, layouts, canvasWidth));
    }

    void paint(const TimelinePainter& painter, juce::Image& image, int scale)
    {
        image.clear(image.getBounds());
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
        painter.paint(g, { 0.0f, 0.0f, static_cast<float>(canvasWidth), static_cast<float>(canvasHeight) });
        painter.drawPlayhead(g, static_cast<float>(canvasHeight));
    }

    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(25'000'000) };
    AudioCanvasTimelineController controller;

private:
    async::FakeFrameScheduler frames;
    async::FrameScheduler* previousFrames;
    testing::CountingTimelineStateHost host { 1440.0 };
    std::shared_ptr<const AudioCanvasTimeline> view;
    AudioCanvasTimelineState timeline { host };
    std::vector<TimelineVisibleRowLayout> layouts;
};

juce::Image canvasImage(int scale)
{
    return juce::Image(juce::Image::ARGB, static_cast<int>(PaintScene::canvasWidth) * scale, static_cast<int>(PaintScene::canvasHeight) * scale,
                       true);
}

void TimelinePaintFullRepaint(benchmark::State& state)
{
    const auto scale = static_cast<int>(state.range(0));
    PaintScene scene;
    auto image = canvasImage(scale);
    for (auto _ : state)
    {
        const auto painter = scene.build();
        scene.paint(*painter, image, scale);
    }
    state.counters["clips"] = 12800;
}
BENCHMARK(TimelinePaintFullRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void TimelinePaintZoomStep(benchmark::State& state)
{
    const auto scale = static_cast<int>(state.range(0));
    PaintScene scene;
    auto image = canvasImage(scale);
    bool in = true;
    for (auto _ : state)
    {
        auto& viewport = scene.state().viewport();
        const auto zoom = viewport.pixelsPerMs() * (in ? 1.1 : 1.0 / 1.1);
        in = ! in;
        viewport.setPixelsPerMs(zoom);
        const auto painter = scene.build();
        scene.paint(*painter, image, scale);
    }
}
BENCHMARK(TimelinePaintZoomStep)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void TimelinePaintScrollFrame(benchmark::State& state)
{
    const auto scale = static_cast<int>(state.range(0));
    PaintScene scene;
    auto image = canvasImage(scale);
    double sign = 1.0;
    int frames = 0;
    for (auto _ : state)
    {
        auto& viewport = scene.state().viewport();
        // 24 px a frame, back and forth.
        if (++frames % 50 == 0)
            sign = -sign;
        viewport.setScrollOffsetMs(viewport.scrollOffsetMs() + sign * 24.0 / viewport.pixelsPerMs(), scene.state().viewportInputs());
        const auto painter = scene.build();
        scene.paint(*painter, image, scale);
    }
}
BENCHMARK(TimelinePaintScrollFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void TimelinePaintClipDragFrame(benchmark::State& state)
{
    const auto scale = static_cast<int>(state.range(0));
    PaintScene scene;
    auto image = canvasImage(scale);
    auto& previews = scene.state().clipGesturePreviews();
    previews.dragClipIndex = 408; // row 2, clip 8: on screen
    previews.dragTargetRow = 3;
    double target = 20500.0;
    for (auto _ : state)
    {
        target += 40.0;
        if (target > 29000.0)
            target = 20500.0;
        previews.dragTargetStartMs = target;
        const auto painter = scene.build();
        scene.paint(*painter, image, scale);
    }
}
BENCHMARK(TimelinePaintClipDragFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void TimelinePaintPlayheadTick(benchmark::State& state)
{
    PaintScene scene;
    auto previous = scene.build();
    std::int64_t us = 25'000'000;
    int repaints = 0;
    for (auto _ : state)
    {
        us += 16'667;
        scene.playhead.setValue(std::chrono::microseconds(us));
        auto next = scene.build();
        repaints += next->shouldRepaint(*previous) ? 1 : 0;
        previous = std::move(next);
    }
    state.counters["canvas_repaints"] = repaints;
}
BENCHMARK(TimelinePaintPlayheadTick)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tramelo

namespace tramelo
{
namespace
{
// One step of a thumb drag, as the editor's scrollbar sends it: the
// controller's drag, the new scroll and published record, then the frame
// it causes (painter and paint of the warm canvas). Goal under 8 ms; the
// metrics and the record alone under 20 us.
void TimelineScrollbarDrag(benchmark::State& state)
{
    PaintScene scene;
    auto image = canvasImage(1);
    scene.controller.beginHorizontalScrollbarDrag(300.0);
    double step = 4.0;
    int steps = 0;
    for (auto _ : state)
    {
        if (++steps % 100 == 0)
            step = -step;
        scene.controller.dragHorizontalScrollbarBy(step);
        const auto painter = scene.build();
        scene.paint(*painter, image, 1);
    }
    scene.controller.endHorizontalScrollbarDrag();
    benchmark::DoNotOptimize(scene.controller.horizontalScrollbar().value());
}
BENCHMARK(TimelineScrollbarDrag)->Unit(benchmark::kMillisecond);

void TimelineScrollbarDragRecord(benchmark::State& state)
{
    PaintScene scene;
    double step = 4.0;
    int steps = 0;
    for (auto _ : state)
    {
        if (++steps % 100 == 0)
            step = -step;
        scene.state().viewport().setScrollOffsetMs(scene.state().viewport().scrollOffsetMs() + step * 200.0, scene.state().viewportInputs());
        scene.state().publishHorizontalScrollbarState();
    }
    benchmark::DoNotOptimize(scene.controller.horizontalScrollbar().value());
}
BENCHMARK(TimelineScrollbarDragRecord)->Unit(benchmark::kMicrosecond);
} // namespace
} // namespace tramelo

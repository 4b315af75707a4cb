#include "bench/app/screens/audio_timeline_pro/timeline_paint_scene.h"
#include "app/screens/audio_timeline_pro/timeline_grid_paint.h"

#include <benchmark/benchmark.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tramelo
{
namespace
{
using bench::canvasImage;
using bench::PaintScene;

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

// One lane's grid fully zoomed out at the fastest tempo in 1/16 with a 1/32
// grid: some 78,000 bars, far under a pixel apart.
void TimelineGridFullyZoomedOut(benchmark::State& state)
{
    juce::Image image(juce::Image::ARGB, 1168, 102, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        paintTimelineGrid(g, { 0.0f, 0.0f, 1168.0f, 102.0f }, 16, 1, 32, 999.0, 0.001, 0.0, 1168.0);
    }
}
BENCHMARK(TimelineGridFullyZoomedOut)->Unit(benchmark::kMillisecond);

// Frames that scroll 24 px each, back and forth.
void scrollFrames(benchmark::State& state, PaintScene& scene, int scale)
{
    auto image = canvasImage(scale);
    double sign = 1.0;
    int frames = 0;
    for (auto _ : state)
    {
        auto& viewport = scene.state().viewport();
        if (++frames % 50 == 0)
            sign = -sign;
        viewport.setScrollOffsetMs(viewport.scrollOffsetMs() + sign * 24.0 / viewport.pixelsPerMs(), scene.state().viewportInputs());
        const auto painter = scene.build();
        scene.paint(*painter, image, scale);
    }
}

void TimelinePaintScrollFrame(benchmark::State& state)
{
    PaintScene scene;
    scrollFrames(state, scene, static_cast<int>(state.range(0)));
}
BENCHMARK(TimelinePaintScrollFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Scroll frames over 8 rows of clips that each carry a name of 3000
// characters, as a project file may: every clip's pill cuts its own name.
// Goal: under 16 ms a frame.
void TimelinePaintScrollLongClipNames(benchmark::State& state)
{
    auto description = PaintScene::gridDescription(8, 200);
    for (std::size_t i = 0; i < description->clips.size(); ++i)
    {
        std::string name = "Clip " + std::to_string(i) + " ";
        while (name.size() < 3000)
            name += "room mic take ";
        description->clips[i]->label = name;
    }
    PaintScene scene(description);
    scrollFrames(state, scene, 1);
}
BENCHMARK(TimelinePaintScrollLongClipNames)->Unit(benchmark::kMillisecond);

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

// Every clip selected, so every visible clip shows its two trim handles,
// at the default zoom and zoomed out to 5 % (thousands of clips in view).
// The canvas's kept picture is its bitmap, as the timeline canvas paints
// it. Goal: under 16 ms a frame at either scale at the default zoom.
// Zoomed out, most of what remains is the clips' selection lookup and the
// shadows of the handles the canvas's edge cuts.
void TimelinePaintEverythingSelected(benchmark::State& state)
{
    const auto scale = static_cast<int>(state.range(0));
    PaintScene scene;
    auto& gestures = scene.state().clipGestures();
    gestures.selectedClipIndices.clear();
    for (std::size_t i = 0; i < scene.description().clips.size(); ++i)
        gestures.selectedClipIndices.push_back(static_cast<std::int64_t>(i));
    gestures.primarySelectedClipIndex = 0;
    auto& viewport = scene.state().viewport();
    viewport.setPixelsPerMs(viewport.pixelsPerMs() * static_cast<double>(state.range(1)) / 100.0);
    auto image = canvasImage(scale);
    for (auto _ : state)
    {
        const auto painter = scene.build();
        image.clear(image.getBounds());
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
        painter->paint(g, { 0.0f, 0.0f, static_cast<float>(PaintScene::canvasWidth), static_cast<float>(PaintScene::canvasHeight) }, &image);
    }
}
BENCHMARK(TimelinePaintEverythingSelected)->Args({ 1, 100 })->Args({ 1, 5 })->Args({ 2, 100 })->Args({ 2, 5 })->Unit(benchmark::kMillisecond);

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

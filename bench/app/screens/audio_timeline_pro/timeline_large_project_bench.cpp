// The timeline over a three-hour project of 200 rows and 4,800 clips (long
// names in three scripts), at the ends of the zoom and the project, as a
// 1440 x 900 window shows it (a canvas of 1168 x 864 beside the headers).
// Goals: a scroll frame (build and paint) under 8 ms at either zoom limit at
// the project's end; an edit that moves one clip, with its frame, under 8 ms
// and well below one that changes the clip list; the timeline at rest with
// nothing playing under 1 % of a core.
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"
#include "bench/app/screens/audio_timeline_pro/timeline_paint_scene.h"
#include "bench/support/juce_gui_for_benchmarks.h"
#include "bench/support/process_cpu_time.h"
#include "embedding/async/juce_scheduler.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/waits.h"
#include "tests/support/large_timeline_project.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <limits>
#include <memory>

namespace juce
{
// What MessageManager::runDispatchLoop runs until it quits; called directly,
// the loop can run again after a measurement.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace tramelo
{
namespace
{
using bench::canvasImage;
using bench::PaintScene;
using bench::processCpuSeconds;
using testing::LargeTimelineProject;

// As the canvas paints its kept picture: into the image, handed over as its bitmap.
void paintAsTheCanvas(const TimelinePainter& painter, juce::Image& image)
{
    image.clear(image.getBounds());
    {
        juce::Graphics g(image);
        painter.paint(g, image.getBounds().toFloat(), &image);
    }
    juce::Graphics g(image);
    painter.drawPlayhead(g, static_cast<float>(PaintScene::canvasHeight));
}

// Scrolled to the end of the project and to the last rows.
void showTheEnd(PaintScene& scene, double pixelsPerMs)
{
    auto& viewport = scene.state().viewport();
    viewport.setPixelsPerMs(pixelsPerMs);
    viewport.setScrollOffsetMs(std::numeric_limits<double>::max(), scene.state().viewportInputs());
    scene.scroll().jumpTo(scene.scroll().maxScrollExtent());
}

// /0 at the widest view, /1 at the closest: 24 px a frame back and forth from the end.
void TimelineLargeProjectScrollAtTheEnd(benchmark::State& state)
{
    bench::initialiseJuceGuiWithTypefaces();
    PaintScene scene(LargeTimelineProject::description());
    const auto zoom = state.range(0) == 0 ? TimelineViewport::minimumPixelsPerMs : TimelineViewport::maximumPixelsPerMs;
    showTheEnd(scene, zoom);
    auto image = canvasImage(1);
    auto& viewport = scene.state().viewport();
    int frames = 0;
    for (auto _ : state)
    {
        const double sign = (frames++ / 50) % 2 == 0 ? -1.0 : 1.0;
        viewport.setScrollOffsetMs(viewport.scrollOffsetMs() + sign * 24.0 / zoom, scene.state().viewportInputs());
        const auto painter = scene.build();
        paintAsTheCanvas(*painter, image);
        benchmark::DoNotOptimize(painter->inputs().visibleClipIndices.size());
    }
    state.SetLabel(state.range(0) == 0 ? "0.001 px/ms" : "8 px/ms");
}
BENCHMARK(TimelineLargeProjectScrollAtTheEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// An edit and its frame, as the editor makes it: a new description (the
// clip list copied), then the state's update, the painter and the paint.
// /0 moves one clip on screen by 10 ms (a queued layout change); /1 changes
// the clip list's topology, which rebuilds the clip index from every clip.
void TimelineLargeProjectEdit(benchmark::State& state)
{
    bench::initialiseJuceGuiWithTypefaces();
    PaintScene scene(LargeTimelineProject::description());
    showTheEnd(scene, 0.05);
    auto image = canvasImage(1);
    const bool topology = state.range(0) == 1;
    const auto moved = LargeTimelineProject::clipIndex(LargeTimelineProject::rows - 1, LargeTimelineProject::clipsPerRow - 1);
    int step = 0;
    for (auto _ : state)
    {
        auto next = std::make_shared<AudioCanvasTimeline>(scene.description());
        const auto& clip = next->clips[moved];
        clip->offset += (step++ % 2 == 0 ? 0.01 : -0.01);
        next->clipLayoutRevision += 1;
        if (topology)
        {
            next->clipTopologyRevision += 1;
            next->clipLayoutMutations.clear();
            next->clipLayoutMutationBase = next->clipLayoutRevision;
        }
        else
        {
            next->clipLayoutMutations.push_back({ next->clipLayoutRevision, clip });
            if (next->clipLayoutMutations.size() > 128)
            {
                next->clipLayoutMutations.erase(next->clipLayoutMutations.begin());
                next->clipLayoutMutationBase = next->clipLayoutMutations.front().sequence;
            }
        }
        scene.show(std::move(next));
        const auto painter = scene.build();
        paintAsTheCanvas(*painter, image);
    }
    state.SetLabel(topology ? "clip list changed" : "one clip moved");
}
BENCHMARK(TimelineLargeProjectEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

async::Task<> measureAfterSettling(const AudioCanvasTimelineView& timeline, double& cpu, double& wall, int& builds, bool& done)
{
    co_await async::delay(std::chrono::seconds(2));
    const auto buildsBefore = timeline.buildCount();
    const auto cpuBefore = processCpuSeconds();
    const auto wallBefore = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    co_await async::delay(std::chrono::seconds(10));
    cpu = processCpuSeconds() - cpuBefore;
    wall = juce::Time::getMillisecondCounterHiRes() / 1000.0 - wallBefore;
    builds = timeline.buildCount() - buildsBefore;
    done = true;
}

// The timeline view laid out at 1440 x 900 on JUCE's message loop, nothing
// playing, at the project's end: the process's CPU over ten seconds as a
// share of one core, and the builds the view made meanwhile (none is the
// goal: a view at rest that builds would also repaint on a screen). Off
// screen, so paints are not counted; every timer, listener and posted
// message of the timeline is.
void TimelineLargeProjectAtRest(benchmark::State& state)
{
    bench::initialiseJuceGuiWithTypefaces();
    async::JuceScheduler scheduler;
    auto* const previousScheduler = async::Scheduler::install(&scheduler);
    {
        ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
        AudioCanvasTimelineController controller;
        auto description = LargeTimelineProject::description();
        description->playhead = &playhead;
        description->controller = &controller;
        AudioCanvasTimelineView timeline;
        timeline.setSize(1440, 900);
        timeline.show(*description);
        timeline.setVisible(true);
        controller.panByMs(LargeTimelineProject::lengthMs);
        for (auto _ : state)
        {
            double cpu = 0.0, wall = 1.0;
            int builds = 0;
            bool done = false;
            async::runDetached(measureAfterSettling(timeline, cpu, wall, builds, done));
            while (! done)
                juce::dispatchNextMessageOnSystemQueue(false);
            state.counters["core_percent"] = cpu * 100.0 / wall;
            state.counters["builds_at_rest"] = builds;
        }
    }
    scheduler.cancelAllTimers();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    async::Scheduler::install(previousScheduler);
}
BENCHMARK(TimelineLargeProjectAtRest)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tramelo

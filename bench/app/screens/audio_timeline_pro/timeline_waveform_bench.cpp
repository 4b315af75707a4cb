#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "app/screens/audio_timeline_pro/timeline_painter.h"
#include "bench/app/screens/audio_editor/message_thread_stall_probe.h"
#include "embedding/async/fake_frame_scheduler.h"
#include "tests/support/counting_timeline_state_host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace tramelo
{
namespace
{

// A frame's cost: the thread's CPU time, which is what the drawing spent, and
// the wall time, which on a shared or virtual machine also holds the time the
// core was given to others.
struct FrameTime
{
    double cpuMs = 0.0, wallMs = 0.0;
    long faults = 0; // fresh pages the frame touched

    void keepWorst(const FrameTime& other)
    {
        cpuMs = std::max(cpuMs, other.cpuMs);
        wallMs = std::max(wallMs, other.wallMs);
        faults = std::max(faults, other.faults);
    }
};

// 64 rows of 200 four-second audio clips, each with its own 4000-point
// overview, painted at 1440 x 900 the way the body builds a frame: the
// cache's frame start, the painter's inputs, a painter, its paint.
class WaveformScene
{
public:
    static constexpr int width = 1440, height = 900;

    WaveformScene()
    {
        auto view = std::make_shared<AudioCanvasTimeline>();
        for (int r = 0; r < 64; ++r)
            view->rows.push_back(TimelineRow { .rowId = r + 1 });
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < 200; ++c)
            {
                AudioTrack clip;
                clip.clipId = "c" + std::to_string(r) + "_" + std::to_string(c);
                clip.file = "/media/take" + std::to_string(c % 7) + ".wav";
                clip.rowIndex = r;
                clip.offset = c * 4.0 + (r % 3) * 0.37;
                clip.sourceLength = std::chrono::seconds(4);
                clip.trimEndRequested = std::chrono::seconds(4);
                view->clips.emplace_back(std::move(clip));
                std::vector<double> peaks(4000);
                for (std::size_t i = 0; i < peaks.size(); ++i)
                    peaks[i] = 0.5 + 0.4 * std::sin(static_cast<double>(i + c * 13) * 0.01);
                overviews.emplace(view->clips.back().get(), std::make_shared<const std::vector<double>>(std::move(peaks)));
            }
        view->crossfadeMode = "equal_power";
        auto& cb = view->callbacks;
        cb.clipStartMs = [](const EditorClip& c) { return c->offset * 1000.0; };
        cb.clipTimelineDurationMs = [](const EditorClip&) { return 4000.0; };
        cb.clipDurationMs = cb.clipTimelineDurationMs;
        cb.clipTrimStartMs = [](const EditorClip&) { return 0.0; };
        cb.clipTrimEndMs = [](const EditorClip&) { return 4000.0; };
        cb.clipSourceDurationMs = [](const EditorClip&) { return 4000.0; };
        cb.clipWaveform = [this](const EditorClip& c) { return overviews.at(c.get()); };
        view->waveformDetailProvider = &provider;
        view->headerWidth = 0.0;
        description = view;
        state.initState(*description);
        state.prepareBuild();
        state.rowGeometry().visibleRowLayouts(height, 0.0, layouts);
    }

    ~WaveformScene()
    {
        state.dispose();
        async::FrameScheduler::install(previousFrames);
    }

    FrameTime frame()
    {
        const auto started = std::chrono::steady_clock::now();
        const auto cpuStarted = bench::messageThreadCpuMs();
        rusage usageBefore {};
        ::getrusage(RUSAGE_THREAD, &usageBefore);
        state.waveformCache().beginFrame(description->waveformGeneration, state.viewport().pixelsPerMs());
        auto inputs = state.painterInputs(description, layouts, width);
        state.scheduleWaveformDetailViewport(inputs.visibleClipIndices, width);
        const TimelinePainter painter(std::move(inputs));
        juce::Graphics g(canvas);
        painter.paint(g, { 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height) }, &canvas);
        const auto cpuMs = bench::messageThreadCpuMs() - cpuStarted;
        rusage usageAfter {};
        ::getrusage(RUSAGE_THREAD, &usageAfter);
        return { cpuMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count(),
                 usageAfter.ru_minflt - usageBefore.ru_minflt };
    }

    AudioCanvasTimelineState& timeline() noexcept { return state; }
    int extractions = 0;

private:
    async::FakeFrameScheduler frames;
    async::FrameScheduler* previousFrames = async::FrameScheduler::install(&frames);
    std::map<const AudioTrack*, std::shared_ptr<const std::vector<double>>> overviews;
    WaveformDetailProvider provider { [this](WaveformDetailTileRequest) {
                                         ++extractions;
                                         return async::Task<std::optional<WaveformDetailTile>>::completed();
                                     },
                                      [] { return false; } };
    std::shared_ptr<const AudioCanvasTimeline> description;
    testing::CountingTimelineStateHost host { 1440.0 };
    AudioCanvasTimelineState state { host };
    std::vector<TimelineVisibleRowLayout> layouts;
    juce::Image canvas { juce::Image::ARGB, width, height, true };
};

// A full repaint with every visible tile cached. Goal: under 8 ms.
void TimelineWaveformWarmRepaint(benchmark::State& bench)
{
    WaveformScene scene;
    scene.timeline().viewport().setScrollOffsetMs(4000.0, scene.timeline().viewportInputs());
    for (int i = 0; i < 200; ++i)
        scene.frame();
    FrameTime worst;
    for (auto _ : bench)
        worst.keepWorst(scene.frame());
    bench.counters["worst_ms"] = worst.cpuMs;
    bench.counters["worst_wall_ms"] = worst.wallMs;
    bench.counters["tiles"] = static_cast<double>(scene.timeline().waveformCache().tileCount());
    bench.counters["built_last_frame"] = scene.timeline().waveformCache().tilesBuiltThisFrame();
}
BENCHMARK(TimelineWaveformWarmRepaint)->Unit(benchmark::kMillisecond);

// Scrolling one screen per second at 60 frames per second, 300 frames. Goals:
// every frame under 8 ms with at most 2 tile builds, the cache never above
// 4,194,304 px, no extraction.
void TimelineWaveformScroll(benchmark::State& bench)
{
    double worst = 0.0, total = 0.0, worstAfterFirst = 0.0, worstFirstOfLaterScene = 0.0;
    double totalWall = 0.0, worstWallAfterFirst = 0.0;
    int frames = 0, mostBuilt = 0, extractions = 0, worstFrame = 0, scenes = 0;
    std::int64_t mostPixels = 0;
    for (auto _ : bench)
    {
        WaveformScene scene;
        auto& timeline = scene.timeline();
        const auto screenMs = WaveformScene::width / timeline.viewport().pixelsPerMs();
        for (int f = 0; f < 300; ++f)
        {
            timeline.viewport().setScrollOffsetMs(4000.0 + f * screenMs / 60.0, timeline.viewportInputs());
            const auto time = scene.frame();
            const auto ms = time.cpuMs;
            if (ms > worst)
                worstFrame = f;
            worst = std::max(worst, ms);
            if (f > 0)
            {
                worstAfterFirst = std::max(worstAfterFirst, ms);
                worstWallAfterFirst = std::max(worstWallAfterFirst, time.wallMs);
            }
            else if (scenes > 0)
                worstFirstOfLaterScene = std::max(worstFirstOfLaterScene, ms);
            total += ms;
            totalWall += time.wallMs;
            ++frames;
            mostBuilt = std::max(mostBuilt, timeline.waveformCache().tilesBuiltThisFrame());
            mostPixels = std::max(mostPixels, timeline.waveformCache().cachedPixels());
        }
        extractions += scene.extractions;
        ++scenes;
    }
    bench.counters["mean_frame_ms"] = total / std::max(frames, 1);
    bench.counters["worst_frame_ms"] = worst;
    // The first frame of a scene has nothing cached: every column is drawn directly.
    bench.counters["worst_frame_index"] = worstFrame;
    bench.counters["worst_after_first_ms"] = worstAfterFirst;
    bench.counters["mean_wall_frame_ms"] = totalWall / std::max(frames, 1);
    bench.counters["worst_wall_after_first_ms"] = worstWallAfterFirst;
    // The first scene's frame 0 also pays what the process does once (the
    // labels' glyphs, the scheduler): a later scene's is a fresh scene's own.
    bench.counters["worst_first_of_later_scene_ms"] = worstFirstOfLaterScene;
    bench.counters["most_tiles_built"] = mostBuilt;
    bench.counters["most_cached_px"] = static_cast<double>(mostPixels);
    bench.counters["extractions"] = extractions;
}
BENCHMARK(TimelineWaveformScroll)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first frame of fresh scenes, at the scroll benchmark's start: nothing
// cached, the clip index built, every visible column drawn directly. A
// throwaway scene first pays what the process does once; the first scene
// after it still touches fresh pages for its state's tables and tiles
// (most_faults), which later scenes find in the allocator.
void TimelineWaveformFirstFrame(benchmark::State& bench)
{
    const auto firstFrame = [] {
        WaveformScene scene;
        scene.timeline().viewport().setScrollOffsetMs(4000.0, scene.timeline().viewportInputs());
        return scene.frame();
    };
    firstFrame();
    FrameTime worst;
    for (auto _ : bench)
        worst.keepWorst(firstFrame());
    bench.counters["worst_ms"] = worst.cpuMs;
    bench.counters["worst_wall_ms"] = worst.wallMs;
    bench.counters["most_faults"] = static_cast<double>(worst.faults);
}
BENCHMARK(TimelineWaveformFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(6);

// A frame whose zoom changed: every visible column drawn directly. Goal: under 12 ms.
void TimelineWaveformZoomFrame(benchmark::State& bench)
{
    WaveformScene scene;
    auto& timeline = scene.timeline();
    timeline.viewport().setScrollOffsetMs(4000.0, timeline.viewportInputs());
    double zoom = 0.1;
    FrameTime worst;
    int framesThatBuilt = 0;
    for (auto _ : bench)
    {
        zoom = zoom > 0.2 ? 0.1 : zoom * 1.01;
        timeline.viewport().setPixelsPerMs(zoom);
        worst.keepWorst(scene.frame());
        // A zoom frame starts with its allowance spent; anything else built a tile.
        if (timeline.waveformCache().tilesBuiltThisFrame() != WaveformDrawingCache::maxTilesBuiltPerFrame)
            ++framesThatBuilt;
    }
    bench.counters["worst_ms"] = worst.cpuMs;
    bench.counters["worst_wall_ms"] = worst.wallMs;
    bench.counters["frames_that_built"] = framesThatBuilt;
}
BENCHMARK(TimelineWaveformZoomFrame)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tramelo

#include "bench/app/screens/audio_timeline_pro/timeline_paint_scene.h"

#include <benchmark/benchmark.h>
#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace tramelo
{
namespace
{
using bench::canvasImage;
using bench::PaintScene;

constexpr double peakPollMs = 50.0;

// One frame of a running take of the given minutes on the first row of a
// small arrangement, the view at the take's end: the editor appends the
// poll's peak and hands over its description with the take's lists, then the
// frame is built and painted. The take keeps one peak per poll for its whole
// length, so this shows what a long recording costs each frame. Goal: a
// three-hour take's frame under 8 ms, as any other frame.
void TimelinePaintRecordingFrame(benchmark::State& state)
{
    const auto takeMs = static_cast<double>(state.range(0)) * 60'000.0;
    auto first = PaintScene::gridDescription(8, 20);
    first->isRecording = true;
    first->recordingActiveOrPending = true;
    first->recordingPreviewRowIndex = 0;
    first->recordingStartMs = 0.0;
    first->projectDuration = std::chrono::milliseconds(static_cast<std::int64_t>(takeMs) + 60'000);
    for (double t = 0.0; t < takeMs; t += peakPollMs)
    {
        first->recordingPeakTimesMs.push_back(t);
        first->recordingPeaks.push_back(0.5 + 0.4 * std::sin(t / 700.0));
    }
    PaintScene scene(first);
    auto image = canvasImage(1);
    double nowMs = takeMs;
    scene.state().viewport().setScrollOffsetMs(std::max(0.0, takeMs - 20'000.0), scene.state().viewportInputs());
    for (auto _ : state)
    {
        nowMs += peakPollMs;
        auto next = std::make_shared<AudioCanvasTimeline>(scene.description());
        next->recordingPeakTimesMs.push_back(nowMs);
        next->recordingPeaks.push_back(0.5);
        scene.show(std::move(next));
        scene.playhead.setValue(std::chrono::microseconds(static_cast<std::int64_t>(nowMs * 1000.0)));
        const auto painter = scene.build();
        scene.paint(*painter, image, 1);
    }
    state.counters["peaks"] = static_cast<double>(scene.description().recordingPeaks.size());
}
BENCHMARK(TimelinePaintRecordingFrame)->Arg(1)->Arg(60)->Arg(180)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tramelo

#include "app/screens/audio_editor/visualizer/top_bar_master_visualizer_painter.h"
#include "app/screens/audio_editor/visualizer/top_bar_master_visualizer_state.h"
#include "bench/app/screens/audio_editor/message_thread_stall_probe.h"
#include "bench/app/screens/audio_editor/fake_engine_session.h"
#include "embedding/async/fake_scheduler.h"
#include "embedding/messenger_link.h"
#include "embedding/method_channel.h"
#include "tramelo_engine/tramelo_engine.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <numbers>
#include <sys/resource.h>

namespace tramelo
{
namespace
{

constexpr int pollsPerSecond = 30;

// One simulated second of playback in one mode: 30 polls of the recent
// master samples over the real channel to a fake engine whose 2048-frame
// block changes on every reply, each analysed and painted once at 220 x 44
// at scale 2. Reports the share of one core the second costs (core_percent),
// the painting's part of it (paint_percent) and the thread's page faults
// (faults: fresh heap pages touched). Goal: under 0.4 %.
void VisualizerPollLoad(benchmark::State& state)
{
    const auto mode = static_cast<TopBarVisualizerMode>(state.range(0));
    bench::FakeEngineSession session;
    auto& scheduler = session.scheduler;
    {
        // The blocks are made before the clock runs: the engine only copies
        // its recent frames out, so computing sines here would be the
        // harness's cost. Each reply is a typed float list, as the engine's.
        std::vector<std::vector<float>> blocks(pollsPerSecond);
        for (int block = 0; block < pollsPerSecond; ++block)
            for (int i = 0; i < 2048; ++i)
            {
                const double t = (block * 2048 + i) / 44100.0;
                const double v = 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * t) + 0.1 * std::sin(2.0 * std::numbers::pi * 5100.0 * t);
                blocks[static_cast<std::size_t>(block)].push_back(static_cast<float>(v));
                blocks[static_cast<std::size_t>(block)].push_back(static_cast<float>(v * 0.8));
            }
        int replies = 0;
        session.handleEngineCalls([&](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
                if (call.method() != "getRecentMasterStereoWaveform")
                {
                    result->success(embedding::EncodableValue(44100.0));
                    return;
                }
                ++replies;
                result->success(embedding::EncodableValue(blocks[static_cast<std::size_t>(replies % pollsPerSecond)]));
            });

        MeterBus bus(0, [](const MeterBus&) { return false; });
        ui::AppLifecycle lifecycle;
        TopBarMasterVisualizerPainter painter;
        juce::Image image(juce::Image::ARGB, 440, 88, true);
        int changes = 0;
        std::unique_ptr<TopBarMasterVisualizerState> visualizer;
        visualizer = std::make_unique<TopBarMasterVisualizerState>(
            bus, true, lifecycle, TopBarMasterVisualizerState::Services { .changed = [&] { ++changes; }, .showModeMenu = [] {} });
        visualizer->chooseMode(mode);
        const auto threadCpu = [] { return bench::messageThreadCpuMs() / 1000.0; };

        for (auto _ : state)
        {
            const int before = replies;
            int paints = 0;
            double paintSeconds = 0.0;
            rusage usage0 {};
            ::getrusage(RUSAGE_THREAD, &usage0);
            const double started = threadCpu();
            for (int poll = 1; poll <= pollsPerSecond; ++poll)
            {
                const int changedBefore = changes;
                scheduler.advance(TopBarMasterVisualizerState::pollInterval);
                do
                {
                    scheduler.runPending();
                    bench::drainJuceQueue();
                } while (changes == changedBefore || scheduler.hasPendingTurns());
                const double paintStarted = threadCpu();
                painter.setPicture(TopBarMasterVisualizerPicture::of(*visualizer));
                juce::Graphics g(image);
                g.addTransform(juce::AffineTransform::scale(2.0f));
                paintTopBarMasterVisualizer(g, { 0.0f, 0.0f, 220.0f, 44.0f }, painter.getPicture());
                ++paints;
                paintSeconds += threadCpu() - paintStarted;
            }
            state.counters["core_percent"] = (threadCpu() - started) * 100.0;
            state.counters["paint_percent"] = paintSeconds * 100.0;
            rusage usage1 {};
            ::getrusage(RUSAGE_THREAD, &usage1);
            state.counters["faults"] = static_cast<double>(usage1.ru_minflt - usage0.ru_minflt);
            state.counters["polls"] = replies - before;
            state.counters["paints"] = paints;
        }
        visualizer.reset();
    }
}
BENCHMARK(VisualizerPollLoad)
    ->ArgName("mode")
    ->Arg(static_cast<int>(TopBarVisualizerMode::spectrum))
    ->Arg(static_cast<int>(TopBarVisualizerMode::bars))
    ->Arg(static_cast<int>(TopBarVisualizerMode::scope))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
} // namespace tramelo

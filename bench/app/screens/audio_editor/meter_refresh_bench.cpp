#include "app/helpers/mix_change_highlighter.h"
#include "app/screens/audio_editor/meters/editor_meters.h"
#include "app/screens/audio_editor/meters/master_meter_footer.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/meters/level_meters.h"
#include "bench/app/screens/audio_editor/fake_engine_session.h"
#include "embedding/async/fake_scheduler.h"
#include "embedding/messenger_link.h"
#include "embedding/method_channel.h"
#include "tests/support/repaint_recorder.h"
#include "bench/app/screens/audio_editor/message_thread_stall_probe.h"
#include "tramelo_engine/tramelo_engine.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace tramelo
{
namespace
{
using namespace std::chrono;

constexpr int meterRowCount = 64;
constexpr int meterPollsPerSecond = 30;
constexpr int warmUpSeconds = 10;

// One simulated second of playback with 64 rows: 30 meter polls over the
// real channel to a fake engine whose frames change on every reply, the
// bus update, the held peaks and the notification, and the redraw into
// offscreen images of what the master footer (its meter and readout) and 8
// row mini meters asked to repaint. Reports the share of one core the dearest
// measured second costs after ten seconds of metering (core_percent), and the
// dearest of those ten. Goal: under 0.3 %.
void MeterRefreshLoad(benchmark::State& state)
{
    bench::FakeEngineSession session;
    auto& scheduler = session.scheduler;
    {
        int replies = 0;
        session.handleEngineCalls([&](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
                if (call.method() != "getAllMeterValues")
                {
                    result->success(embedding::EncodableValue(true));
                    return;
                }
                ++replies;
                // A typed float list, as the engine answers.
                std::vector<float> frames;
                frames.reserve(5 * (meterRowCount + 1));
                for (int meter = 0; meter <= meterRowCount; ++meter)
                {
                    const double level = 0.45 + 0.4 * std::sin(replies * 0.7 + meter);
                    for (const double v : { level, level * 0.9, level * 0.6, level * 0.5, 0.0 })
                        frames.push_back(static_cast<float>(v));
                }
                result->success(embedding::EncodableValue(std::move(frames)));
            });

        std::map<std::int64_t, double> heldDb;
        std::map<std::int64_t, MeterPeakHolds::TimePoint> lastUpdate, freezeUntil;
        MixChangeHighlighter highlighter(scheduler);
        EditorMeters::Services services;
        services.isPlaying = [] { return true; };
        services.pianoRollMaximised = [] { return false; };
        services.pitchEditorMaximised = [] { return false; };
        services.holdClock = [&] { return MeterPeakHolds::TimePoint(scheduler.now()); };
        services.closeMasterAutomationLane = [] {};
        services.highlighter = [&]() -> MixChangeHighlighter& { return highlighter; };
        services.allowProjectMutation = [] { return true; };
        services.rowCount = [] { return static_cast<std::size_t>(meterRowCount); };
        services.showSmallNotice = [](const std::string&) {};
        EditorMeters meters({ heldDb, lastUpdate, freezeUntil }, std::move(services));
        meters.syncToRowCount(meterRowCount);

        MasterMeterFooter footer(meters, highlighter, L10nContext {},
                                 { [](const std::string&, const std::string&) {}, [](bool) {}, [] {} });
        footer.setBounds(0, 0, 340, static_cast<int>(widgets::EditorPanelMasterMeter::tileHeight));
        std::array<std::unique_ptr<MiniStereoMeterHorizontal>, 8> minis;
        for (std::size_t i = 0; i < minis.size(); ++i)
        {
            minis[i] = std::make_unique<MiniStereoMeterHorizontal>(meters.meters().rows()[i * 8]);
            minis[i]->setBounds(0, 0, 120, 7);
        }
        // The row views hand their meters the bus's frames when it notifies.
        int published = 0;
        auto rowViews = meters.meters().listen([&] {
            ++published;
            for (std::size_t i = 0; i < minis.size(); ++i)
                minis[i]->setFrame(meters.meters().rows()[i * 8]);
        });

        const auto threadCpu = [] { return bench::messageThreadCpuMs() / 1000.0; };
        // What a window would redraw: the area each view asked to repaint,
        // with whatever lies under it in the view.
        struct Redrawn
        {
            juce::Component& view;
            juce::Image image;
            testing::RepaintRecorder& recorder;
        };
        std::vector<Redrawn> redrawn;
        const auto watch = [&](juce::Component& view) {
            view.setVisible(true);
            redrawn.push_back({ view, juce::Image(juce::Image::ARGB, view.getWidth(), view.getHeight(), true),
                                testing::RepaintRecorder::attach(view) });
            juce::Graphics g(redrawn.back().image);
            view.paintEntireComponent(g, false);
        };
        watch(footer);
        for (auto& mini : minis)
            watch(*mini);
        int repaints = 0;
        double pixels = 0.0;
        const auto paintChanged = [&] {
            for (auto& r : redrawn)
                if (const auto area = r.recorder.take(); ! area.isEmpty())
                {
                    testing::RepaintRecorder::paintArea(r.view, r.image, area);
                    ++repaints;
                    for (const auto& rect : area)
                        pixels += rect.getWidth() * rect.getHeight();
                }
        };

        meters.startMeterPolling();

        struct Second
        {
            double core = 0.0, painting = 0.0;
        };
        const auto simulateSecond = [&] {
            repaints = 0;
            pixels = 0.0;
            const int publishedBefore = published;
            const double started = threadCpu();
            double painting = 0.0;
            for (int poll = 1; poll <= meterPollsPerSecond; ++poll)
            {
                scheduler.advance(EditorMeters::pollInterval);
                // Until the poll's reply is in the bus (every reply changes the frames).
                do
                {
                    scheduler.runPending();
                    bench::drainJuceQueue();
                } while (published < publishedBefore + poll || scheduler.hasPendingTurns());
                const double paintStarted = threadCpu();
                paintChanged();
                painting += threadCpu() - paintStarted;
            }
            // The channel, the fake engine, the meters and the views all run on this thread.
            return Second { (threadCpu() - started) * 100.0, painting * 100.0 };
        };
        // The first seconds of a process load each readout glyph once as the
        // values reach it (FreeType walks the font's kerning for every new
        // glyph); the goal is for a meter that has been running.
        double warmUpWorst = 0.0;
        for (int second = 0; second < warmUpSeconds; ++second)
            warmUpWorst = std::max(warmUpWorst, simulateSecond().core);

        double worst = 0.0;
        for (auto _ : state)
        {
            const int before = replies;
            const auto second = simulateSecond();
            worst = std::max(worst, second.core);
            state.counters["core_percent"] = worst;
            state.counters["paint_core_percent"] = second.painting;
            state.counters["warm_up_worst_core_percent"] = warmUpWorst;
            state.counters["polls"] = replies - before;
            state.counters["repaints"] = repaints;
            state.counters["repainted_pixels"] = pixels;
        }
        meters.stopMeterPolling(false);
    }
}
BENCHMARK(MeterRefreshLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace tramelo

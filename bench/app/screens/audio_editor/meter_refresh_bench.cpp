#include "app/helpers/mix_change_highlighter.h"
#include "app/screens/audio_editor/meters/editor_meters.h"
#include "app/screens/audio_editor/meters/master_meter_footer.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/meters/level_meters.h"
#include "app/widgets/meters/technical_level.h"
#include "embedding/async/fake_scheduler.h"
#include "embedding/messenger_link.h"
#include "embedding/method_channel.h"
#include "tramelo_engine/tramelo_engine.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>

namespace tramelo
{
namespace
{
using namespace std::chrono;

constexpr int meterRowCount = 64;
constexpr int meterPollsPerSecond = 30;

// One simulated second of playback with 64 rows: 30 meter polls over the
// real channel to a fake engine whose frames change on every reply, the
// bus update, the held peaks and the notification, and the repaint of the
// master footer's meter and of 8 row mini meters into offscreen images,
// each only when it was handed another frame, and of the master tile when
// its readout changed. Reports the share of one core the
// second costs (core_percent). Goal: under 0.3 %.
void MeterRefreshLoad(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto* messageManager = juce::MessageManager::getInstance();
    async::FakeScheduler scheduler;
    auto* previous = async::Scheduler::install(&scheduler);
    {
        embedding::MessengerLink link;
        TrameloEngine::attach(link.application());
        int replies = 0;
        embedding::MethodChannel(link.platform(), "tramelo_engine")
            .setMethodCallHandler([&](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
                if (call.method() != "getAllMeterValues")
                {
                    result->success(embedding::EncodableValue(true));
                    return;
                }
                ++replies;
                embedding::EncodableList list;
                list.reserve(5 * (meterRowCount + 1));
                for (int meter = 0; meter <= meterRowCount; ++meter)
                {
                    const double level = 0.45 + 0.4 * std::sin(replies * 0.7 + meter);
                    for (const double v : { level, level * 0.9, level * 0.6, level * 0.5, 0.0 })
                        list.emplace_back(v);
                }
                result->success(embedding::EncodableValue(std::move(list)));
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

        const auto threadCpu = [] {
            timespec now {};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
        };
        // What a window would redraw: a meter handed another frame, and the
        // whole master tile when its readout changed.
        juce::Image footerImage(juce::Image::ARGB, footer.getWidth(), footer.getHeight(), true);
        juce::Image meterImage(juce::Image::ARGB, footer.meter().getWidth(), footer.meter().getHeight(), true);
        juce::Image miniImage(juce::Image::ARGB, 120, 7, true);
        std::shared_ptr<const MeterFrame> meterPainted;
        std::array<std::shared_ptr<const MeterFrame>, 8> miniPainted;
        std::string readoutPainted;
        int repaints = 0;
        double tilePainting = 0.0;
        const auto paint = [&](juce::Component& view, juce::Image& image) {
            juce::Graphics g(image);
            view.paintEntireComponent(g, false);
            ++repaints;
        };
        // The tile's own repaint on a new readout is counted apart (tile_core_percent).
        const auto paintTileIfNewReadout = [&] {
            const double held = meters.heldPeakDbForRow(MeterPeakHolds::masterKey, *meters.meters().master());
            if (const auto readout = technicalLevelLabel(held); readout != readoutPainted)
            {
                paint(footer, footerImage);
                readoutPainted = readout;
            }
        };
        const auto paintChanged = [&] {
            if (footer.meter().frame() != meterPainted)
            {
                paint(footer.meter(), meterImage);
                meterPainted = footer.meter().frame();
            }
            for (std::size_t i = 0; i < minis.size(); ++i)
                if (minis[i]->frame() != miniPainted[i])
                {
                    paint(*minis[i], miniImage);
                    miniPainted[i] = minis[i]->frame();
                }
        };

        meters.startMeterPolling();

        for (auto _ : state)
        {
            repaints = 0;
            tilePainting = 0.0;
            const int before = replies;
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
                    messageManager->runDispatchLoopUntil(0);
                } while (published < publishedBefore + poll || scheduler.hasPendingTurns());
                const double paintStarted = threadCpu();
                paintChanged();
                const double tileStarted = threadCpu();
                painting += tileStarted - paintStarted;
                paintTileIfNewReadout();
                tilePainting += threadCpu() - tileStarted;
            }
            // The channel, the fake engine, the meters and the views all run on this thread.
            state.counters["core_percent"] = (threadCpu() - started - tilePainting) * 100.0;
            state.counters["paint_core_percent"] = painting * 100.0;
            state.counters["tile_core_percent"] = tilePainting * 100.0;
            state.counters["polls"] = replies - before;
            state.counters["repaints"] = repaints;
        }
        meters.stopMeterPolling(false);
        TrameloEngine::attach({});
    }
    async::Scheduler::install(previous);
    messageManager->runDispatchLoopUntil(1);
}
BENCHMARK(MeterRefreshLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace tramelo

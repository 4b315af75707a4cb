// The editor chrome's two hot paths: the tutorial asks where its targets are
// on every pointer move over its barrier (goal: under 50 us with 1,000
// anchors), and the top bar repaints its header, monitor group and panel
// tabs (goal: one paint at 1440 wide under 1 ms).
#include "app/helpers/mix_change_highlighter.h"
#include "app/ui/typeface_setup.h"
#include "app/widgets/editor_toolbar_ui.h"
#include "app/widgets/halo.h"
#include "bench/support/juce_gui_for_benchmarks.h"
#include "embedding/async/fake_scheduler.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

void BM_TargetBoundsOverManyAnchors(benchmark::State& state)
{
    bench::initialiseJuceGui();
    async::FakeScheduler scheduler;
    MixChangeHighlighter highlighter(scheduler);
    juce::Component window;
    window.setVisible(true);
    window.setBounds(0, 0, 1440, 900);
    const auto anchors = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<Halo>> halos;
    for (int i = 0; i < anchors; ++i)
    {
        // Row controls, as the timeline's headers carry them; every tenth asked for.
        auto& halo = *halos.emplace_back(std::make_unique<Halo>(highlighter, HaloKey("row:" + juce::String(i / 4) + ":part" + juce::String(i % 4)),
                                                                 std::make_unique<juce::Component>()));
        window.addAndMakeVisible(halo);
        halo.setBounds((i % 4) * 60, (i / 4) * 3, 50, 20);
    }
    std::vector<HaloKey> wanted { HaloKey("tutorial:export"), HaloKey("row:10:part1"), HaloKey("row:200:part3") };
    for (auto _ : state)
        benchmark::DoNotOptimize(highlighter.targetBounds(wanted));
    halos.clear();
}
BENCHMARK(BM_TargetBoundsOverManyAnchors)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The top bar's leading views at 1440 wide: the project header, the monitor
// group with a stand-in tempo pill and visualiser, and the panel tabs.
void BM_TopBarPaint(benchmark::State& state)
{
    bench::initialiseJuceGui();
    ui::TypefaceSetup::install();
    async::FakeScheduler scheduler;
    MixChangeHighlighter highlighter(scheduler);
    juce::Component bar;
    bar.setBounds(0, 0, 1440, 64);

    EditorProjectHeader::Options o;
    o.projectName = "Dawn session demo mix";
    o.onBack = [] {};
    o.onSettings = [] {};
    o.width = 320.0f;
    EditorProjectHeader header(o, highlighter);
    bar.addAndMakeVisible(header);
    header.setTopLeftPosition(8, 8);

    struct Visualiser : juce::Component
    {
        void paint(juce::Graphics& g) override
        {
            g.setColour(juce::Colours::white.withAlpha(0.6f));
            for (int x = 4; x < getWidth(); x += 6)
                g.fillRect(x, getHeight() / 2 - (x % 17), 3, 2 * (x % 17) + 1);
        }
    };
    EditorToolbarMonitorGroup monitor(false, [](bool, float width) {
        return std::make_unique<EditorToolbarValue>(EditorToolbarValue::Options { "120.00", "BPM", width, 48.0f, 18.0f, 10.5f });
    }, std::make_unique<EditorVisualizerSurface>(std::make_unique<Visualiser>()), 48.0f);
    bar.addAndMakeVisible(monitor);
    monitor.setBounds(560, 8, 520, 48);

    EditorToolbarPanelTabs tabs(320, { "Track", "FX", "Mix" }, 1, [](int) {});
    bar.addAndMakeVisible(tabs);
    tabs.setTopLeftPosition(1112, 8);

    juce::Image image(juce::Image::ARGB, 1440, 64, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        bar.paintEntireComponent(g, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TopBarPaint)->Unit(benchmark::kMicrosecond);

} // namespace

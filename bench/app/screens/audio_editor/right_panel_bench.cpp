// One meter update of the right panel's "Mix" body at 326 px with six row
// cards and the master footer: the bus update, the cards' meters and
// readouts and the footer, then the redraw of what they asked to repaint.
// The update period is 33 ms; goal: under 2 ms.
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "app/screens/audio_editor/panel/right_daw_panel.h"
#include "app/ui/typeface_setup.h"
#include "tests/app/screens/audio_editor/editor_dialog_doubles.h"
#include "bench/support/editor_services_as_shipped.h"
#include "tests/support/repaint_recorder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{
void BM_RightPanelMixMeterUpdateAndRepaint(benchmark::State& state)
{
    static auto* const juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused(juceInitialiser);
    ui::TypefaceSetup::install();

    AudioEditorScreenState2 editor(bench::editorServicesAsShipped([] { return std::int64_t { 1 }; }), testing::unansweredDialogs());
    for (std::int64_t id = 1; id <= 6; ++id)
    {
        TimelineRow row;
        row.rowId = id;
        row.name = "Row " + std::to_string(id);
        editor.project().rows.push_back(row);
    }
    editor.rows().syncRowLocalStateToRowCount();
    editor.meters().syncToRowCount(6);
    editor.rightPanel().selectTabletRightPanelTab("mixer");

    RightDawPanel panel(editor, editor.mixHighlighter());
    panel.setBounds(0, 0, 326 + 32, 900);
    panel.setVisible(true);
    panel.refresh(1440.0);
    auto& recorder = testing::RepaintRecorder::attach(panel);
    juce::Image image(juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    testing::RepaintRecorder::paintArea(panel, image, juce::RectangleList<int>(panel.getLocalBounds()));

    std::vector<double> packed(5 * 7, 0.0);
    int tick = 0;
    for (auto _ : state)
    {
        // Levels that move every poll, as while playing.
        ++tick;
        for (std::size_t meter = 0; meter < 7; ++meter)
        {
            const double level = 0.2 + 0.3 * (0.5 + 0.5 * std::sin(0.37 * tick + static_cast<double>(meter)));
            for (std::size_t v = 0; v < 4; ++v)
                packed[meter * 5 + v] = level * (v < 2 ? 1.0 : 0.6);
        }
        editor.meters().meters().updateFromPacked(packed);
        testing::RepaintRecorder::paintArea(panel, image, recorder.take());
    }
    if (panel.bodyBuilds() != 1)
        state.SkipWithError("the meter updates rebuilt the body");
}
BENCHMARK(BM_RightPanelMixMeterUpdateAndRepaint)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tramelo

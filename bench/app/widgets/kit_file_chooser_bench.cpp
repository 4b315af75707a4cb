// The save chooser at rest repaints only what its name field's caret covers,
// on every blink: one such repaint of the panel should cost what a caret's
// few pixels cost, not a blur of the panel's shadow (goal: under 150 us).
#include "app/ui/typeface_setup.h"
#include "app/widgets/kit_file_chooser.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace tramelo;

void BM_SaveChooserCaretRepaint(benchmark::State& state)
{
    static auto* const juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused(juceInitialiser);
    ui::TypefaceSetup::install();
    // An empty folder: reading a full one would run beside the paints.
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("save-chooser-bench", {});
    folder.createDirectory();
    widgets::KitFileChooserPanel panel({ "Save export", "*", folder, widgets::KitFileChooserMode::save, "Mix.wav" },
                                       [](std::optional<widgets::KitFileChoice>) {});
    panel.setBounds(0, 0, static_cast<int>(widgets::KitFileChooserPanel::maxWidth), static_cast<int>(widgets::KitFileChooserPanel::maxHeight));
    const auto& editor = panel.getNameField()->getEditor();
    const auto caret = panel.getLocalArea(&editor, editor.getLocalBounds()).withWidth(2);
    juce::Image screen(juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    juce::Graphics g(screen);
    panel.paintEntireComponent(g, true);
    for (auto _ : state)
    {
        const juce::Graphics::ScopedSaveState kept(g);
        g.reduceClipRegion(caret);
        panel.paintEntireComponent(g, true);
    }
    folder.deleteRecursively();
}
BENCHMARK(BM_SaveChooserCaretRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

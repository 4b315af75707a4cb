// One drag move of a floating editor window holding a 64-row view: the
// shell's new bounds and its repaint, the content not laid out again (goal:
// under 0.5 ms per move).
#include "app/widgets/desktop_panel_shell.h"
#include "bench/support/juce_gui_for_benchmarks.h"

#include <benchmark/benchmark.h>

#include <array>

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

// A list of rows that counts how often it is laid out.
struct RowList : juce::Component
{
    // The rows become visible children here but get their places only in resized(), once the list
    // is given a size.
    RowList()
    {
        for (auto& row : rows)
            addAndMakeVisible(row);
    }
    void resized() override
    {
        // JUCE calls this when the size changes and not for a change of position alone, so the
        // count tells a resize from a plain move.
        ++layouts;
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i].setBounds(0, static_cast<int>(i) * 28, getWidth(), 28);
    }
    std::array<juce::Component, 64> rows;
    int layouts = 0;
};

// Builds a left-button event for a screen position, which getLocalPoint(nullptr, ...) converts
// into c's own coordinates. The mouse-down position equals the current one, so the event itself
// holds no drag distance: movement shows only between successive events.
juce::MouseEvent pointerAt(juce::Component& c, juce::Point<float> screen)
{
    const auto local = c.getLocalPoint(nullptr, screen);
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), local, juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, &c, &c, now, local, now, 1, false };
}

void BM_FloatingWindowDragMove(benchmark::State& state)
{
    bench::initialiseJuceGui();
    juce::Component editor;
    editor.setVisible(true);
    editor.setBounds(0, 0, 1440, 900);
    DesktopPanelShell::Params p;
    p.bounds = { 0, 0, 1440, 900 };
    p.layout = { 0.2, 0.2, 0.4, 0.6 };
    p.minWidth = 360;
    p.minHeight = 320;
    p.menuBandHeight = 52;
    p.dragBandHeight = 52;
    p.dragBandRightInset = 190;
    p.shadows = DesktopPanelShell::standardShadows();
    p.onLayoutChanged = [](const DesktopEditorWindowLayout&) {};
    p.onFullscreenChanged = [](bool) {};
    p.onResetDefault = [] {};
    auto rows = std::make_unique<RowList>();
    // Taken before the move below, which leaves the unique_ptr empty.
    auto* list = rows.get();
    DesktopPanelShell shell(std::move(rows), p);
    editor.addAndMakeVisible(shell);
    // Fixed in screen coordinates before the loop, so that every step is measured from one point
    // even as the shell moves.
    const auto start = shell.localPointToGlobal(juce::Point<int>(100, 20)).toFloat();
    shell.mouseDown(pointerAt(list->rows[0], start));
    // Read after the first layout and the press, so the counter covers only the drags and the
    // release.
    const int layoutsBefore = list->layouts;
    float step = 0.0f;
    for (auto _ : state)
    {
        // Runs 1, 2 ... 200, then 0, so each event lands somewhere other than the one before.
        step = step >= 200.0f ? 0.0f : step + 1.0f;
        shell.mouseDrag(pointerAt(list->rows[0], start + juce::Point<float>(step, step * 0.5f)));
        shell.repaint();
    }
    shell.mouseUp(pointerAt(list->rows[0], start));
    state.counters["content_layouts"] = static_cast<double>(list->layouts - layoutsBefore);
}
BENCHMARK(BM_FloatingWindowDragMove)->Unit(benchmark::kMicrosecond);

} // namespace

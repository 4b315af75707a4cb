// A repaint over the shell's surfaces should cost what its pixels cost, not
// the card shadow's blur or the background's image, wash and glows: a
// caret's blink in a sign-in card under 50 us, a meter over the background
// under 100 us, the whole background (a scroll, a page's transition) under
// 2 ms. Each painted straight, as it was before it was kept, is the
// reference. (A kept picture drawn into a few pixels costs more than those
// pixels painted straight: JUCE clips the whole picture's outline, row by
// row, to the repainted area.)
#include "app/ui/glass_painter.h"
#include "app/ui/typeface_setup.h"
#include "app/widgets/tramelo_glass_panel.h"
#include "app/widgets/tramelo_shell_background.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace tramelo;

void initialiseJuce()
{
    static auto* const juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused(juceInitialiser);
    ui::TypefaceSetup::install();
}

// Paints the component whole once, then only the area, as the window's repaints do.
template <typename Paint>
void repaintArea(benchmark::State& state, juce::Component& component, juce::Rectangle<int> area, Paint&& paint)
{
    juce::Image screen(juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g(screen);
    paint(g);
    for (auto _ : state)
    {
        const juce::Graphics::ScopedSaveState kept(g);
        g.reduceClipRegion(area);
        paint(g);
    }
}

const juce::Rectangle<int> caret(200, 240, 2, 18);

void BM_GlassCardCaretRepaint(benchmark::State& state)
{
    initialiseJuce();
    widgets::TrameloGlassPanel card(std::make_unique<juce::Component>(), juce::Colours::transparentBlack);
    card.setBounds(0, 0, 420, 520);
    repaintArea(state, card, caret, [&](juce::Graphics& g) { card.paintEntireComponent(g, true); });
}
BENCHMARK(BM_GlassCardCaretRepaint)->Unit(benchmark::kMicrosecond);

void BM_GlassCardCaretRepaintShadowPaintedStraight(benchmark::State& state)
{
    initialiseJuce();
    juce::Component card;
    card.setBounds(0, 0, 420, 520);
    const auto box = card.getLocalBounds().toFloat();
    repaintArea(state, card, caret, [&](juce::Graphics& g) {
        ui::GlassPainter::paintShadow(g, box, 24.0f, juce::Colours::black.withAlpha(0.25f), 15.0f, 8.0f);
        ui::GlassPainter::paint(g, box, { ui::GlassPreset::card, ui::KitColours::offWhiteAt(0.30f), 24.0f, juce::Colours::transparentBlack, 1.0f });
    });
}
BENCHMARK(BM_GlassCardCaretRepaintShadowPaintedStraight)->Unit(benchmark::kMicrosecond);

// A meter in the top-right glow, and a whole repaint (a page's transition).
void shellBackgroundRepaint(benchmark::State& state, bool kept, juce::Rectangle<int> area)
{
    initialiseJuce();
    // A kept picture is what the background's parent paints from.
    juce::Component window;
    widgets::TrameloShellBackground background;
    background.setBufferedToImage(kept);
    window.setBounds(0, 0, 1920, 1080);
    window.addAndMakeVisible(background);
    background.setBounds(window.getLocalBounds());
    repaintArea(state, window, area, [&](juce::Graphics& g) { window.paintEntireComponent(g, true); });
}
const juce::Rectangle<int> meterInTheGlow(1780, 60, 47, 34), wholeWindow(0, 0, 1920, 1080);
void BM_ShellBackgroundMeterRepaint(benchmark::State& state) { shellBackgroundRepaint(state, true, meterInTheGlow); }
void BM_ShellBackgroundMeterRepaintPaintedStraight(benchmark::State& state) { shellBackgroundRepaint(state, false, meterInTheGlow); }
void BM_ShellBackgroundWholeRepaint(benchmark::State& state) { shellBackgroundRepaint(state, true, wholeWindow); }
void BM_ShellBackgroundWholeRepaintPaintedStraight(benchmark::State& state) { shellBackgroundRepaint(state, false, wholeWindow); }
BENCHMARK(BM_ShellBackgroundMeterRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShellBackgroundMeterRepaintPaintedStraight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShellBackgroundWholeRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShellBackgroundWholeRepaintPaintedStraight)->Unit(benchmark::kMicrosecond);

} // namespace

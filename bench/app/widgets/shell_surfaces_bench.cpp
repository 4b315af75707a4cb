// A repaint over the shell's surfaces should cost what its pixels cost, not
// the card shadow's blur or the backgrounds' image, washes, glows and paths:
// a caret's blink in a sign-in card or a meter over a background under 50
// us, a whole background (a scroll, a page's transition) under 2 ms. Each
// painted straight, as it was before it was kept, is the reference.
#include "app/ui/glass_painter.h"
#include "app/widgets/tramelo_auth_page_scaffold.h"
#include "app/widgets/tramelo_glass_panel.h"
#include "app/widgets/tramelo_shell_background.h"
#include "bench/support/juce_gui_for_benchmarks.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace tramelo;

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

const juce::Rectangle<int> cardCaret(200, 240, 2, 18);

void BM_GlassCardCaretRepaint(benchmark::State& state)
{
    bench::initialiseJuceGuiWithTypefaces();
    widgets::TrameloGlassPanel card(std::make_unique<juce::Component>(), juce::Colours::transparentBlack);
    card.setBounds(0, 0, 420, 520);
    repaintArea(state, card, cardCaret, [&](juce::Graphics& g) { card.paintEntireComponent(g, true); });
}
BENCHMARK(BM_GlassCardCaretRepaint)->Unit(benchmark::kMicrosecond);

void BM_GlassCardCaretRepaintShadowPaintedStraight(benchmark::State& state)
{
    bench::initialiseJuceGuiWithTypefaces();
    juce::Component card;
    card.setBounds(0, 0, 420, 520);
    const auto box = card.getLocalBounds().toFloat();
    repaintArea(state, card, cardCaret, [&](juce::Graphics& g) {
        ui::GlassPainter::paintShadow(g, box, 24.0f, juce::Colours::black.withAlpha(0.25f), 15.0f, 8.0f);
        ui::GlassPainter::paint(g, box, { ui::GlassPreset::card, ui::KitColours::offWhiteAt(0.30f), 24.0f, juce::Colours::transparentBlack, 1.0f });
    });
}
BENCHMARK(BM_GlassCardCaretRepaintShadowPaintedStraight)->Unit(benchmark::kMicrosecond);

// A background under the area of a 1920 x 1080 window, kept as its picture or painted straight.
template <typename Background>
void backgroundRepaint(benchmark::State& state, bool kept, juce::Rectangle<int> area)
{
    bench::initialiseJuceGuiWithTypefaces();
    // A kept picture is what the background's parent paints from.
    juce::Component window;
    Background background;
    background.setBufferedToImage(kept);
    window.setBounds(0, 0, 1920, 1080);
    window.addAndMakeVisible(background);
    background.setBounds(window.getLocalBounds());
    repaintArea(state, window, area, [&](juce::Graphics& g) { window.paintEntireComponent(g, true); });
}
const juce::Rectangle<int> meterInTheGlow(1780, 60, 47, 34), fieldCaret(900, 500, 2, 18), wholeWindow(0, 0, 1920, 1080);
using Shell = widgets::TrameloShellBackground;
using SignIn = widgets::TrameloAuthBackground;

void BM_ShellBackgroundMeterRepaint(benchmark::State& state) { backgroundRepaint<Shell>(state, true, meterInTheGlow); }
void BM_ShellBackgroundMeterRepaintPaintedStraight(benchmark::State& state) { backgroundRepaint<Shell>(state, false, meterInTheGlow); }
void BM_ShellBackgroundWholeRepaint(benchmark::State& state) { backgroundRepaint<Shell>(state, true, wholeWindow); }
void BM_ShellBackgroundWholeRepaintPaintedStraight(benchmark::State& state) { backgroundRepaint<Shell>(state, false, wholeWindow); }
void BM_SignInBackgroundCaretRepaint(benchmark::State& state) { backgroundRepaint<SignIn>(state, true, fieldCaret); }
void BM_SignInBackgroundCaretRepaintPaintedStraight(benchmark::State& state) { backgroundRepaint<SignIn>(state, false, fieldCaret); }
void BM_SignInBackgroundWholeRepaint(benchmark::State& state) { backgroundRepaint<SignIn>(state, true, wholeWindow); }
void BM_SignInBackgroundWholeRepaintPaintedStraight(benchmark::State& state) { backgroundRepaint<SignIn>(state, false, wholeWindow); }
BENCHMARK(BM_ShellBackgroundMeterRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShellBackgroundMeterRepaintPaintedStraight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShellBackgroundWholeRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShellBackgroundWholeRepaintPaintedStraight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignInBackgroundCaretRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignInBackgroundCaretRepaintPaintedStraight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignInBackgroundWholeRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignInBackgroundWholeRepaintPaintedStraight)->Unit(benchmark::kMicrosecond);

} // namespace

// One paint of each EQ response card, as a page rebuild or a new spectrum
// frame repaints it: the EQ Parametric card 1000 x 120 with four bands over a
// 1025-bin spectrum, and the EQ 3-Band card the same size. Goal: under 2 ms each.
#include "app/ui/typeface_setup.h"
#include "app/widgets/effects_panel/eq_previews.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

void startJuceForEqCards()
{
    static auto* const juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused(juceInitialiser);
    ui::TypefaceSetup::install();
}

EqSeries spectrum()
{
    std::vector<double> s(1025);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = -30.0 - 4.5 * std::log2(std::max(1.0, i * 24000.0 / 1024.0) / 100.0) + 2.0 * std::sin(i * 0.7);
    return std::make_shared<const std::vector<double>>(std::move(s));
}

template <typename Card>
void paintCard(benchmark::State& state, Card& card)
{
    card.setBounds(0, 0, 1000, 120);
    juce::Image image(juce::Image::ARGB, 1000, 120, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        card.paintEntireComponent(g, false);
    }
}

void EqPreviewPaintParametric(benchmark::State& state)
{
    startJuceForEqCards();
    EqPreviewFullPainter p;
    p.hpfHz = 40.0;
    p.lpfHz = 16000.0;
    p.hpfSlopeDbPerOct = 24.0;
    p.bandGainsDb = std::make_shared<const std::vector<double>>(std::vector<double> { 3, 12, -4, 2 });
    p.bandFreqsHz = std::make_shared<const std::vector<double>>(std::vector<double> { 60, 1000, 2000, 8000 });
    p.bandQs = std::make_shared<const std::vector<double>>(std::vector<double> { 1, 1, 2, 0.7 });
    p.spectrumDb = spectrum();
    p.sampleRate = 48000.0;
    EqPreviewFull card(p);
    paintCard(state, card);
}
BENCHMARK(EqPreviewPaintParametric)->Unit(benchmark::kMicrosecond);

void EqPreviewPaintThreeBand(benchmark::State& state)
{
    startJuceForEqCards();
    Eq3Preview card(eq3PreviewPainter({ { 4.0, -3.0, 6.0 }, { 140.0, 1200.0, 8000.0 }, nullptr, spectrum(), 48000.0 }));
    paintCard(state, card);
}
BENCHMARK(EqPreviewPaintThreeBand)->Unit(benchmark::kMicrosecond);

} // namespace

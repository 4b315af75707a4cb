// One paint of each live card of the dynamics and stereo effects at 400 x 156
// with a full frame (48 bands, a 1025-entry spectrum, 256 scope pairs, 192
// Transient Shaper points), as a poll's new frame repaints it. Goal: under
// 1 ms each.
#include "app/widgets/effects_panel/degrade_preview.h"
#include "app/widgets/effects_panel/dynamic_softener_preview.h"
#include "app/widgets/effects_panel/stereo_pro_preview.h"
#include "app/widgets/effects_panel/transient_shaper_visualizer.h"

#include "app/ui/typeface_setup.h"
#include "tests/app/widgets/effects_panel/effect_preview_frames.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

// Labels in the application's typeface, as on screen.
void initialiseGuiWithTypeface()
{
    static auto* const gui = new juce::ScopedJuceInitialiser_GUI();
    static const bool installed = ui::TypefaceSetup::install();
    juce::ignoreUnused(gui, installed);
}

void paintCard(benchmark::State& state, juce::Component& card)
{
    card.setBounds(0, 0, 400, 156);
    juce::Image image(juce::Image::ARGB, 400, 156, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        card.paintEntireComponent(g, false);
    }
}

void DynamicSoftener(benchmark::State& state)
{
    initialiseGuiWithTypeface();
    DynamicSoftenerPreviewInputs inputs;
    inputs.frame = testing::dynamicSoftenerFrame();
    DynamicSoftenerPreview card(inputs);
    paintCard(state, card);
}

void Degrade(benchmark::State& state)
{
    initialiseGuiWithTypeface();
    DegradePreview card({ testing::degradeSpectrum(), 48000, "Noise", 3000, 60, 55 });
    paintCard(state, card);
}

void StereoPro(benchmark::State& state)
{
    initialiseGuiWithTypeface();
    StereoProPreview card({ testing::stereoScopeFrame(), 0, 160, 20, 30 });
    paintCard(state, card);
}

void TransientShaper(benchmark::State& state)
{
    initialiseGuiWithTypeface();
    TransientShaperVisualizerCard card({ testing::transientShaperFrames(), 45, 20, -30, false });
    paintCard(state, card);
}

} // namespace

BENCHMARK(DynamicSoftener)->Name("EffectPreviewPaint/DynamicSoftener")->Unit(benchmark::kMicrosecond);
BENCHMARK(Degrade)->Name("EffectPreviewPaint/Degrade")->Unit(benchmark::kMicrosecond);
BENCHMARK(StereoPro)->Name("EffectPreviewPaint/StereoPro")->Unit(benchmark::kMicrosecond);
BENCHMARK(TransientShaper)->Name("EffectPreviewPaint/TransientShaper")->Unit(benchmark::kMicrosecond);

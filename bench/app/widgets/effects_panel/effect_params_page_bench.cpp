// The parameter page while the user drags and the engine reads back: one
// live edit and one changed read-back on a 16-parameter page at 400 px, each
// with the repaint of the editor that changed. Goal: under 2 ms together.
#include "app/helpers/mix_change_highlighter.h"
#include "app/ui/typeface_setup.h"
#include "app/widgets/effects_panel/effect_params_page.h"
#include "embedding/async/fake_scheduler.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;
using embedding::EncodableValue;

// Allocated once and never deleted, so JUCE stays up between the repeated calls the benchmark
// library makes to the function below.
void initialisePageJuce()
{
    static auto* const juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused(juceInitialiser);
}

// One description in the map form the page reads. The range is 0 to 100, and the values used below
// stay inside it.
ParameterDescription sliderParam(int i, double value)
{
    ParameterDescription d;
    d[EncodableValue("name")] = EncodableValue("Control " + std::to_string(i + 1));
    d[EncodableValue("type")] = EncodableValue("float");
    d[EncodableValue("min")] = EncodableValue(0.0);
    d[EncodableValue("max")] = EncodableValue(100.0);
    d[EncodableValue("unit")] = EncodableValue("%");
    d[EncodableValue("value")] = EncodableValue(value);
    return d;
}

void EffectParamsPageUpdate(benchmark::State& state)
{
    initialisePageJuce();
    ui::TypefaceSetup::install();
    async::FakeScheduler scheduler;
    // The page's surroundings see the fake scheduler from here on; the previous one is kept to be
    // put back at the end.
    auto* previous = async::Scheduler::install(&scheduler);
    MixChangeHighlighter highlighter(scheduler);
    std::optional<double> dragStart;
    int tab = 0;
    EffectParamsPageActions a;
    a.back = [] {};
    a.hooks.localChange = [](const std::string&, const EncodableValue&) {};
    a.hooks.send = [](const std::string&, const EncodableValue&) {};
    a.hooks.commit = [](const std::string&, const EncodableValue&, const EncodableValue&) {};
    // Sliders and faders share the one dragStart slot, held by reference, so it is declared before
    // the page and outlives it.
    a.hooks.readSliderDragStart = a.hooks.readFaderDragStart = [&dragStart] { return dragStart; };
    a.hooks.writeSliderDragStart = a.hooks.writeFaderDragStart = [&dragStart](std::optional<double> v) { dragStart = v; };
    a.hooks.eqParametricTabIndex = [&tab] { return tab; };
    a.hooks.setEqParametricTabIndex = [&tab](int t) { tab = t; };
    // Runs the body at once and hands back its task, with no undo grouping around it.
    a.hooks.asOneUndoStep = [](std::string, std::function<async::Task<>()> body) { return body(); };
    EffectParamsPage page(std::move(a), &highlighter);

    EffectParamsPageModel model;
    model.effectName = "Hosted Synth";
    model.effectIndex = 0;
    model.row = 0;
    for (int i = 0; i < 16; ++i)
        model.params.push_back(sliderParam(i, 10.0 + i));
    // Shown before it is sized, so the preferred height is asked of a page that already has its 16
    // parameters.
    page.show(model);
    page.setBounds(0, 0, 400, juce::roundToInt(page.getPreferredHeight(400.0f)));
    juce::Image image(juce::Image::ARGB, 400, 80, true);
    // Paints one editor at the image's origin wherever it sits on the page; anything below 80 px
    // is clipped. The editor is looked up on each call, so no pointer is kept across a show().
    const auto repaintOf = [&](int i) {
        auto* editor = page.controls()[static_cast<std::size_t>(i)];
        juce::Graphics g(image);
        editor->paintEntireComponent(g, true);
    };
    double value = 20.0;
    for (auto _ : state)
    {
        // Climbs from 20 to 90.5 in halves and then returns to 20, so every pass brings a changed
        // value.
        value = value > 90.0 ? 20.0 : value + 0.5;
        // The live edit: the dragged value written into its description, the page shown again.
        model.params[3][EncodableValue("value")] = EncodableValue(value);
        page.show(model);
        repaintOf(3);
        // A read-back in which another parameter moved (automation during playback).
        model.params[11][EncodableValue("value")] = EncodableValue(100.0 - value);
        // Mirrors the edit: 20.5 above gives 79.5 here. Parameter 3 keeps its value, so only
        // parameter 11 differs from the previous show().
        page.show(model);
        repaintOf(11);
    }
    // Checked after the loop, outside the timing.
    if (page.childrenMade() != 17)
        state.SkipWithError("the page made children again instead of updating them");
    // Must come before the local scheduler is destroyed, or the installed pointer would dangle.
    async::Scheduler::install(previous);
}
BENCHMARK(EffectParamsPageUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

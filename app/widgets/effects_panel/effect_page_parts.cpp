#include "app/widgets/effects_panel/effect_page_parts.h"

#include "app/widgets/effects_panel/eq_page_parts.h"
#include "app/widgets/effects_panel/gain_reduction_slider_meter_horizontal.h"
#include "tramelo_engine/reply_values.h"

namespace tramelo::widgets
{

const std::vector<ParameterDescription>& EffectPageContext::parameters() const
{
    static const std::vector<ParameterDescription> none;
    return params != nullptr ? *params : none;
}

double EffectPageContext::number(std::string_view name, double fallback) const
{
    if (const auto* d = paramByName(parameters(), name))
        return parameterNumber(*d, "value").value_or(fallback);
    return fallback;
}

std::string EffectPageContext::text(std::string_view name, std::string_view fallback) const
{
    if (const auto* d = paramByName(parameters(), name))
        return reply::textForm(parameterEntry(*d, "value"));
    return std::string(fallback);
}

void EffectPagePartRegistry::registerVisual(EffectVisualKind kind, VisualFactory factory) { visuals[kind] = std::move(factory); }

void EffectPagePartRegistry::registerLayout(std::string effectName, LayoutFactory factory) { layouts[std::move(effectName)] = std::move(factory); }

const EffectPagePartRegistry::VisualFactory* EffectPagePartRegistry::visual(EffectVisualKind kind) const
{
    const auto it = visuals.find(kind);
    return it != visuals.end() && it->second ? &it->second : nullptr;
}

const EffectPagePartRegistry::LayoutFactory* EffectPagePartRegistry::layout(const std::string& effectName) const
{
    const auto it = layouts.find(effectName);
    return it != layouts.end() && it->second ? &it->second : nullptr;
}

EffectPagePartRegistry& EffectPagePartRegistry::builtIn()
{
    static EffectPagePartRegistry registry = [] {
        EffectPagePartRegistry r;
        registerBuiltInEffectPageParts(r);
        return r;
    }();
    return registry;
}

namespace
{
// The dynamics effects' meter, 220 x 18, over 24 dB.
class ReductionMeterVisual : public EffectPageVisual
{
public:
    explicit ReductionMeterVisual(const EffectPageContext& c) : meter(reductionMeterLabel(c.effectName), 24.0)
    {
        addAndMakeVisible(meter);
    }
    void show(const EffectPageContext&) override {}
    float getPreferredHeight(float) const override { return static_cast<float>(GainReductionSliderMeterHorizontal::height); }
    void resized() override
    {
        meter.setBounds(getLocalBounds().withWidth(std::min(getWidth(), GainReductionSliderMeterHorizontal::width)));
    }

private:
    GainReductionSliderMeterHorizontal meter;
};

// The shaper preview's card: its title and caption over the frame.
class ShaperCardVisual : public EffectPageVisual
{
public:
    void show(const EffectPageContext& c) override
    {
        const auto next = shaperCardTexts(c.effectName, c.parameters());
        if (next.title == texts.title && next.caption == texts.caption)
            return;
        texts = next;
        repaint();
    }
    const ShaperCardTexts& shownTexts() const noexcept { return texts; }
    float getPreferredHeight(float) const override { return 96.0f; }
    void paint(juce::Graphics& g) override
    {
        const auto b = getLocalBounds().toFloat();
        g.setColour(juce::Colour(0x14FFFFFF));
        g.fillRoundedRectangle(b, 14.0f);
        g.setColour(juce::Colour(0xFFF4F4F4));
        g.setFont(juce::Font(14.0f, juce::Font::bold));
        g.drawText(utf8Text(texts.title), b.reduced(12.0f, 8.0f).removeFromTop(20.0f), juce::Justification::centredLeft);
        g.setFont(juce::Font(12.0f));
        g.drawText(utf8Text(texts.caption), b.reduced(12.0f, 8.0f).removeFromTop(20.0f), juce::Justification::centredRight);
    }

private:
    ShaperCardTexts texts;
};
} // namespace

void registerBuiltInEffectPageParts(EffectPagePartRegistry& registry)
{
    registry.registerVisual(EffectVisualKind::reductionMeter, [](const EffectPageContext& c) { return std::make_unique<ReductionMeterVisual>(c); });
    registry.registerVisual(EffectVisualKind::shaperPreview, [](const EffectPageContext&) { return std::make_unique<ShaperCardVisual>(); });
    registerEqPageLayouts(registry);
}

} // namespace tramelo::widgets

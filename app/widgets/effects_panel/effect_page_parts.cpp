/*
 * Supplies the parameter page with the parts that belong to particular effects, found through a
 * registry keyed by visual kind or effect name. The built-in registry is filled on first use, and
 * its factories make a card from the page's current context. After that the same card receives a
 * new context through show and derives its inputs again from the parameters and the panel's polled
 * frames. The cards here hold no pointer to the context or the panel, since a context is valid
 * only during the call.
 */
#include "app/widgets/effects_panel/effect_page_parts.h"

#include "app/widgets/effects_panel/effect_preview_cards.h"
#include "app/widgets/effects_panel/effect_visual_polls.h"
#include "app/widgets/effects_panel/eq_page_parts.h"
#include "app/widgets/effects_panel/gain_reduction_meter.h"
#include "app/widgets/effects_panel/row_effects_panel_state.h"
#include "app/widgets/effects_panel/shaper_preview_card.h"
#include "tramelo_engine/reply_values.h"

namespace tramelo::widgets
{

// Returns a reference, so the empty case needs a vector that outlives the call.
const std::vector<ParameterDescription>& EffectPageContext::parameters() const
{
    static const std::vector<ParameterDescription> none;
    return params != nullptr ? *params : none;
}

// The fallback covers both a missing parameter and one whose value can't be read as a number.
double EffectPageContext::number(std::string_view name, double fallback) const
{
    if (const auto* d = paramByName(parameters(), name))
        return parameterNumber(*d, "value").value_or(fallback);
    return fallback;
}

// Unlike number, this uses the fallback only when the parameter is missing. A parameter that is
// there gives the text form of its value, whatever its kind.
std::string EffectPageContext::text(std::string_view name, std::string_view fallback) const
{
    if (const auto* d = paramByName(parameters(), name))
        return reply::textForm(parameterEntry(*d, "value"));
    return std::string(fallback);
}

void EffectPagePartRegistry::registerVisual(EffectPageVisualKind kind, VisualFactory factory) { visuals[kind] = std::move(factory); }

void EffectPagePartRegistry::registerLayout(std::string effectName, LayoutFactory factory) { layouts[std::move(effectName)] = std::move(factory); }

// An empty function counts as not registered, so a non-null result can be called straight away.
// The pointer leads into the map: it stays valid when other kinds are added, but a new
// registration of the same kind changes the function behind it.
const EffectPagePartRegistry::VisualFactory* EffectPagePartRegistry::visual(EffectPageVisualKind kind) const
{
    const auto it = visuals.find(kind);
    return it != visuals.end() && it->second ? &it->second : nullptr;
}

const EffectPagePartRegistry::LayoutFactory* EffectPagePartRegistry::layout(const std::string& effectName) const
{
    const auto it = layouts.find(effectName);
    return it != layouts.end() && it->second ? &it->second : nullptr;
}

// The lambda fills a local registry and passes that to the registration functions. They must use
// their argument and not call builtIn themselves, because the static is still being initialised at
// that point.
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
const EffectVisualPolls* pollsOf(const EffectPageContext& c) { return c.panel != nullptr ? &c.panel->effectVisuals() : nullptr; }

// The dynamics effects' meter over 24 dB, fed the smoothed reading of the compressor poll.
class ReductionMeterVisual : public EffectPageVisual
{
public:
    explicit ReductionMeterVisual(const EffectPageContext& c) : meter(fieldsFor(c)) { addAndMakeVisible(meter); }
    void show(const EffectPageContext& c) override { meter.update(fieldsFor(c)); }
    float getPreferredHeight(float width) const override { return meter.getPreferredHeight(width); }
    void resized() override { meter.setBounds(getLocalBounds()); }

private:
    // Used by both the constructor and show, so the first painted state follows the same rules as
    // later ones. Without a panel the reduction keeps the default of Fields.
    static GainReductionSliderMeterHorizontal::Fields fieldsFor(const EffectPageContext& c)
    {
        GainReductionSliderMeterHorizontal::Fields f;
        f.label = GainReductionSliderMeterHorizontal::labelFor(c.effectName);
        if (const auto* polls = pollsOf(c))
            f.reductionDb = polls->compressorDisplayFrame().gainReductionDb;
        return f;
    }
    GainReductionSliderMeterHorizontal meter;
};

// The Volume and Time Shaper preview with the shape or pattern and the rate.
class ShaperCardVisual : public EffectPageVisual
{
public:
    explicit ShaperCardVisual(const EffectPageContext& c)
    {
        // The inputs are worked out once and then handed to the card, which is why it is created
        // in the body and held by pointer. It exists from here on, so show and resized use it
        // unchecked.
        const auto in = inputsFor(c);
        card = std::make_unique<ShaperPreviewCard>(in.kind, in.frame, in.title, in.caption);
        addAndMakeVisible(*card);
    }
    void show(const EffectPageContext& c) override
    {
        const auto in = inputsFor(c);
        card->update(in.kind, in.frame, in.title, in.caption);
    }
    float getPreferredHeight(float) const override { return static_cast<float>(ShaperPreviewCard::height); }
    void resized() override { card->setBounds(getLocalBounds()); }

private:
    struct Inputs
    {
        ShaperPreviewKind kind;
        VisualFrame frame;
        juce::String title, caption;
    };
    static Inputs inputsFor(const EffectPageContext& c)
    {
        const auto texts = shaperCardTexts(c.effectName, c.parameters());
        const auto* polls = pollsOf(c);
        // Any name other than "Time Shaper" gets the volume kind. Without a panel the card draws
        // an empty frame but still shows its texts.
        return { c.effectName == "Time Shaper" ? ShaperPreviewKind::time : ShaperPreviewKind::volume,
                 polls != nullptr ? polls->shaperPreviewFrame() : emptyVisualFrame(), shownParamText(c.effectName, texts.title),
                 shownParamText(c.effectName, texts.caption) };
    }
    std::unique_ptr<ShaperPreviewCard> card;
};
} // namespace

// Order matters only if two of these register the same key: the later one wins.
void registerBuiltInEffectPageParts(EffectPagePartRegistry& registry)
{
    registry.registerVisual(EffectPageVisualKind::reductionMeter, [](const EffectPageContext& c) { return std::make_unique<ReductionMeterVisual>(c); });
    registry.registerVisual(EffectPageVisualKind::shaperPreview, [](const EffectPageContext& c) { return std::make_unique<ShaperCardVisual>(c); });
    registerEffectPreviewCards(registry);
    registerEqPageLayouts(registry);
}

} // namespace tramelo::widgets

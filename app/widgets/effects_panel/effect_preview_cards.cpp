/*
 * Connects four live preview cards to the parameter page. For each card an inputs function turns
 * the page's context into the values the card draws, and one template wraps the card as a page
 * visual that uses this function both to make the card and to update it. Registration stores only
 * factories, so a card is made when its factory is called.
 */
#include "app/widgets/effects_panel/effect_preview_cards.h"

#include "app/core/text_units.h"
#include "app/widgets/effects_panel/degrade_preview.h"
#include "app/widgets/effects_panel/dynamic_softener_preview.h"
#include "app/widgets/effects_panel/effect_visual_polls.h"
#include "app/widgets/effects_panel/row_effects_panel_state.h"
#include "app/widgets/effects_panel/stereo_pro_preview.h"
#include "app/widgets/effects_panel/transient_shaper_visualizer.h"

namespace tramelo::widgets
{

// Without a panel every frame is left at its default, so the inputs functions below need no null
// check of their own. The values fill the result by position, so their order must follow its
// members.
EffectPreviewFrames effectPreviewFrames(const EffectPageContext& context)
{
    if (context.panel == nullptr)
        return {};
    const auto& visuals = context.panel->effectVisuals();
    return { visuals.stereoScopeFrame(), visuals.eqSpectrumDb(), visuals.transientShaperVisualFrame(), visuals.dynamicSoftenerFrame(),
             visuals.eqAnalyzerSampleRate() };
}

StereoProPreviewInputs stereoProPreviewInputs(const EffectPageContext& c)
{
    return { effectPreviewFrames(c).stereoScope, c.number("Gain", 0.0), c.number("Width", 100.0), c.number("Asymmetry", 0.0),
             c.number("Rotation", 0.0) };
}

DegradePreviewInputs degradePreviewInputs(const EffectPageContext& c)
{
    const auto frames = effectPreviewFrames(c);
    // The spectrum travels with the analyzer's sample rate. The mode is trimmed, so spaces around
    // its name don't reach the card.
    return { frames.eqSpectrumDb,          frames.eqAnalyzerSampleRate, trimmed(c.text("Mode", "Noise")), c.number("Tone", 6000.0),
             c.number("Depth", 35.0), c.number("Spread", 40.0) };
}

TransientShaperVisualizerInputs transientShaperVisualizerInputs(const EffectPageContext& c)
{
    const auto* clip = paramByName(c.parameters(), "Clip");
    // Clip counts as on only if the parameter exists and its value holds a true bool; a missing
    // parameter or a value of another type reads as off.
    const auto* on = clip != nullptr ? parameterEntry(*clip, "value").getIf<bool>() : nullptr;
    return { effectPreviewFrames(c).transientShaperVisual, c.number("Attack", 0.0), c.number("Pump", 0.0), c.number("Sustain", 0.0),
             on != nullptr && *on };
}

DynamicSoftenerPreviewInputs dynamicSoftenerPreviewInputs(const EffectPageContext& c)
{
    return { effectPreviewFrames(c).dynamicSoftener, c.text("Mode", "Gentle"),  c.number("Depth", 55.0),          c.number("Focus", 55.0),
             c.number("Cut Limit", 18.0),             c.number("Low Range", 20.0), c.number("High Range", 20000.0) };
}

namespace
{
// One card as the page's visual: made with the page's values, handed every update.
template <typename Card, auto inputsOf>
class PreviewCardVisual : public EffectPageVisual
{
public:
    explicit PreviewCardVisual(const EffectPageContext& context) : card(inputsOf(context))
    {
        // Neither this wrapper nor the card inside it takes the mouse; clicks go to whatever lies
        // behind.
        setInterceptsMouseClicks(false, false);
        addAndMakeVisible(card);
    }

    void show(const EffectPageContext& context) override { card.update(inputsOf(context)); }
    float getPreferredHeight(float width) const override { return card.getPreferredHeight(width); }
    void resized() override { card.setBounds(getLocalBounds()); }

    Card& getCard() noexcept { return card; }

private:
    Card card;
};

template <typename Card, auto inputsOf>
EffectPagePartRegistry::VisualFactory cardFactory()
{
    // The lambda captures nothing, since card type and inputs function are part of its type; each
    // call makes a new visual that the caller owns.
    return [](const EffectPageContext& context) { return std::make_unique<PreviewCardVisual<Card, inputsOf>>(context); };
}
} // namespace

void registerEffectPreviewCards(EffectPagePartRegistry& registry)
{
    // Each line must pair a card with the inputs function made for it.
    registry.registerVisual(EffectPageVisualKind::stereoProScope, cardFactory<StereoProPreview, stereoProPreviewInputs>());
    registry.registerVisual(EffectPageVisualKind::degradePreview, cardFactory<DegradePreview, degradePreviewInputs>());
    registry.registerVisual(EffectPageVisualKind::transientShaper, cardFactory<TransientShaperVisualizerCard, transientShaperVisualizerInputs>());
    registry.registerVisual(EffectPageVisualKind::dynamicSoftener, cardFactory<DynamicSoftenerPreview, dynamicSoftenerPreviewInputs>());
}

} // namespace tramelo::widgets

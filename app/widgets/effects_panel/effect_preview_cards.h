#pragma once

// The page's live cards of the dynamics and stereo effects ("Stereo Pro",
// "Degrade", "Transient Shaper", "Dynamic Softener"): each reads its frame
// from the panel and its values from the page's parameters (with the
// defaults below for a missing one) at every page update, and repaints only
// when its painter says so.

#include "app/widgets/effects_panel/effect_page_parts.h"
#include "app/widgets/effects_panel/effect_visual_frames.h"

#include <memory>
#include <vector>

namespace tramelo::widgets
{

// The panel's latest frames the cards draw; empty lists without a panel.
struct EffectPreviewFrames
{
    VisualFrame stereoScope, eqSpectrumDb, transientShaperVisual, dynamicSoftener;
    double eqAnalyzerSampleRate = 44100.0;
};

EffectPreviewFrames effectPreviewFrames(const EffectPageContext& context);

// The cards' inputs from the page: "Gain" 0, "Width" 100, "Asymmetry" 0,
// "Rotation" 0; "Mode" trimmed ("Noise"), "Tone" 6000, "Depth" 35, "Spread"
// 40; "Attack", "Pump", "Sustain" 0, "Clip" false; "Mode" as it is
// ("Gentle"), "Depth" 55, "Focus" 55, "Cut Limit" 18, "Low Range" 20,
// "High Range" 20000.
struct StereoProPreviewInputs stereoProPreviewInputs(const EffectPageContext& context);
struct DegradePreviewInputs degradePreviewInputs(const EffectPageContext& context);
struct TransientShaperVisualizerInputs transientShaperVisualizerInputs(const EffectPageContext& context);
struct DynamicSoftenerPreviewInputs dynamicSoftenerPreviewInputs(const EffectPageContext& context);

void registerEffectPreviewCards(EffectPagePartRegistry& registry);

} // namespace tramelo::widgets

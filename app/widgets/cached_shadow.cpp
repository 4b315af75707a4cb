/*
 * Draws a shadow in two steps: its blurred shape goes in white into a kept mask, which is then
 * filled with the shadow's colour. CachedShadow only builds the path for a box and leaves the rest
 * to CachedPathShadow.
 */
#include "app/widgets/cached_shadow.h"

#include "app/ui/glass_painter.h"

namespace tramelo::widgets
{

CachedPathShadow::CachedPathShadow(juce::DropShadow shadowToUse) : shadow(shadowToUse) {}

void CachedPathShadow::paint(juce::Graphics& g, const juce::Path& shape, juce::Rectangle<int> canvas)
{
    if (canvas.isEmpty())
        return;
    // The shadow in white over the whole canvas is its mask.
    const auto& shown = mask.of(shape, canvas, [&](juce::Graphics& drawn) {
        juce::DropShadow(juce::Colours::white, shadow.radius, shadow.offset).drawForPath(drawn, shape);
    });
    // The mask holds coverage only; drawImageAt fills it with the current colour, so this must
    // come first.
    g.setColour(shadow.colour);
    g.drawImageAt(shown, canvas.getX(), canvas.getY(), true);
}

// The offset goes into the path in paint, so the DropShadow gets none and the shift is not applied
// twice.
CachedShadow::CachedShadow(float radiusToUse, juce::Colour colourToUse, float blur, float spreadToUse, juce::Point<float> offsetToUse)
    : radius(radiusToUse), spread(spreadToUse), offset(offsetToUse),
      shadow(juce::DropShadow(colourToUse, juce::roundToInt(blur), {}))
{
}

void CachedShadow::paint(juce::Graphics& g, juce::Rectangle<float> box, juce::Rectangle<int> canvas)
{
    shadow.paint(g, ui::GlassPainter::shadowShape(box, radius, spread, offset), canvas);
}

} // namespace tramelo::widgets

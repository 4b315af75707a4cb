#include "app/widgets/cached_shadow.h"

#include "app/ui/glass_painter.h"

namespace tramelo::widgets
{

CachedShadow::CachedShadow(float radiusToUse, juce::Colour colourToUse, float blurToUse, float spreadToUse, juce::Point<float> offsetToUse)
    : radius(radiusToUse), blur(blurToUse), spread(spreadToUse), colour(colourToUse), offset(offsetToUse)
{
}

void CachedShadow::paint(juce::Graphics& g, juce::Rectangle<float> box, juce::Rectangle<int> canvas)
{
    if (canvas.isEmpty())
        return;
    // Painted as a whole paint of the canvas paints it, clipped to it.
    const auto& shown = picture.of(box, canvas, [&](juce::Graphics& drawn) {
        ui::GlassPainter::paintShadow(drawn, box, radius, colour, blur, spread, offset);
    });
    // An image takes the current colour's opacity: whole, whatever was set before.
    const juce::Graphics::ScopedSaveState kept(g);
    g.setOpacity(1.0f);
    g.drawImageAt(shown, canvas.getX(), canvas.getY());
}

CachedPathShadow::CachedPathShadow(juce::DropShadow shadowToUse) : shadow(shadowToUse) {}

void CachedPathShadow::paint(juce::Graphics& g, const juce::Path& shape, juce::Rectangle<int> canvas)
{
    if (canvas.isEmpty())
        return;
    // The shadow in white over the whole canvas is its mask.
    const auto& shown = mask.of(shape, canvas, [&](juce::Graphics& drawn) {
        juce::DropShadow(juce::Colours::white, shadow.radius, shadow.offset).drawForPath(drawn, shape);
    });
    g.setColour(shadow.colour);
    g.drawImageAt(shown, canvas.getX(), canvas.getY(), true);
}

} // namespace tramelo::widgets

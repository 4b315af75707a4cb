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
    if (picture.isNull() || box != paintedBox || canvas != paintedCanvas)
    {
        // Painted as a whole paint of the canvas paints it, clipped to it.
        picture = juce::Image(juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true);
        juce::Graphics drawn(picture);
        drawn.setOrigin(-canvas.getPosition());
        ui::GlassPainter::paintShadow(drawn, box, radius, colour, blur, spread, offset);
        paintedBox = box;
        paintedCanvas = canvas;
    }
    // An image takes the current colour's opacity: whole, whatever was set before.
    const juce::Graphics::ScopedSaveState kept(g);
    g.setOpacity(1.0f);
    g.drawImageAt(picture, canvas.getX(), canvas.getY());
}

CachedPathShadow::CachedPathShadow(juce::DropShadow shadowToUse) : shadow(shadowToUse) {}

void CachedPathShadow::paint(juce::Graphics& g, const juce::Path& shape, juce::Rectangle<int> canvas)
{
    if (canvas.isEmpty())
        return;
    if (mask.isNull() || shape != paintedShape || canvas != paintedCanvas)
    {
        // The shadow in white over the whole canvas is its mask.
        mask = juce::Image(juce::Image::SingleChannel, canvas.getWidth(), canvas.getHeight(), true);
        juce::Graphics drawn(mask);
        drawn.setOrigin(-canvas.getPosition());
        juce::DropShadow(juce::Colours::white, shadow.radius, shadow.offset).drawForPath(drawn, shape);
        paintedShape = shape;
        paintedCanvas = canvas;
    }
    g.setColour(shadow.colour);
    g.drawImageAt(mask, canvas.getX(), canvas.getY(), true);
}

} // namespace tramelo::widgets

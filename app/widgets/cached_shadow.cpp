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

} // namespace tramelo::widgets

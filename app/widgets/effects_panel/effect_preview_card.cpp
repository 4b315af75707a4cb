/*
 * Draws the shared look of the preview cards and builds their paths, strokes and number texts.
 * Both card painters use the same fill, radius and border, so a card with a hole looks like a
 * whole one outside that hole. The functions keep no state of their own.
 */
#include "app/widgets/effects_panel/effect_preview_card.h"

#include "embedding/common/number_text.h"

#include <cmath>

namespace tramelo::widgets
{

namespace
{
constexpr float cardRadius = 18.0f;
}

juce::Path effectPreviewCardShape(juce::Rectangle<float> bounds)
{
    juce::Path shape;
    shape.addRoundedRectangle(bounds, cardRadius);
    return shape;
}

juce::Colour effectPreviewCardFill()
{
    return juce::Colour(0xFFF4F4F4).withAlpha(0.08f);
}

namespace
{
void paintCardBorder(juce::Graphics& g, juce::Rectangle<float> bounds)
{
    // The border's stroke stays inside the card, so a repaint of the bounds covers it.
    g.setColour(juce::Colours::white.withAlpha(0.12f));
    // A 1-wide stroke reaches 0.5 to each side of its line. Inset by 0.5 with radius 17.5, its
    // outer edge lands on the bounds with the fill's radius of 18.
    g.drawRoundedRectangle(bounds.reduced(0.5f), cardRadius - 0.5f, 1.0f);
}
} // namespace

void paintEffectPreviewCardLook(juce::Graphics& g, juce::Rectangle<float> bounds)
{
    g.setColour(effectPreviewCardFill());
    g.fillRoundedRectangle(bounds, cardRadius);
    paintCardBorder(g, bounds);
}

void paintEffectPreviewCardLookAround(juce::Graphics& g, juce::Rectangle<float> bounds, juce::Rectangle<float> hole, float holeRadius)
{
    auto ring = effectPreviewCardShape(bounds);
    ring.addRoundedRectangle(hole, holeRadius);
    // With the even-odd rule, points inside both outlines count twice and stay unfilled. The hole
    // must lie within the bounds: a part sticking out would count once and be filled.
    ring.setUsingNonZeroWinding(false);
    g.setColour(effectPreviewCardFill());
    g.fillPath(ring);
    paintCardBorder(g, bounds);
}

void paintPreviewPlotPanel(juce::Graphics& g, juce::Rectangle<float> plot, juce::Colour outline, juce::Colour beneath)
{
    g.setGradientFill(juce::ColourGradient(beneath.overlaidWith(previewPaleSteel.withAlpha(0.05f)), 0.0f, plot.getY(),
                                           beneath.overlaidWith(previewSteel.withAlpha(0.02f)), 0.0f, plot.getBottom(), false));
    g.fillRoundedRectangle(plot, previewPlotPanelRadius);
    g.setColour(outline);
    // This stroke is centred on the plot's edge, so it paints half a pixel beyond the plot.
    g.drawRoundedRectangle(plot, previewPlotPanelRadius, 1.0f);
}

juce::Path previewPolyline(const std::vector<juce::Point<float>>& points)
{
    juce::Path path;
    // Each point takes three floats in the path: a marker, x and y.
    path.preallocateSpace(static_cast<int>(points.size()) * 3 + 8);
    for (size_t i = 0; i < points.size(); ++i)
    {
        if (i == 0)
            path.startNewSubPath(points[i]);
        else
            path.lineTo(points[i]);
    }
    return path;
}

juce::PathStrokeType roundPreviewStroke(float thickness)
{
    return juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

std::string wholeNumberText(double value)
{
    const auto rounded = std::round(value);
    // Rounding -0.4 gives negative zero, which compares equal to 0.0 and is swapped for plain zero
    // to lose its sign; -0.5 still gives -1.
    return fixedDecimalsText(rounded == 0.0 ? 0.0 : rounded, 0);
}

} // namespace tramelo::widgets

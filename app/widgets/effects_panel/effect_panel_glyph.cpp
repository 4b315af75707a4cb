/*
 * Draws a small icon as a single stroked path, chosen by the glyph value and recoloured or resized
 * only by making a new view. Coordinates are given on a 24-unit grid and scaled to the requested
 * size, stroke width included, so proportions hold at any size.
 */
#include "app/widgets/effects_panel/effect_panel_glyph.h"

namespace tramelo::widgets
{

EffectPanelGlyphView::EffectPanelGlyphView(EffectPanelGlyph g, float s, juce::Colour c) : glyph(g), size(s), colour(c)
{
    // Clicks pass through to the control that carries the glyph.
    setInterceptsMouseClicks(false, false);
    setSize(juce::roundToInt(size), juce::roundToInt(size));
}

void EffectPanelGlyphView::paint(juce::Graphics& g)
{
    // The component has whole-pixel bounds but the drawing keeps the exact size: 14.6 gives a
    // 15-pixel component and a box inset by 0.2 on each side.
    const auto box = juce::Rectangle<float>(size, size).withCentre(getLocalBounds().toFloat().getCentre());
    const auto at = [&](float x, float y) { return juce::Point<float>(box.getX() + x * box.getWidth() / 24.0f, box.getY() + y * box.getHeight() / 24.0f); };
    juce::Path path;
    switch (glyph)
    {
        case EffectPanelGlyph::minus:
            path.startNewSubPath(at(5, 12));
            path.lineTo(at(19, 12));
            break;
        case EffectPanelGlyph::plus:
            path.startNewSubPath(at(5, 12));
            path.lineTo(at(19, 12));
            path.startNewSubPath(at(12, 5));
            path.lineTo(at(12, 19));
            break;
        case EffectPanelGlyph::check:
            path.startNewSubPath(at(5, 12.5f));
            path.lineTo(at(10, 17.5f));
            path.lineTo(at(19, 7));
            break;
        case EffectPanelGlyph::dropDown:
            path.startNewSubPath(at(7, 10));
            path.lineTo(at(12, 15));
            path.lineTo(at(17, 10));
            break;
        case EffectPanelGlyph::back:
            path.startNewSubPath(at(19, 12));
            path.lineTo(at(5, 12));
            path.startNewSubPath(at(11, 6));
            path.lineTo(at(5, 12));
            path.lineTo(at(11, 18));
            break;
        case EffectPanelGlyph::restart:
        {
            const auto centre = at(12, 13);
            const auto radius = 6.5f * box.getWidth() / 24.0f;
            // Angles run clockwise from the top in radians, so the arc covers 4.8 and leaves its
            // gap at the bottom. Its top lies at y 6.5, level with the arrow's tip.
            path.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, -2.2f, 2.6f, true);
            path.startNewSubPath(at(12, 3.5f));
            path.lineTo(at(9, 6.5f));
            path.lineTo(at(12, 9.5f));
            break;
        }
    }
    g.setColour(colour);
    g.strokePath(path, juce::PathStrokeType(2.0f * box.getWidth() / 24.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace tramelo::widgets

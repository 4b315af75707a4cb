#include "app/ui/glass_painter.h"

namespace tramelo::ui
{

juce::Colour defaultTint(GlassPreset preset) noexcept
{
    switch (preset)
    {
        case GlassPreset::card: return juce::Colour(0xFFF4F4F4).withAlpha(0.30f);
        case GlassPreset::shell: return juce::Colour(0xFFF4F4F4).withAlpha(0.20f);
        case GlassPreset::rail: return juce::Colour(0xFF195EA0).withAlpha(0.12f);
        case GlassPreset::railSelected: return juce::Colour(0xFF0A84FF).withAlpha(0.20f);
        case GlassPreset::railPrimary: return juce::Colour(0xFF0A84FF).withAlpha(0.50f);
        case GlassPreset::editor: return juce::Colour(0xFFF4F4F4).withAlpha(0.12f);
    }
    return juce::Colours::transparentBlack;
}

void GlassPainter::paint(juce::Graphics& g, juce::Rectangle<float> b, const GlassStyle& style)
{
    if (b.isEmpty())
        return;
    const auto r = juce::jmin(style.radius, b.getWidth() * 0.5f, b.getHeight() * 0.5f);
    juce::Path shape;
    shape.addRoundedRectangle(b, r);

    if (! style.backing.isTransparent())
    {
        g.setColour(style.backing);
        g.fillPath(shape);
    }

    // A tinted body a little darker at the bottom, so light tints on a dark
    // background read as glass rather than as a flat fill. Card glass is
    // the strong, clearer one: its rim and sheen are brighter.
    const bool strong = style.preset == GlassPreset::card;
    // The editor's glass is lit at half the strength and glows at three quarters.
    const bool editor = style.preset == GlassPreset::editor;
    const auto tint = style.tint;
    juce::ColourGradient body(tint.withMultipliedAlpha(1.1f), b.getX(), b.getY(), tint.withMultipliedAlpha(0.8f), b.getX(), b.getBottom(), false);
    g.setGradientFill(body);
    g.fillPath(shape);

    juce::ColourGradient sheen(juce::Colours::white.withAlpha(strong ? 0.10f : (editor ? 0.05f : 0.07f)), b.getX(), b.getY(),
                               juce::Colours::transparentWhite, b.getX(), b.getY() + juce::jmin(b.getHeight(), 2.5f * r), false);
    g.setGradientFill(sheen);
    g.fillPath(shape);

    g.setColour(juce::Colours::white.withAlpha(strong ? 0.22f : (editor ? 0.165f : 0.14f)));
    g.strokePath(shape, juce::PathStrokeType(1.0f), juce::AffineTransform {});

    if (! style.border.isTransparent())
    {
        g.setColour(style.border);
        juce::Path rim;
        rim.addRoundedRectangle(b.reduced(style.borderWidth * 0.5f), r);
        g.strokePath(rim, juce::PathStrokeType(style.borderWidth));
    }
}

juce::Path GlassPainter::shadowShape(juce::Rectangle<float> b, float radius, float spread, juce::Point<float> offset)
{
    juce::Path p;
    p.addRoundedRectangle(b.expanded(spread) + offset, radius + spread);
    return p;
}

void GlassPainter::paintShadow(juce::Graphics& g, juce::Rectangle<float> b, float radius, juce::Colour colour, float blur, float spread, juce::Point<float> offset)
{
    juce::DropShadow(colour, juce::roundToInt(blur), {}).drawForPath(g, shadowShape(b, radius, spread, offset));
}

} // namespace tramelo::ui

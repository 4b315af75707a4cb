/*
 * Derives the plain panel's colours from one tint and paints the panel in layers. A caller paints
 * the shadows first, then the gradient with its border, and the chrome sheen last, over any
 * content. Emphasis picks between two sets of numbers in each layer, so the same flag and radius
 * should be given to all of them.
 */
#include "app/widgets/tramelo_shell_surface_decoration.h"

#include "app/ui/glass_painter.h"

namespace tramelo::widgets
{
namespace
{
float byEmphasis(bool emphasized, float plain, float emphasised) { return emphasized ? emphasised : plain; }
} // namespace

TrameloShellSurfaceDecoration TrameloShellSurfaceDecoration::make(juce::Colour c, bool e, float r)
{
    const auto pick = [e](float plain, float emphasised) { return byEmphasis(e, plain, emphasised); };
    TrameloShellSurfaceDecoration d;
    d.top = c.interpolatedWith(juce::Colours::white, pick(0.07f, 0.12f)).withAlpha(pick(0.20f, 0.24f));
    d.middle = c.interpolatedWith(juce::Colour(0xFF0B1726), 0.42f).withAlpha(pick(0.38f, 0.46f));
    d.bottom = c.interpolatedWith(juce::Colour(0xFF08111B), pick(0.56f, 0.68f)).withAlpha(pick(0.68f, 0.78f));
    // The blue is opaque, so mixing it in also raises the alpha: 0.13 becomes about 0.20 plain,
    // and 0.17 about 0.32 emphasized.
    d.border = juce::Colours::white.withAlpha(pick(0.13f, 0.17f)).interpolatedWith(juce::Colour(0xFF7FD4FF), pick(0.08f, 0.18f));
    d.borderWidth = pick(0.9f, 1.0f);
    d.radius = r;
    d.emphasized = e;
    return d;
}

TrameloShellSurfaceShadows::TrameloShellSurfaceShadows(bool e, float r)
    : deep(r, juce::Colours::black.withAlpha(byEmphasis(e, 0.26f, 0.34f)), byEmphasis(e, 22.0f, 30.0f), byEmphasis(e, 0.0f, 2.0f), { 0.0f, 14.0f }),
      glow(r, juce::Colour(0xFF2E9DFF).withAlpha(byEmphasis(e, 0.05f, 0.10f)), byEmphasis(e, 20.0f, 28.0f), 0.0f, { 0.0f, 8.0f })
{
}

void TrameloShellSurfaceShadows::paint(juce::Graphics& g, juce::Rectangle<float> b, juce::Rectangle<int> canvas)
{
    deep.paint(g, b, canvas);
    glow.paint(g, b, canvas);
}

void TrameloShellSurfaceDecoration::paint(juce::Graphics& g, juce::Rectangle<float> b) const
{
    juce::ColourGradient fill(top, b.getCentreX(), b.getY(), bottom, b.getCentreX(), b.getBottom(), false);
    fill.addColour(0.38, middle);
    g.setGradientFill(fill);
    g.fillRoundedRectangle(b, radius);
    g.setColour(border);
    // A stroke is centred on its outline, so the inset of half its width keeps it inside the
    // bounds.
    g.drawRoundedRectangle(b.reduced(borderWidth * 0.5f), radius, borderWidth);
}

void paintTrameloShellChromeOverlay(juce::Graphics& g, juce::Rectangle<float> b, bool e, float r)
{
    juce::ColourGradient wash(juce::Colours::white.withAlpha(e ? 0.065f : 0.04f), 0.0f, b.getY(), juce::Colours::black.withAlpha(e ? 0.08f : 0.05f), 0.0f, b.getBottom(), false);
    // White fades out at 42% of the height, and the darkening starts from there.
    wash.addColour(0.42, juce::Colours::white.withAlpha(0.0f));
    g.setGradientFill(wash);
    g.fillRoundedRectangle(b, r);

    // The highlight grows with the corner radius: 24 gives a spot of 34 by 16.8, set 4 in from the
    // top and left.
    const juce::Rectangle<float> spot(b.getX() + 4.0f, b.getY() + 4.0f, r + 10.0f, 0.7f * r);
    juce::Path shape;
    shape.addRoundedRectangle(spot.getX(), spot.getY(), spot.getWidth(), spot.getHeight(), juce::jmax(0.0f, r - 2.0f), juce::jmax(0.0f, r - 2.0f), true, false, false, true);
    // The glow is centred almost on the spot's top-left corner and reaches 17.64 at radius 24, so
    // it has faded out before the spot's right end.
    const auto centre = spot.getCentre() + juce::Point<float>(-0.95f * spot.getWidth() * 0.5f, -0.95f * spot.getHeight() * 0.5f);
    const auto reach = 1.05f * juce::jmin(spot.getWidth(), spot.getHeight());
    juce::ColourGradient glow(juce::Colours::white.withAlpha(e ? 0.15f : 0.10f), centre, juce::Colours::transparentWhite, centre + juce::Point<float>(reach, 0.0f), true);
    g.setGradientFill(glow);
    g.fillPath(shape);
}

} // namespace tramelo::widgets

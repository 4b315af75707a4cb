/*
 * Paints a full-size backdrop in layers, from a solid colour up to the glows, so the order of the
 * calls in paint is the order of depth. resized prepares the image for the current size and paint
 * just draws it.
 */
#include "app/widgets/tramelo_shell_background.h"

#include "app/ui/media_settings.h"

namespace tramelo::widgets
{
namespace
{
// The outer colour is the inner one at zero alpha, so the circle fades out without an edge. Stops
// are fractions of the radius: 0.34 of 230 lies about 78 from the centre.
void glow(juce::Graphics& g, juce::Point<float> centre, float diameter, juce::Colour inner, std::initializer_list<std::pair<double, juce::Colour>> stops)
{
    juce::ColourGradient gradient(inner, centre, inner.withAlpha(0.0f), centre + juce::Point<float>(diameter * 0.5f, 0.0f), true);
    for (const auto& [at, colour] : stops)
        gradient.addColour(at, colour);
    g.setGradientFill(gradient);
    g.fillEllipse(juce::Rectangle<float>(diameter, diameter).withCentre(centre));
}
const juce::String imageAsset = "assets/app_shell/shell_background.webp";
} // namespace

void TrameloShellBackground::resized()
{
    // The image covers the whole box: what is too wide is cut equally at both sides, what is too
    // high at the bottom.
    image = AssetImage::place(AssetImage::load(imageAsset), getLocalBounds().toFloat(),
                              juce::RectanglePlacement::xMid | juce::RectanglePlacement::yTop | juce::RectanglePlacement::fillDestination,
                              ui::MediaSettings::current().devicePixelRatio);
}

void TrameloShellBackground::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    // The component is declared opaque, so each pixel must be covered even when no image was
    // loaded.
    g.fillAll(juce::Colour(0xFF06080D));
    AssetImage::draw(g, image);

    juce::ColourGradient darken(juce::Colours::black.withAlpha(0.22f), 0.0f, b.getY(), juce::Colours::black.withAlpha(0.42f), 0.0f, b.getBottom(), false);
    darken.addColour(0.38, juce::Colours::black.withAlpha(0.08f));
    g.setGradientFill(darken);
    g.fillRect(b);

    // Circle centres: 120 left of / 180 below the bottom-left corner plus the
    // radius, and 120 above / 100 right of the top-right corner.
    glow(g, { b.getX() - 120.0f + 230.0f, b.getBottom() + 180.0f - 230.0f }, 460.0f, juce::Colour(0xFF2D8CFF).withAlpha(0.22f),
         { { 0.34, juce::Colour(0xFF2D8CFF).withAlpha(0.06f) } });
    // This centre comes to 60 left of the right edge and 40 below the top; the one before to 110
    // from the left and 50 above the bottom.
    glow(g, { b.getRight() + 100.0f - 160.0f, b.getY() - 120.0f + 160.0f }, 320.0f, juce::Colour(0xFF8FE0FF).withAlpha(0.12f), {});
}

} // namespace tramelo::widgets

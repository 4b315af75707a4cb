/*
 * Puts one child inside a padded panel and draws around it in two passes: the background before
 * the child, the chrome sheen after it and only without glass.
 */
#include "app/widgets/tramelo_shell_surface.h"

#include "app/widgets/tramelo_shell_surface_decoration.h"

namespace tramelo::widgets
{

TrameloShellSurface::TrameloShellSurface(std::unique_ptr<juce::Component> c, Options o)
    : child(std::move(c)), options(o), shadows(options.emphasized, options.radius)
{
    addAndMakeVisible(*child);
}

float TrameloShellSurface::getPreferredHeight(float width) const
{
    // The child is measured at the width it will really get: with 20 of padding on each side, a
    // width of 300 asks it for its height at 260.
    return ui::preferredHeightOf(*child, width - options.padding.horizontal()) + options.padding.vertical();
}

void TrameloShellSurface::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    if (options.glass)
        ui::GlassPainter::paint(g, b, { ui::GlassPreset::shell, options.tint, options.radius });
    else
    {
        // The shadows go down first because the gradient over them is translucent.
        shadows.paint(g, b, getLocalBounds());
        TrameloShellSurfaceDecoration::make(options.tint, options.emphasized, options.radius).paint(g, b);
    }
}

void TrameloShellSurface::paintOverChildren(juce::Graphics& g)
{
    if (! options.glass)
        paintTrameloShellChromeOverlay(g, getLocalBounds().toFloat(), options.emphasized, options.radius);
}

void TrameloShellSurface::resized() { child->setBounds(options.padding.deflate(getLocalBounds())); }

} // namespace tramelo::widgets

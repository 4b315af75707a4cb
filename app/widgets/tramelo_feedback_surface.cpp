/*
 * Lays one child inside padding on a glass background, with an optional frosted layer beneath. The
 * other constructors delegate to the last one, which alone takes the child and sets up the frost.
 */
#include "app/widgets/tramelo_feedback_surface.h"

namespace tramelo::widgets
{

TrameloFeedbackSurface::TrameloFeedbackSurface(std::unique_ptr<juce::Component> c, ui::EdgeInsets p, float r, juce::Colour t, int frostRadius)
    : TrameloFeedbackSurface(std::move(c), p, ui::GlassStyle { ui::GlassPreset::card, t, r }, frostRadius)
{
}

// Only the editor preset gets a frost radius here; any other passes 0 and stays unfrosted.
TrameloFeedbackSurface::TrameloFeedbackSurface(std::unique_ptr<juce::Component> c, ui::EdgeInsets p, ui::GlassStyle g)
    : TrameloFeedbackSurface(std::move(c), p, g, g.preset == ui::GlassPreset::editor ? ui::FrostedBackdrop::editorGlassRadius : 0)
{
}

TrameloFeedbackSurface::TrameloFeedbackSurface(std::unique_ptr<juce::Component> c, ui::EdgeInsets p, ui::GlassStyle g, int frostRadius)
    : child(std::move(c)), padding(p), glass(g)
{
    // A radius of 0 or less leaves frost empty, and painting and retakeFrost() then skip it.
    if (frostRadius > 0)
        frost.emplace(frostRadius);
    addAndMakeVisible(*child);
}

void TrameloFeedbackSurface::retakeFrost() noexcept
{
    if (frost.has_value())
        frost->retake();
}

float TrameloFeedbackSurface::getPreferredHeight(float width) const
{
    // A width smaller than the padding asks the child for its height at 0, not at a negative
    // width.
    return ui::preferredHeightOf(*child, juce::jmax(0.0f, width - padding.horizontal())) + padding.vertical();
}

void TrameloFeedbackSurface::paint(juce::Graphics& g)
{
    // The frost goes first because the glass is drawn over it; both use the same corner radius.
    if (frost.has_value())
        frost->paint(g, *this, getLocalBounds(), glass.radius);
    ui::GlassPainter::paint(g, getLocalBounds().toFloat(), glass);
}

void TrameloFeedbackSurface::resized() { child->setBounds(padding.deflate(getLocalBounds())); }

} // namespace tramelo::widgets

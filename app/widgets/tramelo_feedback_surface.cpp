#include "app/widgets/tramelo_feedback_surface.h"

namespace tramelo::widgets
{

TrameloFeedbackSurface::TrameloFeedbackSurface(std::unique_ptr<juce::Component> c, ui::EdgeInsets p, float r, juce::Colour t)
    : TrameloFeedbackSurface(std::move(c), p, ui::GlassStyle { ui::GlassPreset::card, t, r })
{
}

TrameloFeedbackSurface::TrameloFeedbackSurface(std::unique_ptr<juce::Component> c, ui::EdgeInsets p, ui::GlassStyle g)
    : child(std::move(c)), padding(p), glass(g)
{
    addAndMakeVisible(*child);
}

float TrameloFeedbackSurface::getPreferredHeight(float width) const
{
    return ui::preferredHeightOf(*child, juce::jmax(0.0f, width - padding.horizontal())) + padding.vertical();
}

void TrameloFeedbackSurface::paint(juce::Graphics& g)
{
    ui::GlassPainter::paint(g, getLocalBounds().toFloat(), glass);
}

void TrameloFeedbackSurface::resized() { child->setBounds(padding.deflate(getLocalBounds())); }

} // namespace tramelo::widgets

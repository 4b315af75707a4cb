#pragma once

#include "app/ui/glass_painter.h"
#include "app/ui/preferred_height.h"
#include "app/widgets/cached_shadow.h"

#include <memory>

namespace tramelo::widgets
{

// A large glass card with a 1-pixel border that can signal state (the
// sign-in screens turn it orange or red); transparent for none.
class TrameloGlassPanel : public juce::Component, public ui::PreferredHeight
{
public:
    TrameloGlassPanel(std::unique_ptr<juce::Component> c, juce::Colour border) : child(std::move(c)), borderColour(border) { addAndMakeVisible(*child); }

    void setBorderColour(juce::Colour c)
    {
        borderColour = c;
        repaint();
    }

    float getPreferredHeight(float width) const override { return ui::preferredHeightOf(*child, width); }
    void resized() override { child->setBounds(getLocalBounds()); }
    void paint(juce::Graphics& g) override
    {
        const auto b = getLocalBounds().toFloat();
        shadow.paint(g, b, getLocalBounds());
        ui::GlassPainter::paint(g, b, { ui::GlassPreset::card, ui::KitColours::offWhiteAt(0.30f), 24.0f, borderColour, 1.0f });
    }

private:
    std::unique_ptr<juce::Component> child;
    juce::Colour borderColour;
    // Kept: the card's fields repaint inside it at every caret blink and keystroke.
    CachedShadow shadow { 24.0f, juce::Colours::black.withAlpha(0.25f), 15.0f, 8.0f };
};

} // namespace tramelo::widgets

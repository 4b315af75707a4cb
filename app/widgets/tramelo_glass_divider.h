/*
 * Draws a faint horizontal line in a component that asks for a height of 1 and lets clicks
 * through.
 */
#pragma once

#include "app/ui/glass_painter.h"
#include "app/ui/preferred_height.h"

namespace tramelo::widgets
{

// A 1-pixel horizontal rule, indented 23 on both sides.
class TrameloGlassDivider : public juce::Component, public ui::PreferredHeight
{
public:
    TrameloGlassDivider() { setInterceptsMouseClicks(false, false); }
    float getPreferredHeight(float) const override { return 1.0f; }
    void paint(juce::Graphics& g) override
    {
        g.setColour(ui::KitColours::offWhiteAt(0.15f));
        // The 46 is the indent of both sides: a width of 100 leaves a line of 54, and one below 46
        // leaves none.
        g.fillRect(juce::Rectangle<float>(23.0f, 0.0f, juce::jmax(0.0f, static_cast<float>(getWidth()) - 46.0f), 1.0f));
    }
};

} // namespace tramelo::widgets

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::widgets
{

// The plain (non-glass) shell surface look, for the surface itself and for
// any view that wants the same panel.
struct TrameloShellSurfaceDecoration
{
    juce::Colour top, middle, bottom; // the vertical gradient, stops 0, 0.38, 1
    juce::Colour border;
    float borderWidth;
    float radius;
    bool emphasized;

    static TrameloShellSurfaceDecoration make(juce::Colour tint, bool emphasized, float radius);

    // Shadows, gradient and border.
    void paint(juce::Graphics& g, juce::Rectangle<float> bounds) const;
};

// The light sheen over plain surfaces and plain round buttons: a top-to-
// bottom wash and a highlight in the top-left corner.
void paintTrameloShellChromeOverlay(juce::Graphics& g, juce::Rectangle<float> bounds, bool emphasized, float radius);

} // namespace tramelo::widgets

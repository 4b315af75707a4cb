#pragma once

#include "app/widgets/cached_shadow.h"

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

    // The gradient and the border; the shadows under them are
    // TrameloShellSurfaceShadows, kept by the painting component.
    void paint(juce::Graphics& g, juce::Rectangle<float> bounds) const;
};

// The plain surface's two shadows (a deep one below, a faint blue glow),
// blurred once per size rather than at every repaint over the surface.
class TrameloShellSurfaceShadows
{
public:
    TrameloShellSurfaceShadows(bool emphasized, float radius);

    // Under the surface's bounds, in the painting component whose local bounds are the canvas.
    void paint(juce::Graphics& g, juce::Rectangle<float> bounds, juce::Rectangle<int> canvas);

private:
    CachedShadow deep, glow;
};

// The light sheen over plain surfaces and plain round buttons: a top-to-
// bottom wash and a highlight in the top-left corner.
void paintTrameloShellChromeOverlay(juce::Graphics& g, juce::Rectangle<float> bounds, bool emphasized, float radius);

} // namespace tramelo::widgets

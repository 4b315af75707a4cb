#pragma once

#include "app/widgets/kept_canvas_picture.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::widgets
{

// A juce::DropShadow of any path, its blurred mask kept while the path and
// the canvas (the painting component's local bounds) stay. DropShadow blurs
// the repainted pixels and its reach around them at every paint, thirty
// passes each way for a 15 px shadow, so a repaint of a few pixels (a caret's
// blink, a hover, a meter above it) paid for the whole blur; this draws
// through the kept mask as DropShadow draws through its own, so the pixels
// are the same and a repaint costs what it covers.
class CachedPathShadow
{
public:
    explicit CachedPathShadow(juce::DropShadow shadow);

    void paint(juce::Graphics& g, const juce::Path& shape, juce::Rectangle<int> canvas);

private:
    juce::DropShadow shadow;
    KeptCanvasPicture<juce::Path> mask { juce::Image::SingleChannel };
};

// The kit's soft shadow around a rounded rectangle, as GlassPainter paints
// it, through a kept mask.
class CachedShadow
{
public:
    CachedShadow(float radius, juce::Colour colour, float blur, float spread = 0.0f, juce::Point<float> offset = {});

    // Paints the shadow of the box as a whole paint of the canvas would.
    void paint(juce::Graphics& g, juce::Rectangle<float> box, juce::Rectangle<int> canvas);

private:
    float radius, spread;
    juce::Point<float> offset;
    CachedPathShadow shadow;
};

} // namespace tramelo::widgets

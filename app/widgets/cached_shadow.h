#pragma once

#include "app/widgets/kept_canvas_picture.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::widgets
{

// The kit's soft shadow around a rounded rectangle (as GlassPainter paints
// it), its blur worked out once per size. A repaint of even a few pixels
// blurs them and the blur's reach around them, many times over: a surface
// under a blinking caret paid that on every blink. With the picture kept, a
// repaint costs what it covers.
class CachedShadow
{
public:
    CachedShadow(float radius, juce::Colour colour, float blur, float spread = 0.0f, juce::Point<float> offset = {});

    // Paints the shadow of the box as a whole paint of the canvas (the
    // painting component's local bounds) would.
    void paint(juce::Graphics& g, juce::Rectangle<float> box, juce::Rectangle<int> canvas);

private:
    float radius, blur, spread;
    juce::Colour colour;
    juce::Point<float> offset;
    KeptCanvasPicture<juce::Rectangle<float>> picture { juce::Image::ARGB };
};

// A juce::DropShadow of any path, its blurred mask kept while the path and
// the canvas stay. DropShadow blurs the repainted pixels and its reach
// around them at every paint, thirty passes each way for a 15 px shadow;
// this draws through the kept mask as DropShadow draws through its own, so
// the pixels are the same and a repaint costs what it covers.
class CachedPathShadow
{
public:
    explicit CachedPathShadow(juce::DropShadow shadow);

    void paint(juce::Graphics& g, const juce::Path& shape, juce::Rectangle<int> canvas);

private:
    juce::DropShadow shadow;
    KeptCanvasPicture<juce::Path> mask { juce::Image::SingleChannel };
};

} // namespace tramelo::widgets

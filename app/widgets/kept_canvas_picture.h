#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::widgets
{

// A picture of a canvas (a painting component's local bounds, or its area in
// the screen's pixels), painted again only when the canvas or what it shows
// (the key) changes.
template <typename Key>
class KeptCanvasPicture
{
public:
    explicit KeptCanvasPicture(juce::Image::PixelFormat formatToUse) : format(formatToUse) {}

    // The picture of the key, painted by paint(Graphics&) in the canvas's
    // coordinates when it is not kept yet.
    template <typename Paint>
    const juce::Image& of(const Key& key, juce::Rectangle<int> canvas, Paint&& paint)
    {
        if (picture.isNull() || key != keptKey || canvas != keptCanvas)
        {
            picture = juce::Image(format, canvas.getWidth(), canvas.getHeight(), true);
            juce::Graphics drawn(picture);
            drawn.setOrigin(-canvas.getPosition());
            paint(drawn);
            keptKey = key;
            keptCanvas = canvas;
        }
        return picture;
    }

private:
    juce::Image::PixelFormat format;
    Key keptKey {};
    juce::Rectangle<int> keptCanvas;
    juce::Image picture;
};

} // namespace tramelo::widgets

#pragma once

#include "app/widgets/asset_image.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::widgets
{

// The full-screen background of shell pages: near black, the shell image,
// a darkening wash and two soft blue glows. Ignores the pointer.
class TrameloShellBackground : public juce::Component
{
public:
    // Painted once per size and kept: everything above it repaints over it
    // (meters, the playhead, hovers), and its image, wash and glows cost a
    // full window's fills each time. It fills its whole box, so its picture
    // is copied, not blended.
    TrameloShellBackground()
    {
        setInterceptsMouseClicks(false, false);
        setOpaque(true);
        setBufferedToImage(true);
    }
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    // Decoded and fitted once per size, not per frame.
    AssetImage::Placed image;
};

} // namespace tramelo::widgets

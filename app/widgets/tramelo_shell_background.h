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
    TrameloShellBackground() { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    // Decoded and fitted once per size, not per frame.
    AssetImage::Placed image;
};

} // namespace tramelo::widgets

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::widgets
{

// Images of the application's assets. An asset that is not there yet is
// drawn as a clearly marked placeholder, never silently left out.
class AssetImage
{
public:
    // The folder holding "assets/"; the executable's folder or the working
    // folder unless set.
    static void setRoot(const juce::File& folder);
    static juce::File resolve(const juce::String& assetPath);

    // The image, decoded once and cached; invalid when missing or unreadable.
    static juce::Image load(const juce::String& assetPath);

    // The image in the area by the placement, or the placeholder.
    static void draw(juce::Graphics& g, const juce::String& assetPath, juce::Rectangle<float> area, juce::RectanglePlacement placement);
    static void drawPlaceholder(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label);

    // The decoded pixel size of a raster asset: length x pixel ratio x 2, within 1 ... 8192.
    static int rasterCacheExtent(float logicalLength, float devicePixelRatio) noexcept;
};

} // namespace tramelo::widgets

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tramelo::widgets
{

// A raster asset at a width (or its natural size), fitted inside and
// centred, decoded at a reduced size.
class TrameloShellRasterAsset : public juce::Component
{
public:
    static constexpr float brandAspectRatio = 218.0f / 137.0f;

    TrameloShellRasterAsset(juce::String assetPath, float aspectRatio, std::optional<float> width);

    // The brand mark (callers use widths 54 and 82).
    static std::unique_ptr<TrameloShellRasterAsset> brandMark(float width);

    void paint(juce::Graphics& g) override;

private:
    juce::String assetPath;
    float aspectRatio;
    std::optional<float> width;
    juce::Image decoded;
};

} // namespace tramelo::widgets

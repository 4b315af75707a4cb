#include "app/widgets/asset_image.h"

#include <cmath>

namespace tramelo::widgets
{
namespace
{
juce::File& root()
{
    static juce::File folder;
    return folder;
}
} // namespace

void AssetImage::setRoot(const juce::File& folder) { root() = folder; }

juce::File AssetImage::resolve(const juce::String& assetPath)
{
    // Asset names are ours, never from documents; still, stay inside the root.
    if (juce::File::isAbsolutePath(assetPath) || assetPath.contains(".."))
        return {};
    if (root() != juce::File())
        return root().getChildFile(assetPath);
    const auto beside = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory().getChildFile(assetPath);
    return beside.existsAsFile() ? beside : juce::File::getCurrentWorkingDirectory().getChildFile(assetPath);
}

juce::Image AssetImage::load(const juce::String& assetPath)
{
    const auto file = resolve(assetPath);
    if (! file.existsAsFile())
        return {};
    return juce::ImageCache::getFromFile(file);
}

void AssetImage::draw(juce::Graphics& g, const juce::String& assetPath, juce::Rectangle<float> area, juce::RectanglePlacement placement)
{
    const auto image = load(assetPath);
    if (! image.isValid())
        return drawPlaceholder(g, area, assetPath.fromLastOccurrenceOf("/", false, false));
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImage(image, area, placement);
}

void AssetImage::drawPlaceholder(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label)
{
    g.setColour(juce::Colours::magenta.withAlpha(0.35f));
    g.drawRect(area, 1.0f);
    // Crossed out when small; a full-screen cross would hide what lies over it.
    if (area.getWidth() < 240.0f && area.getHeight() < 240.0f)
    {
        g.drawLine({ area.getTopLeft(), area.getBottomRight() }, 1.0f);
        g.drawLine({ area.getBottomLeft(), area.getTopRight() }, 1.0f);
    }
    g.setColour(juce::Colours::magenta.withAlpha(0.8f));
    g.setFont(juce::Font(11.0f));
    g.drawText("missing asset: " + label, area.reduced(4.0f), juce::Justification::topLeft, true);
}

int AssetImage::rasterCacheExtent(float length, float ratio) noexcept
{
    const auto v = std::round(static_cast<double>(length) * ratio * 2.0);
    return static_cast<int>(juce::jlimit(1.0, 8192.0, std::isfinite(v) ? v : 8192.0));
}

} // namespace tramelo::widgets

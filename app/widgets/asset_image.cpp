#include "app/widgets/asset_image.h"

#include <cmath>

namespace tramelo::widgets
{
juce::File AssetImage::resolve(const juce::String& assetPath)
{
    // Asset names are ours, never from documents; still, stay inside the root.
    if (juce::File::isAbsolutePath(assetPath) || assetPath.contains(".."))
        return {};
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

std::unique_ptr<juce::Drawable> AssetImage::loadDrawable(const juce::String& assetPath)
{
    const auto file = resolve(assetPath);
    if (! file.existsAsFile())
        return nullptr;
    return juce::Drawable::createFromSVGFile(file);
}

AssetImage::Placed AssetImage::place(const juce::Image& source, juce::Rectangle<float> area, juce::RectanglePlacement placement, float pixelRatio)
{
    if (! source.isValid() || area.isEmpty())
        return {};
    const auto target = placement.appliedTo(source.getBounds().toFloat(), area);
    const auto w = juce::jlimit(1, 8192, juce::roundToInt(target.getWidth() * pixelRatio));
    const auto h = juce::jlimit(1, 8192, juce::roundToInt(target.getHeight() * pixelRatio));
    if (w == source.getWidth() && h == source.getHeight())
        return { source, target };
    return { source.rescaled(w, h, juce::Graphics::highResamplingQuality), target };
}

void AssetImage::draw(juce::Graphics& g, const Placed& placed, juce::Rectangle<float> area, const juce::String& assetPath)
{
    if (! placed.image.isValid())
        return drawPlaceholder(g, area, assetPath.fromLastOccurrenceOf("/", false, false));
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImage(placed.image, placed.area, juce::RectanglePlacement::stretchToFit);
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

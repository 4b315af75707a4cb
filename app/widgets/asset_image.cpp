#include "app/widgets/asset_image.h"

#include "app/core/platform_paths.h"

#include <cmath>

namespace tramelo::widgets
{
juce::String AssetImage::shippedPath(const juce::String& assetPath)
{
    if (assetPath.endsWithIgnoreCase(".webp"))
        return assetPath.dropLastCharacters(5) + ".png";
    return assetPath;
}

juce::File AssetImage::resolve(const juce::String& assetPath)
{
    // Asset names are ours, never from documents; still, stay inside the root.
    if (juce::File::isAbsolutePath(assetPath) || assetPath.contains(".."))
        return {};
    const auto shipped = shippedPath(assetPath);
    static const auto programFolder = juce::File(platform_paths::programFolder().string());
    const auto beside = programFolder.getChildFile(shipped);
    return beside.existsAsFile() ? beside : juce::File::getCurrentWorkingDirectory().getChildFile(shipped);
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

void AssetImage::draw(juce::Graphics& g, const Placed& placed)
{
    if (! placed.image.isValid())
        return;
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImage(placed.image, placed.area, juce::RectanglePlacement::stretchToFit);
}

int AssetImage::rasterCacheExtent(float length, float ratio) noexcept
{
    const auto v = std::round(static_cast<double>(length) * ratio * 2.0);
    return static_cast<int>(juce::jlimit(1.0, 8192.0, std::isfinite(v) ? v : 8192.0));
}

} // namespace tramelo::widgets

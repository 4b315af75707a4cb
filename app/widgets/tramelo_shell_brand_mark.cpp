/*
 * Loads and scales the image once, in the constructor, which also sets the component's size; paint
 * just draws the result.
 */
#include "app/widgets/tramelo_shell_brand_mark.h"

#include "app/ui/media_settings.h"
#include "app/widgets/asset_image.h"

namespace tramelo::widgets
{

TrameloShellRasterAsset::TrameloShellRasterAsset(juce::String path, float ratio, std::optional<float> w) : assetPath(std::move(path)), aspectRatio(ratio), width(w)
{
    setInterceptsMouseClicks(false, false);
    setBufferedToImage(true); // its own repaint boundary
    const auto source = AssetImage::load(assetPath);
    if (source.isValid() && width.has_value())
    {
        const auto ratioNow = ui::MediaSettings::current().devicePixelRatio;
        // Scaled for the screen's pixels, with the height taken from aspectRatio and not from the
        // file. The ratio must therefore match the picture, or it is stretched.
        decoded = source.rescaled(AssetImage::rasterCacheExtent(*width, ratioNow), AssetImage::rasterCacheExtent(*width / aspectRatio, ratioNow),
                                  juce::Graphics::highResamplingQuality);
    }
    else
        decoded = source;
    // Falls back from the given width to the image's own, then to 82 if nothing was loaded. At the
    // brand ratio a width of 82 gives 82 / 1.591 = 51.5, rounded to 52.
    const auto w0 = width.value_or(decoded.isValid() ? static_cast<float>(decoded.getWidth()) : 82.0f);
    setSize(juce::roundToInt(w0), juce::roundToInt(w0 / aspectRatio));
}

std::unique_ptr<TrameloShellRasterAsset> TrameloShellRasterAsset::brandMark(float w)
{
    return std::make_unique<TrameloShellRasterAsset>("assets/app_shell/brand_mark.png", brandAspectRatio, w);
}

void TrameloShellRasterAsset::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    if (! decoded.isValid())
        return; // every shipped asset is checked by a test
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImage(decoded, area, juce::RectanglePlacement::centred);
}

} // namespace tramelo::widgets

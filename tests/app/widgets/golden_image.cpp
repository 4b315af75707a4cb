#include "tests/app/widgets/golden_image.h"

#include "tests/support/offscreen_render.h"

namespace tramelo::testing
{
namespace
{
// Channels may differ by this much anywhere (anti-aliasing), and at most
// this share of pixels beyond it (glyph shapes).
constexpr int channelTolerance = 24;
constexpr double maxDifferentShare = 0.01;

juce::File goldenFile(const juce::String& name) { return juce::File(TRAMELO_GOLDEN_DIR).getChildFile(name + ".png"); }

bool writePng(const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}
} // namespace

juce::String compareWithGolden(const juce::Image& rendering, const juce::String& name)
{
    const auto file = goldenFile(name);
    if (juce::SystemStats::getEnvironmentVariable("TRAMELO_UPDATE_GOLDENS", {}) == "1")
        return writePng(rendering, file) ? juce::String() : "could not write " + file.getFullPathName();

    saveDebugPng(rendering, "golden-actual-" + name);
    if (! file.existsAsFile())
        return "no golden image " + file.getFullPathName() + " (run with TRAMELO_UPDATE_GOLDENS=1)";
    const auto golden = juce::ImageFileFormat::loadFrom(file).convertedToFormat(juce::Image::ARGB);
    if (golden.getBounds() != rendering.getBounds())
        return "size " + rendering.getBounds().toString() + " differs from the golden " + golden.getBounds().toString();
    const auto different = countDifferentPixels(golden, rendering, channelTolerance);
    const auto allowed = static_cast<int>(maxDifferentShare * golden.getWidth() * golden.getHeight());
    if (different > allowed)
        return juce::String(different) + " pixels differ from " + file.getFileName() + " (allowed " + juce::String(allowed) + ")";
    return {};
}

} // namespace tramelo::testing

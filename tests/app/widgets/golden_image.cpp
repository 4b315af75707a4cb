#include "tests/app/widgets/golden_image.h"

#include "tests/support/offscreen_render.h"

#include <cstdlib>

namespace tramelo::testing
{
namespace
{
// The goldens are rendered on the machine that runs the tests, with the same
// fonts and renderer, so a rendering repeats to the level. The tolerance only
// absorbs rounding; a change of a few levels over a few dozen pixels (a
// border's or a disabled state's opacity on the near-black kit) must show.
constexpr int channelTolerance = 2;
constexpr int maxDifferentPixels = 8;

juce::File goldenFile(const juce::String& name) { return juce::File(TRAMELO_GOLDEN_DIR).getChildFile(name + ".png"); }

bool writePng(const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}

int channelDifference(juce::Colour a, juce::Colour b) noexcept
{
    const auto d = [](juce::uint8 x, juce::uint8 y) { return std::abs(int(x) - int(y)); };
    return juce::jmax(juce::jmax(d(a.getAlpha(), b.getAlpha()), d(a.getRed(), b.getRed())),
                      juce::jmax(d(a.getGreen(), b.getGreen()), d(a.getBlue(), b.getBlue())));
}

// Where and how much two same-sized images differ beyond the tolerance.
struct Difference
{
    int pixels = 0;
    int largest = 0;
    juce::Rectangle<int> area;
};

Difference compare(const juce::Image& golden, const juce::Image& rendering)
{
    const juce::Image::BitmapData expected(golden, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData actual(rendering, juce::Image::BitmapData::readOnly);
    Difference result;
    for (int y = 0; y < golden.getHeight(); ++y)
        for (int x = 0; x < golden.getWidth(); ++x)
        {
            const auto d = channelDifference(expected.getPixelColour(x, y), actual.getPixelColour(x, y));
            if (d <= channelTolerance)
                continue;
            ++result.pixels;
            result.largest = juce::jmax(result.largest, d);
            const juce::Rectangle<int> pixel(x, y, 1, 1);
            result.area = result.area.isEmpty() ? pixel : result.area.getUnion(pixel);
        }
    return result;
}
} // namespace

juce::String compareWithGolden(const juce::Image& rendering, const juce::String& name)
{
    const auto file = goldenFile(name);
    if (juce::SystemStats::getEnvironmentVariable("TRAMELO_UPDATE_GOLDENS", {}) == "1")
        return writePng(rendering, file) ? juce::String() : "could not write " + file.getFullPathName();

    const auto mismatch = [&]() -> juce::String {
        if (! file.existsAsFile())
            return "no golden image " + file.getFullPathName() + " (run with TRAMELO_UPDATE_GOLDENS=1)";
        const auto golden = juce::ImageFileFormat::loadFrom(file).convertedToFormat(juce::Image::ARGB);
        if (golden.getBounds() != rendering.getBounds())
            return "size " + rendering.getBounds().toString() + " differs from the golden " + golden.getBounds().toString();
        const auto difference = compare(golden, rendering);
        if (difference.pixels > maxDifferentPixels)
            return juce::String(difference.pixels) + " pixels differ from " + file.getFileName() + " by up to "
                 + juce::String(difference.largest) + "/255 within " + difference.area.toString() + " (allowed "
                 + juce::String(maxDifferentPixels) + " beyond " + juce::String(channelTolerance) + "/255)";
        return {};
    }();
    // The rendering is kept to look at only when it differs: encoding every
    // one costs more than the comparison.
    if (mismatch.isNotEmpty())
        return mismatch + " (rendering: " + saveDebugPng(rendering, "golden-actual-" + name).getFullPathName() + ")";
    return {};
}

} // namespace tramelo::testing

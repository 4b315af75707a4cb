/*
 * Renders components to images without a window and measures the result. The pixel count and the
 * ink box both rest on one per-channel colour test, so a tolerance means the same in each. Images
 * can also be saved as PNG files in a folder fixed at build time.
 */
#include "tests/support/offscreen_render.h"

#include <cstdlib>

namespace tramelo::testing
{
namespace
{
// One channel over the tolerance is enough, alpha included; differences are not summed. With
// tolerance 2, 100 against 102 matches and 100 against 103 differs.
bool coloursDiffer(juce::Colour a, juce::Colour b, int tolerance) noexcept
{
    auto differs = [tolerance](juce::uint8 x, juce::uint8 y) { return std::abs(int(x) - int(y)) > tolerance; };
    return differs(a.getAlpha(), b.getAlpha()) || differs(a.getRed(), b.getRed())
        || differs(a.getGreen(), b.getGreen()) || differs(a.getBlue(), b.getBlue());
}
} // namespace

juce::Image renderOffscreen(juce::Component& component, int width, int height, float scale)
{
    component.setBounds(0, 0, width, height);
    // At scale 2 a 100 x 50 component gives a 200 x 100 image, so positions measured in it are
    // image pixels.
    return component.createComponentSnapshot(component.getLocalBounds(), true, scale)
        .convertedToFormat(juce::Image::ARGB);
}

int countDifferentPixels(const juce::Image& a, const juce::Image& b, int tolerance)
{
    // The larger area is the answer: 10 x 4 against 8 x 6 gives 48. Leaving here also keeps the
    // loops, bounded by the size of a, inside b.
    if (a.getBounds() != b.getBounds())
        return juce::jmax(a.getWidth() * a.getHeight(), b.getWidth() * b.getHeight());

    const juce::Image::BitmapData first(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second(b, juce::Image::BitmapData::readOnly);
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (coloursDiffer(first.getPixelColour(x, y), second.getPixelColour(x, y), tolerance))
                ++count;
    return count;
}

juce::Rectangle<int> findInkBounds(const juce::Image& image, juce::Colour background, int tolerance)
{
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    // An inside-out box: the first differing pixel sets all four edges, and right stays -1 if
    // there is none.
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (coloursDiffer(pixels.getPixelColour(x, y), background, tolerance))
            {
                left = juce::jmin(left, x);
                right = juce::jmax(right, x);
                top = juce::jmin(top, y);
                bottom = juce::jmax(bottom, y);
            }
    if (right < 0)
        return {};
    // The edges are inclusive, hence the + 1: ink in columns 3 to 5 is 3 wide.
    return { left, top, right - left + 1, bottom - top + 1 };
}

juce::File getTestOutputFolder()
{
    const juce::File folder(TRAMELO_TEST_OUTPUT_DIR);
    folder.createDirectory();
    return folder;
}

juce::File saveDebugPng(const juce::Image& image, const juce::String& name)
{
    const auto file = getTestOutputFolder().getChildFile(juce::File::createLegalFileName(name) + ".png");
    // Written beside and renamed, so a viewer never sees half a file.
    juce::TemporaryFile temporary(file);
    {
        juce::FileOutputStream out(temporary.getFile());
        juce::PNGImageFormat png;
        if (! out.openedOk() || ! png.writeImageToStream(image, out))
            return {};
    }
    // The block above has closed the stream, so its buffered bytes are written before the rename.
    // A failed rename gives an empty File.
    return temporary.overwriteTargetFileWithTemporary() ? file : juce::File();
}

} // namespace tramelo::testing

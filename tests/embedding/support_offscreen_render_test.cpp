/*
 * Tests the helpers that paint a component into an image without a window, compare images and save
 * them. Swatch supplies a picture with known edges and colours, so each expectation follows from
 * its coordinates.
 */
#include "tests/support/message_loop_fixture.h"
#include "tests/support/offscreen_render.h"

namespace
{
using namespace tramelo::testing;

// Paints a known picture: a dark ground with a red square at (10, 10, 20, 20).
class Swatch final : public juce::Component
{
public:
    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colours::black);
        g.setColour(juce::Colours::red);
        g.fillRect(10, 10, 20, 20);
    }
};

using OffscreenRender = MessageLoopTest;

TEST_F(OffscreenRender, PaintsAtTheGivenSizeAndScale)
{
    struct Case
    {
        float scale;
        juce::Rectangle<int> square;
    };
    // The component is 64 by 48 in both cases; scale 2 doubles the image and the square's position
    // and size.
    for (const auto& c : { Case { 1.0f, { 10, 10, 20, 20 } }, Case { 2.0f, { 20, 20, 40, 40 } } })
    {
        SCOPED_TRACE(c.scale);
        Swatch swatch;
        const auto image = renderOffscreen(swatch, 64, 48, c.scale);
        EXPECT_EQ(image.getBounds(), juce::Rectangle<int>(0, 0, 64, 48) * c.scale);
        EXPECT_EQ(image.getFormat(), juce::Image::ARGB);
        EXPECT_EQ(findInkBounds(image, juce::Colours::black), c.square);
        EXPECT_EQ(image.getPixelAt(c.square.getCentreX(), c.square.getCentreY()), juce::Colours::red);
    }
}

TEST_F(OffscreenRender, ComparesImagesPixelByPixel)
{
    Swatch swatch;
    const auto image = renderOffscreen(swatch, 40, 40);
    auto changed = image.createCopy();
    // This pixel differs from black by 3 per channel, so a tolerance of 3 ignores it while the
    // white one still counts.
    changed.setPixelAt(0, 0, juce::Colour(0xff030303));
    changed.setPixelAt(1, 0, juce::Colours::white);

    EXPECT_EQ(countDifferentPixels(image, image.createCopy()), 0);
    EXPECT_EQ(countDifferentPixels(image, changed), 2);
    EXPECT_EQ(countDifferentPixels(image, changed, 3), 1);
    // Images of different size count as wholly different, here by the larger area of 1640 pixels.
    EXPECT_EQ(countDifferentPixels(image, renderOffscreen(swatch, 40, 41)), 40 * 41);
    EXPECT_TRUE(findInkBounds(juce::Image(juce::Image::ARGB, 8, 8, true), juce::Colours::transparentBlack).isEmpty());
}

TEST_F(OffscreenRender, SavesAReadablePngInTheBuildFolder)
{
    Swatch swatch;
    const auto image = renderOffscreen(swatch, 40, 40);
    const auto file = saveDebugPng(image, "offscreen_render_swatch");
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_TRUE(file.isAChildOf(getTestOutputFolder()));
    // The loaded file is converted first, since a PNG reader may choose another pixel format.
    EXPECT_EQ(countDifferentPixels(juce::ImageFileFormat::loadFrom(file).convertedToFormat(juce::Image::ARGB), image), 0);
}
} // namespace

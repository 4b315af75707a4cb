/*
 * Checks the layout arithmetic of AppResponsiveBody and how AssetImage resolves, loads, caches and
 * scales assets. The layout, cache-extent and placement tests compare results with worked numbers.
 * The loading tests write small files into the working directory, where their bare names are
 * found, and delete them again.
 */
#include "app/widgets/app_responsive_body.h"

#include "app/ui/preferred_height.h"
#include "app/widgets/asset_image.h"
#include "tests/support/message_loop_fixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

// 300 high at any width; with 10 of padding above and below the body wants 320, the height the
// tests expect.
class FixedHeight : public juce::Component, public ui::PreferredHeight
{
public:
    float getPreferredHeight(float) const override { return 300.0f; }
};

TEST(AppResponsiveBodyTest, AtMostMaxWidthCentredAtTheTop)
{
    AppResponsiveBody body(std::make_unique<FixedHeight>(), 920.0f, ui::EdgeInsets::all(10), false);
    // (1600 - 920) / 2 = 340 on the left. At 700 the maximum of 920 does not apply, so the body
    // takes the full width from x = 0.
    EXPECT_EQ(body.placeIn({ 0, 0, 1600, 900 }, 900.0f), juce::Rectangle<float>(340, 0, 920, 320));
    EXPECT_EQ(body.placeIn({ 0, 0, 700, 900 }, 900.0f), juce::Rectangle<float>(0, 0, 700, 320));
}

TEST(AppResponsiveBodyTest, FillHeightOnlyWhenTheHeightIsBounded)
{
    AppResponsiveBody body(std::make_unique<FixedHeight>(), 920.0f, ui::EdgeInsets::all(10), true);
    EXPECT_EQ(body.placeIn({ 0, 0, 700, 900 }, 900.0f).getHeight(), 900.0f);
    // No height and an infinite one both count as unbounded, and the body falls back to 300 + 20.
    EXPECT_EQ(body.placeIn({ 0, 0, 700, 900 }, std::nullopt).getHeight(), 320.0f);
    EXPECT_EQ(body.placeIn({ 0, 0, 700, 900 }, std::numeric_limits<float>::infinity()).getHeight(), 320.0f);

    body.setBounds(0, 0, 1600, 900);
    // The body is 920 wide from x = 340; its padding of 10 gives the child x = 350, width 900 and
    // height 880.
    EXPECT_EQ(body.getChild().getBounds(), juce::Rectangle<int>(350, 10, 900, 880));
}

TEST(RasterCacheExtentTest, TwiceThePixelSizeWithin1And8192)
{
    // 100 * 1.5 * 2 = 300; 5000 * 2 = 10000 is cut to 8192; 0 is raised to 1. Infinity has to be
    // clamped before it becomes an int, as that conversion is undefined.
    EXPECT_EQ(AssetImage::rasterCacheExtent(100.0f, 1.5f), 300);
    EXPECT_EQ(AssetImage::rasterCacheExtent(5000.0f, 1.0f), 8192);
    EXPECT_EQ(AssetImage::rasterCacheExtent(0.0f, 1.0f), 1);
    EXPECT_EQ(AssetImage::rasterCacheExtent(std::numeric_limits<float>::infinity(), 1.0f), 8192);
}

TEST(AssetImageTest, AssetPathsStayInsideTheAssetRoot)
{
    EXPECT_EQ(AssetImage::resolve("/etc/passwd"), juce::File());
    EXPECT_EQ(AssetImage::resolve("assets/../../secret.png"), juce::File());
    EXPECT_NE(AssetImage::resolve("assets/app_shell/brand_mark.png"), juce::File());
}

TEST(AssetImageTest, DrawablesLoadOnlyFromInsideTheAssetRoot)
{
    const juce::String svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20"><rect width="20" height="20" fill="#fff"/></svg>)";
    const auto inside = juce::File::getCurrentWorkingDirectory().getChildFile("tramelo_asset_image_test.svg");
    ASSERT_TRUE(inside.replaceWithText(svg));
    // Lies in the system's temporary folder and deletes itself; inside has to be deleted by hand.
    const juce::TemporaryFile outside(".svg");
    ASSERT_TRUE(outside.getFile().replaceWithText(svg));

    EXPECT_NE(AssetImage::loadDrawable(inside.getFileName()), nullptr);
    EXPECT_EQ(AssetImage::loadDrawable(outside.getFile().getFullPathName()), nullptr);
    // inside has just loaded by its bare name, so here it is the step through ".." that is
    // refused.
    EXPECT_EQ(AssetImage::loadDrawable("assets/../" + inside.getFileName()), nullptr);
    EXPECT_EQ(AssetImage::loadDrawable("assets/no_such_icon.svg"), nullptr);
    inside.deleteFile();
}

// Decoded pictures bring up JUCE's image cache and its timer, which go with
// a message-loop test.
class AssetImageReadTest : public tramelo::testing::MessageLoopTest
{
};

// Views draw some assets in every paint (a tile's selection mark, the welcome
// tour's moving pictures): only the first use of an asset reads its file.
TEST_F(AssetImageReadTest, AnAssetIsReadFromItsFileOnce)
{
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto vector = folder.getChildFile("tramelo_asset_image_once_test.svg");
    ASSERT_TRUE(vector.replaceWithText(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10"><rect width="20" height="10" fill="#fff"/></svg>)"));
    const auto raster = folder.getChildFile("tramelo_asset_image_once_test.png");
    {
        juce::Image picture(juce::Image::ARGB, 6, 4, true);
        picture.setPixelAt(1, 1, juce::Colours::white);
        // FileOutputStream appends to an existing file, hence the delete. The block ends before
        // the load so that the stream is flushed and closed.
        raster.deleteFile();
        juce::FileOutputStream out(raster);
        ASSERT_TRUE(out.openedOk() && juce::PNGImageFormat().writeImageToStream(picture, out));
    }
    const auto firstDrawable = AssetImage::loadDrawable(vector.getFileName());
    const auto firstImage = AssetImage::load(raster.getFileName());
    ASSERT_NE(firstDrawable, nullptr);
    ASSERT_TRUE(firstImage.isValid());
    // With both files gone, a second load can succeed only from memory.
    vector.deleteFile();
    raster.deleteFile();

    const auto drawable = AssetImage::loadDrawable(vector.getFileName());
    ASSERT_NE(drawable, nullptr) << "the second use read the file again";
    EXPECT_NE(drawable.get(), firstDrawable.get()) << "each caller owns its drawable";
    EXPECT_EQ(drawable->getDrawableBounds(), firstDrawable->getDrawableBounds());
    const auto image = AssetImage::load(raster.getFileName());
    ASSERT_TRUE(image.isValid()) << "the second use looked for the file again";
    EXPECT_EQ(image.getBounds(), firstImage.getBounds());
}

TEST(AssetImageTest, PlacedOnceAtThePlacementsAreaAndPixelRatio)
{
    const juce::Image source(juce::Image::ARGB, 200, 100, true);
    // Scales the picture until it covers the area, centred across and held at the top, so the
    // overflow falls at the sides or below.
    const auto fillTop = juce::RectanglePlacement::xMid | juce::RectanglePlacement::yTop | juce::RectanglePlacement::fillDestination;
    struct Case
    {
        juce::Rectangle<float> area;
        juce::RectanglePlacement placement;
        float ratio;
        juce::Rectangle<float> placedArea;
        int pixelWidth, pixelHeight;
    };
    // In the first case the scale is max(100 / 200, 100 / 100) = 1, so 200 x 100 sits at x = (100
    // - 200) / 2 = -50. A ratio of 2 doubles the pixels, not the area. 400 x 50 needs a scale of
    // 2. The last may only shrink, so it keeps 200 x 100, centred at (100, 150).
    const Case cases[] = {
        { { 0, 0, 100, 100 }, fillTop, 1.0f, { -50, 0, 200, 100 }, 200, 100 },
        { { 0, 0, 100, 100 }, fillTop, 2.0f, { -50, 0, 200, 100 }, 400, 200 },
        { { 0, 0, 400, 50 }, fillTop, 1.0f, { 0, 0, 400, 200 }, 400, 200 },
        { { 0, 0, 400, 400 }, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f, { 100, 150, 200, 100 }, 200, 100 },
    };
    for (const auto& c : cases)
    {
        const auto placed = AssetImage::place(source, c.area, c.placement, c.ratio);
        EXPECT_EQ(placed.area, c.placedArea) << c.area.toString();
        EXPECT_EQ(placed.image.getWidth(), c.pixelWidth) << c.area.toString();
        EXPECT_EQ(placed.image.getHeight(), c.pixelHeight) << c.area.toString();
    }
    EXPECT_FALSE(AssetImage::place({}, { 0, 0, 100, 100 }, fillTop, 1.0f).image.isValid());
    EXPECT_FALSE(AssetImage::place(source, {}, fillTop, 1.0f).image.isValid());
}

} // namespace

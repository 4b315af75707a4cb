#include "app/widgets/app_responsive_body.h"

#include "app/ui/preferred_height.h"
#include "app/widgets/asset_image.h"

#include <gtest/gtest.h>

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

class FixedHeight : public juce::Component, public ui::PreferredHeight
{
public:
    float getPreferredHeight(float) const override { return 300.0f; }
};

TEST(AppResponsiveBodyTest, AtMostMaxWidthCentredAtTheTop)
{
    AppResponsiveBody body(std::make_unique<FixedHeight>(), 920.0f, ui::EdgeInsets::all(10), false);
    EXPECT_EQ(body.placeIn({ 0, 0, 1600, 900 }, 900.0f), juce::Rectangle<float>(340, 0, 920, 320));
    EXPECT_EQ(body.placeIn({ 0, 0, 700, 900 }, 900.0f), juce::Rectangle<float>(0, 0, 700, 320));
}

TEST(AppResponsiveBodyTest, FillHeightOnlyWhenTheHeightIsBounded)
{
    AppResponsiveBody body(std::make_unique<FixedHeight>(), 920.0f, ui::EdgeInsets::all(10), true);
    EXPECT_EQ(body.placeIn({ 0, 0, 700, 900 }, 900.0f).getHeight(), 900.0f);
    EXPECT_EQ(body.placeIn({ 0, 0, 700, 900 }, std::nullopt).getHeight(), 320.0f);
    EXPECT_EQ(body.placeIn({ 0, 0, 700, 900 }, std::numeric_limits<float>::infinity()).getHeight(), 320.0f);

    body.setBounds(0, 0, 1600, 900);
    EXPECT_EQ(body.getChild().getBounds(), juce::Rectangle<int>(350, 10, 900, 880));
}

TEST(RasterCacheExtentTest, TwiceThePixelSizeWithin1And8192)
{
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

} // namespace

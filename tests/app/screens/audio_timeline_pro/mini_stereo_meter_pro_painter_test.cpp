/*
 * Checks the narrow upright stereo meter by drawing it off screen and sampling pixels in the
 * lanes, the gap and the box behind them. renderMiniMeter fixes the size that the lane constants
 * refer to, and isScaleColourInBox separates meter colours from the background. Repaint decisions
 * are tested without drawing, and goldens cover the whole picture.
 */
#include "app/screens/audio_timeline_pro/mini_stereo_meter_pro_painter.h"
#include "tests/app/screens/audio_timeline_pro/meter_painter_rendering.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tramelo
{
namespace
{

// 12 wide as everywhere it is used: left lane 0 to 5.75, right 6.25 to 12.
constexpr int miniMeterWidth = 12;
constexpr int miniMeterHeight = 60;
constexpr float miniLeftLaneX = 3.0f;
constexpr float miniRightLaneX = 9.0f;

// The box is blue-grey; every scale colour but red has more green than blue.
bool isScaleColourInBox(juce::Colour c)
{
    // The second condition is for red, whose green need not exceed its blue.
    return c.getGreen() > c.getBlue() + 20 || c.getRed() > c.getBlue() + 60;
}

juce::Image renderMiniMeter(std::shared_ptr<const MeterFrame> frame)
{
    return testing::renderMeterPainter(MiniStereoMeterProPainter(std::move(frame)), miniMeterWidth, miniMeterHeight);
}

TEST(MiniStereoMeterProPainter, ASilentFrameDrawsOnlyTheBoxAndTheScaleLines)
{
    const auto silent = renderMiniMeter(std::make_shared<const MeterFrame>());
    for (int y = 0; y < silent.getHeight(); ++y)
        for (int x = 0; x < silent.getWidth(); ++x)
            ASSERT_FALSE(isScaleColourInBox(silent.getPixelAt(x, y))) << "at " << x << ", " << y;
    EXPECT_EQ(testing::countDifferentPixels(silent, renderMiniMeter(nullptr)), 0) << "no frame reads as silence";
    // The -15 dBFS line halfway up is brighter than the box beside it.
    const auto line = testing::meterPixel(silent, miniLeftLaneX, 30.0f);
    // Half of a 30 dB scale is -15 dBFS, at y 30 of 60; y 33 is clear of that line.
    const auto box = testing::meterPixel(silent, miniLeftLaneX, 33.0f);
    EXPECT_GT(line.getBrightness(), box.getBrightness());
    EXPECT_GT(box.getAlpha(), 240);
}

TEST(MiniStereoMeterProPainter, EachChannelRisesInItsLane)
{
    // Left RMS -6 dBFS (80 % of the miniMeterHeight: from y 12 down) under a -3 dBFS
    // peak (90 %: y 6); the right channel silent.
    const auto image = renderMiniMeter(testing::meterFrame(testing::amplitudeOfDbfs(-3), 0, testing::amplitudeOfDbfs(-6), 0));
    // Levels rise from the bottom while y counts from the top: 60 * (1 - 0.8) = 12 and 60 * (1 -
    // 0.9) = 6. The samples at 13, 9 and 4 fall in the bar, between bar and peak, and above the
    // peak.
    const auto green = testing::meterPixel(image, miniLeftLaneX, 58.0f);
    EXPECT_GT(green.getGreen(), green.getRed() + 60) << "green at the bottom";
    const auto bar = testing::meterPixel(image, miniLeftLaneX, 13.0f);
    EXPECT_TRUE(isScaleColourInBox(bar));
    const auto stretch = testing::meterPixel(image, miniLeftLaneX, 9.0f);
    EXPECT_TRUE(isScaleColourInBox(stretch)) << "the stretch up to the peak";
    const auto empty = testing::meterPixel(image, miniLeftLaneX, 4.0f);
    // The box is nearly opaque, so alpha can't rank these pixels; the summed channel differences
    // from the bare lane do.
    const auto distance = [&empty](juce::Colour c) {
        return std::abs(c.getRed() - empty.getRed()) + std::abs(c.getGreen() - empty.getGreen())
             + std::abs(c.getBlue() - empty.getBlue());
    };
    EXPECT_GT(distance(bar), distance(stretch) + 60) << "the stretch is fainter than the bar";
    EXPECT_GT(distance(stretch), 60);
    const auto tick = testing::meterPixel(image, miniLeftLaneX, 6.0f);
    EXPECT_GT(tick.getRed(), 200) << "the peak tick";
    EXPECT_FALSE(isScaleColourInBox(empty));
    EXPECT_FALSE(isScaleColourInBox(testing::meterPixel(image, miniRightLaneX, 40.0f)));
    EXPECT_FALSE(isScaleColourInBox(testing::meterPixel(image, 6.0f, 40.0f))) << "the gap between the lanes";

    const auto full = renderMiniMeter(testing::meterFrame(1, 1, 0, 0));
    // With the peak at 1 the tick belongs at y 0, the image's edge; 0.1 * 4 truncates to 0, the
    // topmost pixel row.
    const auto top = testing::meterPixel(full, miniRightLaneX, 0.1f);
    EXPECT_GT(top.getRed(), 200) << "a full-scale tick stays inside, at the top";
    EXPECT_LT(top.getGreen(), 130);
}

TEST(MiniStereoMeterProPainter, RepaintsOnlyForAnotherFrameObject)
{
    const auto frame = testing::meterFrame(0.5, 0.5, 0.2, 0.2);
    const MiniStereoMeterProPainter painted(frame);
    EXPECT_FALSE(MiniStereoMeterProPainter(frame).shouldRepaint(painted));
    // Equal levels in a new object still repaint, because the frame's identity is compared and not
    // its values.
    EXPECT_TRUE(MiniStereoMeterProPainter(testing::meterFrame(0.5, 0.5, 0.2, 0.2)).shouldRepaint(painted));
}

TEST(MiniStereoMeterProPainter, Goldens)
{
    for (const auto& [name, frame] : testing::meterGoldenFrames())
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(testing::compareWithGolden(renderMiniMeter(frame), juce::String("timeline/mini_stereo_meter_") + name), "");
    }
}

} // namespace
} // namespace tramelo

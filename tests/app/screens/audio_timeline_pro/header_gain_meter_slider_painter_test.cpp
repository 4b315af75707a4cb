/*
 * Checks the header's gain slider, which shows a gain fill and a stereo level meter on one track,
 * mostly by drawing it off screen and sampling single pixels. renderGainTrack draws at a fixed
 * size, the lane constants say where to sample, and the two colour predicates tell fill, meter and
 * bare track apart. Repaint decisions are tested without drawing, and the last test compares whole
 * images with goldens.
 */
#include "app/screens/audio_timeline_pro/header_gain_meter_slider_painter.h"
#include "tests/app/screens/audio_timeline_pro/meter_painter_rendering.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tramelo
{
namespace
{

// 90 wide so that the unity tick falls on x 60; 8 high so that the track runs
// from y 2 to 6: top lane 2 to 3.5, the gap 3.5 to 4.5, bottom lane 4.5 to 6.
constexpr int gainTrackWidth = 90;
constexpr int gainTrackHeight = 8;
constexpr float gainTopLaneY = 2.75f;
constexpr float gainGapY = 4.0f;
constexpr float gainBottomLaneY = 5.25f;

bool isGainFillBlue(juce::Colour c)
{
    return c.getBlue() > 200 && c.getRed() < 60;
}

// Neither the grey track nor white: a colour of the meter scale.
bool isScaleColourOnTrack(juce::Colour c)
{
    return std::abs(c.getRed() - c.getGreen()) > 30 || std::abs(c.getGreen() - c.getBlue()) > 30;
}

juce::Image renderGainTrack(std::shared_ptr<const MeterFrame> frame, double gainFraction)
{
    return testing::renderMeterPainter(HeaderGainMeterSliderPainter(std::move(frame), gainFraction), gainTrackWidth,
                                       gainTrackHeight);
}

TEST(HeaderGainMeterSliderPainter, TheGainFillsTheTrackLinearly)
{
    struct Case
    {
        double fraction;
        float blueUpTo;   // the fill's end in logical pixels
    };
    // Fractions outside 0 to 1 are clamped and NaN counts as 0, while 2 / 3 of 90 ends the fill at
    // x 60.
    const Case cases[] = { { 2.0 / 3.0, 60 }, { 1.0, 90 }, { 0.5, 45 }, { 0.0, 0 }, { 1.5, 90 }, { -1.0, 0 }, { std::nan(""), 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fraction);
        const auto image = renderGainTrack(nullptr, c.fraction);
        // The samples sit 0.75 px either side of the fill's end. An empty fill has no inside to
        // sample, and past a full one, at 90.75, the image has ended.
        if (c.blueUpTo > 1)
            EXPECT_TRUE(isGainFillBlue(testing::meterPixel(image, c.blueUpTo - 0.75f, gainGapY)));
        if (c.blueUpTo < gainTrackWidth - 1)
            EXPECT_FALSE(isGainFillBlue(testing::meterPixel(image, c.blueUpTo + 0.75f, gainGapY)));
        EXPECT_FALSE(isGainFillBlue(testing::meterPixel(image, 30, 0.5f))) << "nothing outside the track";
    }
}

TEST(HeaderGainMeterSliderPainter, ASilentFrameDrawsNoBarsAndNoTicks)
{
    // The gain is 0 because the blue fill would itself pass for a scale colour.
    const auto silent = renderGainTrack(std::make_shared<const MeterFrame>(), 0.0);
    for (int y = 0; y < silent.getHeight(); ++y)
        for (int x = 0; x < silent.getWidth(); ++x)
            ASSERT_FALSE(isScaleColourOnTrack(silent.getPixelAt(x, y))) << "at " << x << ", " << y;
    EXPECT_EQ(testing::countDifferentPixels(silent, renderGainTrack(nullptr, 0.0)), 0) << "no frame reads as silence";
    EXPECT_NE(testing::meterPixel(silent, 80, gainTopLaneY), juce::Colour()) << "the track is drawn";
}

TEST(HeaderGainMeterSliderPainter, EachChannelFillsItsLaneUpToItsLevel)
{
    // Left RMS -6 dBFS (80 % of the lane, 72 px) under a -3 dBFS peak (90 %,
    // 81 px); the right channel silent.
    const auto image = renderGainTrack(testing::meterFrame(testing::amplitudeOfDbfs(-3), 0, testing::amplitudeOfDbfs(-6), 0), 0.0);
    // The percentages fit a linear 30 dB scale: (30 - 6) / 30 = 0.8 and (30 - 3) / 30 = 0.9. So x
    // 71 is still inside the bar, 76 lies between bar and tick, and 83 is past the peak.
    const auto green = testing::meterPixel(image, 5, gainTopLaneY);
    EXPECT_GT(green.getGreen(), green.getRed() + 60) << "the scale's colours stay at their levels";
    const auto orange = testing::meterPixel(image, 70, gainTopLaneY);
    EXPECT_GT(orange.getRed(), orange.getBlue() + 60);
    const auto bar = testing::meterPixel(image, 71, gainTopLaneY);
    const auto stretch = testing::meterPixel(image, 76, gainTopLaneY);
    EXPECT_TRUE(isScaleColourOnTrack(stretch)) << "the stretch up to the peak";
    const auto empty = testing::meterPixel(image, 83, gainTopLaneY);
    // Bar, stretch and bare track differ in opacity here, so alpha alone puts them in order.
    EXPECT_GT(bar.getAlpha(), stretch.getAlpha() + 40) << "the stretch is fainter than the bar";
    EXPECT_GT(stretch.getAlpha(), empty.getAlpha() + 40);
    const auto tick = testing::meterPixel(image, 81, gainTopLaneY);
    EXPECT_GT(tick.getRed(), tick.getBlue() + 60) << "the peak tick";
    EXPECT_FALSE(isScaleColourOnTrack(empty));
    EXPECT_FALSE(isScaleColourOnTrack(testing::meterPixel(image, 30, gainBottomLaneY)));
    EXPECT_FALSE(isScaleColourOnTrack(testing::meterPixel(image, 30, gainGapY)));
}

TEST(HeaderGainMeterSliderPainter, RepaintsForAnotherFrameObjectOrGain)
{
    // Frames are told apart by object, not by content, so a caller that wants no repaint must pass
    // the same pointer on.
    const auto frame = testing::meterFrame(0.5, 0.5, 0.2, 0.2);
    const HeaderGainMeterSliderPainter painted(frame, 0.5);
    struct Case
    {
        const char* name;
        HeaderGainMeterSliderPainter next;
        bool repaint;
    };
    const Case cases[] = {
        { "the same frame and gain", { frame, 0.5 }, false },
        { "an equal frame in another object", { testing::meterFrame(0.5, 0.5, 0.2, 0.2), 0.5 }, true },
        { "another gain", { frame, 0.6 }, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.next.shouldRepaint(painted), c.repaint) << c.name;
    // NaN equals nothing, itself included, so comparing a raw NaN would ask for a repaint each
    // time; it has to become 0 before the comparison.
    EXPECT_FALSE(HeaderGainMeterSliderPainter(frame, std::nan("")).shouldRepaint({ frame, 0.0 }))
        << "a gain that is not a number is 0";
}

TEST(HeaderGainMeterSliderPainter, Goldens)
{
    for (const auto& [name, frame] : testing::meterGoldenFrames())
    {
        SCOPED_TRACE(name);
        // At 120 wide the 2 / 3 gain ends at x 80, and the fourfold scale makes the image 480 by
        // 32 pixels.
        const auto image = testing::renderMeterPainter(HeaderGainMeterSliderPainter(frame, 2.0 / 3.0), 120, 8);
        EXPECT_EQ(testing::compareWithGolden(image, juce::String("timeline/header_gain_meter_") + name), "");
    }
}

} // namespace
} // namespace tramelo

// The two EQ response cards: what they draw where, when a new painter
// repaints, and goldens of both cards. Regenerate the goldens with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='EqPageSnapshot*'
#include "app/widgets/effects_panel/eq_previews.h"

#include "app/widgets/effects_panel/eq_response_math.h"
#include "tests/app/widgets/effects_panel/eq_test_support.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{
using namespace widgets;

// Every call makes a new list, so two calls with the same numbers give series that are equal in
// content but not the same object. The repaint test uses exactly that difference.
EqSeries series(std::vector<double> v)
{
    return std::make_shared<const std::vector<double>>(std::move(v));
}

using testing::mixSpectrum;

// A painter with one clear feature, 12 dB at 1000 Hz in band 2. A null spectrum gives the same
// card with the curve alone.
EqPreviewFullPainter boostAt1k(EqSeries spectrum)
{
    EqPreviewFullPainter p;
    p.hpfHz = 40.0;
    p.lpfHz = 16000.0;
    p.bandGainsDb = series({ 0, 12, 0, 0 });
    p.bandFreqsHz = series({ 60, 1000, 2000, 8000 });
    p.bandQs = series({ 1, 1, 1, 1 });
    p.spectrumDb = std::move(spectrum);
    p.sampleRate = 48000.0;
    return p;
}

// The image is at least one pixel each way, but the painter is given the size as asked. It starts
// out transparent, so whatever is not transparent afterwards was drawn by the painter.
juce::Image paintInto(const EqPreviewFullPainter& p, int w, int h)
{
    juce::Image image(juce::Image::ARGB, std::max(w, 1), std::max(h, 1), true);
    juce::Graphics g(image);
    p.paint(g, { 0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h) });
    return image;
}

// Looks one pixel above and below the expected place, which allows for rounding and soft edges.
// The limits ask for a nearly opaque pixel strong in red and green and weaker in blue.
bool amberNear(const juce::Image& image, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy)
    {
        const auto c = image.getPixelAt(x, y + dy);
        if (c.getAlpha() > 200 && c.getRed() > 200 && c.getGreen() > 150 && c.getBlue() < 160)
            return true;
    }
    return false;
}

class EqPreviewsTest : public testing::KitTest
{
};

TEST_F(EqPreviewsTest, ATinyCanvasDrawsNothing)
{
    // This painter has both a boost and a spectrum to draw, so an empty image can only come from
    // the size.
    const auto p = boostAt1k(mixSpectrum());
    for (const auto& [w, h] : { std::pair { 1, 120 }, { 400, 1 }, { 1, 1 } })
    {
        const auto image = paintInto(p, w, h);
        EXPECT_TRUE(testing::findInkBounds(image, juce::Colours::transparentBlack).isEmpty()) << w << " x " << h;
    }
}

TEST_F(EqPreviewsTest, TheResponseLineLiesWhereItsDbSay)
{
    EqPreviewFullPainter flat;
    flat.hpfHz = 20.0;
    flat.lpfHz = 20000.0;
    flat.bandGainsDb = series({ 0, 0, 0, 0 });
    flat.bandFreqsHz = series({ 60, 400, 2000, 8000 });
    const auto image = paintInto(flat, 400, 100);
    // With every gain at 0 and both filters at the ends of the range, the line must lie at half of
    // the 100 px height, near the edges too.
    for (const int x : { 10, 150, 390 })
        EXPECT_TRUE(amberNear(image, x, 50)) << "flat at mid-height, x " << x;

    auto loud = flat;
    // Forty dB is far beyond the card's range. The line must stop at y 10 of 100 instead of
    // leaving the card.
    loud.bandGainsDb = series({ 0, 40, 0, 0 });
    loud.bandFreqsHz = series({ 60, 1000, 2000, 8000 });
    loud.bandQs = series({ 1, 20, 1, 1 });
    const auto clipped = paintInto(loud, 400, 100);
    EXPECT_TRUE(amberNear(clipped, juce::roundToInt(eq::xForHz(1000, 400)), 10)) << "beyond +24 dB: 10 % from the top";
}

TEST_F(EqPreviewsTest, ASpectrumNeedsMoreThanTwoEntries)
{
    auto none = boostAt1k(nullptr);
    const auto bare = paintInto(none, 300, 100);
    auto two = boostAt1k(series({ -20, -20 }));
    // Two entries must give the very picture of no spectrum at all, to the pixel; a third entry
    // makes it appear.
    EXPECT_EQ(testing::countDifferentPixels(bare, paintInto(two, 300, 100)), 0);
    auto three = boostAt1k(series({ -20, -20, -20 }));
    EXPECT_GT(testing::countDifferentPixels(bare, paintInto(three, 300, 100)), 100);
}

TEST(EqPreviewRepaint, ListsCompareByIdentityAndNaNAlwaysDiffers)
{
    const auto spectrum = mixSpectrum();
    const auto a = boostAt1k(spectrum);
    // The copy shares the lists of a, so nothing differs and no repaint is due.
    auto same = a;
    EXPECT_FALSE(same.shouldRepaint(a));
    auto copied = a;
    // Lists are compared by pointer, not read through. Whoever feeds the painter must therefore
    // make a new list for new levels and keep the old one when nothing has changed.
    copied.spectrumDb = series(*spectrum);
    EXPECT_TRUE(copied.shouldRepaint(a)) << "another list with the same contents";
    auto wave = a;
    wave.waveform = series({ 0.0 });
    EXPECT_TRUE(wave.shouldRepaint(a));
    // NaN is not equal to itself, so the painter differs even when compared with itself.
    auto nan = a;
    nan.sampleRate = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(nan.shouldRepaint(nan));

    Eq3PreviewPainter three;
    three.spectrumDb = spectrum;
    auto next = three;
    EXPECT_FALSE(next.shouldRepaint(three));
    next.midGainDb = 1.0;
    EXPECT_TRUE(next.shouldRepaint(three));
}

class EqPageSnapshot : public testing::KitTest
{
protected:
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF0B1622)); }
    };

    // Draws the card with a 12 px margin on each side, so 424 by 144 gives a card of 400 by 120.
    void check(juce::Component& content, int width, int height, const juce::String& name)
    {
        Backdrop backdrop;
        backdrop.addAndMakeVisible(content);
        content.setBounds(12, 12, width - 24, height - 24);
        const auto image = testing::renderOffscreen(backdrop, width, height);
        const auto problem = testing::compareWithGolden(image, "effect_parameters/" + name);
        EXPECT_TRUE(problem.isEmpty()) << problem;
    }
};

TEST_F(EqPageSnapshot, TheParametricCardWithABoostOverARecordedSpectrum)
{
    EqPreviewFull card(boostAt1k(mixSpectrum()));
    check(card, 424, 144, "eq_parametric_card");
}

TEST_F(EqPageSnapshot, TheThreeBandCard)
{
    // Goes through the inputs and the function that turns them into a painter, so the golden
    // covers that step as well as the drawing.
    Eq3PreviewInputs in;
    in.gainsDb = { 4.0, -3.0, 6.0 };
    in.freqsHz = { 140.0, 1200.0, 8000.0 };
    in.spectrumDb = mixSpectrum();
    in.sampleRate = 48000.0;
    Eq3Preview card(eq3PreviewPainter(in));
    check(card, 424, 144, "eq_3band_card");
}

} // namespace
} // namespace tramelo

// The dynamics pages' gain-reduction meter. Regenerate its golden with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='GainReductionMeterTest.Looks*'
#include "app/widgets/effects_panel/gain_reduction_meter.h"

#include "tests/support/scoped_kit_language.h"

#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tramelo::widgets
{
namespace
{
using Meter = GainReductionSliderMeterHorizontal;

// The fake clock makes the falling peak depend only on advance(), not on how long a test takes to
// run.
class GainReductionMeterTest : public testing::KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        useFakeClock();
    }

    // A meter on the page, then the page's rebuild with the same reading.
    std::unique_ptr<Meter> shown(double reductionDb, const juce::String& label = "Gain Reduction")
    {
        auto meter = std::make_unique<Meter>(Meter::Fields { .reductionDb = reductionDb, .label = label });
        meter->setSize(220, static_cast<int>(meter->getPreferredHeight(220)));
        // A new meter holds 0 whatever reading it was built with, so without this update it would
        // stay empty.
        meter->update({ .reductionDb = reductionDb, .label = label });
        return meter;
    }

    // Pixels along the bar's middle row that are not the empty track (the fill, and the thumb's 3 px beyond it).
    static int filledPixels(Meter& meter)
    {
        const auto image = testing::renderOffscreen(meter, meter.getWidth(), meter.getHeight());
        const int y = static_cast<int>(meter.barBounds().getCentreY());
        // The colour of the empty track is taken 12 pixels from the right end. The count therefore
        // only makes sense while the fill stops short of there, as it does at the half and zero
        // readings used below.
        const auto track = image.getPixelAt(meter.getWidth() - 12, y);
        int filled = 0;
        for (int x = 3; x < meter.getWidth() - 3; ++x)
        {
            const auto c = image.getPixelAt(x, y);
            // The largest difference in one colour channel decides. The threshold of 40 passes
            // over slight shading of the track.
            if (std::max({ std::abs(c.getRed() - track.getRed()), std::abs(c.getGreen() - track.getGreen()), std::abs(c.getBlue() - track.getBlue()) }) > 40)
                ++filled;
        }
        return filled;
    }
};

TEST_F(GainReductionMeterTest, TheNumberShowsTheReductionAndTheBarItsShareOf24dB)
{
    struct Case
    {
        double reductionDb;
        const char* text;
        double fraction;
    };
    // The bar is full at 24 dB, so 12 gives 0.5 and 30 is held to 1.0. The number goes on to 120
    // before it is held, so text and bar have separate limits. Negative readings and NaN count as
    // 0.
    const Case cases[] = {
        { 12.0, "-12.0 dB", 0.5 },
        { 12.34, "-12.3 dB", 12.34 / 24.0 },
        { 30.0, "-30.0 dB", 1.0 },
        { 130.0, "-120.0 dB", 1.0 },
        { -3.0, "-0.0 dB", 0.0 },
        { 0.0, "-0.0 dB", 0.0 },
        { std::numeric_limits<double>::quiet_NaN(), "-0.0 dB", 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto meter = shown(c.reductionDb);
        EXPECT_EQ(Meter::reductionText(c.reductionDb), c.text);
        EXPECT_DOUBLE_EQ(meter->heldValue(), c.fraction);
        // No animation is enabled here, so the drawn fraction has already reached the held one.
        EXPECT_DOUBLE_EQ(meter->shownFraction(), c.fraction);
    }
    // Half of the 214 pixels between the track's ends.
    auto half = shown(12.0);
    // 220 pixels less 3 at either end leave 214. Half is 107, and the thumb reaches 3 further.
    EXPECT_NEAR(filledPixels(*half), 107 + 3, 2);
    EXPECT_LE(filledPixels(*shown(-3.0)), 3) << "the thumb alone";
}

TEST_F(GainReductionMeterTest, TheHeldPeakFallsBack1Point4FullScalesASecondAndNeverBelowTheLevel)
{
    PeakHold01 hold(0.0);
    // The peak falls by 1.4 a second: 250 ms after 0.8 it is 0.8 - 0.35 = 0.45. Another 500 ms
    // would take off 0.7, so the level of 0.2 stops it.
    EXPECT_EQ(hold.update(0.8, 10.0), 0.8);
    EXPECT_DOUBLE_EQ(hold.update(0.2, 260.0), 0.45);
    EXPECT_DOUBLE_EQ(hold.update(0.2, 760.0), 0.2);
    // A higher level is taken at once, whatever time passed.
    EXPECT_EQ(hold.update(0.9, 760.0), 0.9);
    EXPECT_EQ(hold.update(0.95, 100000.0), 0.95);
    // Fractions of a millisecond are dropped.
    EXPECT_DOUBLE_EQ(hold.update(0.0, 100000.9), 0.95);
    // A clock that went back (which the monotonic clock never does) cannot raise it.
    EXPECT_DOUBLE_EQ(hold.update(0.0, 50000.0), 0.95);

    // On the meter, through the page's rebuilds at the animation clock's time.
    auto meter = shown(24.0 * 0.8);
    advance(250);
    meter->update({ .reductionDb = 24.0 * 0.2 });
    EXPECT_DOUBLE_EQ(meter->heldValue(), 0.45);
    advance(500);
    meter->update({ .reductionDb = 24.0 * 0.2 });
    EXPECT_DOUBLE_EQ(meter->heldValue(), 0.2);
}

TEST_F(GainReductionMeterTest, AMeterShownForTheFirstTimeIsEmptyUntilThePageRebuildsIt)
{
    Meter meter({ .reductionDb = 12.0 });
    meter.setSize(220, static_cast<int>(meter.getPreferredHeight(220)));
    EXPECT_EQ(meter.heldValue(), 0.0);
    EXPECT_LE(filledPixels(meter), 3) << "the thumb alone";
    // The same reading given a second time is what fills the bar; the constructor's one alone
    // leaves it at 0.
    meter.update({ .reductionDb = 12.0 });
    EXPECT_EQ(meter.heldValue(), 0.5);
}

TEST_F(GainReductionMeterTest, TheBarEasesOutTowardsTheHeldValueIn90Milliseconds)
{
    enableAnimations();
    Meter meter({ .reductionDb = 12.0 });
    meter.update({ .reductionDb = 12.0 });
    // 45 ms is half of the 90, so the bar has covered the curve's value at 0.5 of the way from 0
    // to the held 0.5. pumpUntil waits for a frame to bring the change in.
    advance(45);
    ASSERT_TRUE(pumpUntil([&] { return meter.shownFraction() > 0.0; }));
    EXPECT_NEAR(meter.shownFraction(), 0.5 * ui::Curves::easeOutCubic.transform(0.5f), 0.01);
    // 95 ms in all is past the end of the animation, so the fraction must equal the target
    // exactly.
    advance(50);
    ASSERT_TRUE(pumpUntil([&] { return meter.shownFraction() == 0.5; }));
}

TEST_F(GainReductionMeterTest, ThePagesNameTheirMeter)
{
    EXPECT_EQ(Meter::labelFor("Limiter"), "Limiting");
    EXPECT_EQ(Meter::labelFor("Clipper"), "Clipping");
    EXPECT_EQ(Meter::labelFor("Tramelo Clipper"), "Clipping");
    // The kit language is changed only within this block.
    EXPECT_EQ(Meter::labelFor("Compressor"), "Gain Reduction");
    {
        // In the user's language.
        testing::ScopedKitLanguage language("ko");
        EXPECT_EQ(Meter::labelFor("Limiter"), juce::String::fromUTF8("리미팅"));
        language.set("ja");
        EXPECT_EQ(Meter::labelFor("Compressor"), juce::String::fromUTF8("ゲインリダクション"));
    }
    GRSliderHorizontalPainter a { 0.5, 12.0 };
    // Equal painters need no repaint; a changed fraction does. NaN differs from 0.5 under any
    // comparison for inequality, so it also asks for one.
    EXPECT_FALSE((GRSliderHorizontalPainter { 0.5, 12.0 }).shouldRepaint(a));
    EXPECT_TRUE((GRSliderHorizontalPainter { 0.6, 12.0 }).shouldRepaint(a));
    EXPECT_TRUE((GRSliderHorizontalPainter { std::nan(""), 12.0 }).shouldRepaint(a));
}

TEST_F(GainReductionMeterTest, LooksAt12dB)
{
    // The meter is drawn over an opaque colour so that its translucent pixels and soft edges give
    // the same image each time.
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF0B1622)); }
    } backdrop;
    auto meter = shown(12.0);
    backdrop.setSize(240, meter->getHeight() + 20);
    // The backdrop does not own the meter. The meter is declared later, so it is destroyed first
    // and takes itself out of its parent.
    backdrop.addAndMakeVisible(*meter);
    meter->setTopLeftPosition(10, 10);
    const auto image = testing::renderOffscreen(backdrop, backdrop.getWidth(), backdrop.getHeight());
    // An empty text means the image matched; otherwise it tells what differed.
    const auto problem = testing::compareWithGolden(image, "effects_panel/gain_reduction_meter_12db");
    EXPECT_TRUE(problem.isEmpty()) << problem;
}

} // namespace
} // namespace tramelo::widgets

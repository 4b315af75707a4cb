/*
 * Checks the conversions between a gain control's 0 to 3 position, decibels and linear gain, in
 * both directions. Out-of-range and non-finite input must still give a finite result inside the
 * scale.
 */
#include "embedding/common/gain_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct GainCase
{
    float ui;
    float decibels;
    float linear;
};

TEST(GainScale, UiToDecibelsAndLinear)
{
    // The scale has two slopes that meet at 2, which is 0 dB. Below it one unit is 30 dB, so 1
    // gives -60 + 30 = -30; above it one unit is 6 dB, so 2.5 gives 0.5 x 6 = 3.
    const GainCase cases[] = {
        { 2.0f, 0.0f, 1.0f },
        { 1.0f, -30.0f, std::pow(10.0f, -30.0f / 20.0f) },
        { 0.0f, -60.0f, 0.0f },
        { 3.0f, 6.0f, std::pow(10.0f, 6.0f / 20.0f) },
        { 2.5f, 3.0f, std::pow(10.0f, 3.0f / 20.0f) },
        { 7.0f, 6.0f, std::pow(10.0f, 6.0f / 20.0f) }, // above 3 acts as 3
        { -1.0f, -60.0f, 0.0f },
        { 0.00001f, -59.9997f, 0.0f }, // at or below -59.999 dB is silence
        { nan, -60.0f, 0.0f },
        { inf, 6.0f, std::pow(10.0f, 6.0f / 20.0f) },
        { -inf, -60.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.ui);
        EXPECT_NEAR(tramelo::gainUiToDecibels(c.ui), c.decibels, 1e-3f);
        EXPECT_NEAR(tramelo::gainUiToLinear(c.ui), c.linear, 1e-6f);
        EXPECT_TRUE(std::isfinite(tramelo::gainUiToLinear(c.ui)));
    }
}

TEST(GainScale, InverseLawsRoundTripAndNeverLeakNaN)
{
    // The positions lie on both sides of 2 and on it, so the inverse is tried on both slopes.
    for (const float ui : { 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.25f, 3.0f })
    {
        SCOPED_TRACE(ui);
        EXPECT_NEAR(tramelo::decibelsToGainUi(tramelo::gainUiToDecibels(ui)), ui, 1e-5f);
        if (ui > 0.0f)
        {
            EXPECT_NEAR(tramelo::linearGainToGainUi(tramelo::gainUiToLinear(ui)), ui, 1e-4f);
        }
    }
    EXPECT_EQ(tramelo::decibelsToGainUi(nan), 0.0f);
    EXPECT_EQ(tramelo::decibelsToGainUi(-inf), 0.0f);
    EXPECT_EQ(tramelo::decibelsToGainUi(inf), 3.0f);
    EXPECT_EQ(tramelo::linearGainToGainUi(nan), 0.0f);
    EXPECT_EQ(tramelo::linearGainToGainUi(inf), 3.0f);
    EXPECT_EQ(tramelo::linearGainToGainUi(-2.0f), 0.0f);
    // The second argument replaces NaN only; the infinities are clamped to the ends of the scale.
    EXPECT_EQ(tramelo::sanitiseGainUi(nan, 1.5f), 1.5f);
    EXPECT_EQ(tramelo::sanitiseGainUi(inf), 3.0f);
    EXPECT_EQ(tramelo::sanitiseGainUi(-inf), 0.0f);
}
} // namespace

/*
 * Checks the arithmetic behind the stereo preview on plain values, without a component or a
 * fixture. Settings pass through a per-sample transform and a soft limiter, and from them come
 * three labelled stage markers. Separately, interleaved left and right samples are laid out as a
 * trace inside a plot rectangle, scaled by their loudest mid or side value. The tests share no
 * state and can run in any order. Bad input, such as non-finite samples or settings out of range,
 * is covered next to the ordinary cases.
 */
#include "app/widgets/effects_panel/stereo_pro_preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{
using namespace widgets;

TEST(StereoProPreview, StageTransformAtTheDefaults)
{
    // The two calls differ in the fourth argument alone, and just the second output follows it, so
    // at these settings the channels do not mix. 0.475 is what the limiter gives for 0.5: 1.25 *
    // tanh(0.5 / 1.25).
    const auto [l1, r1] = transformStereoProPreviewFrame(0, 0, 1, 0, 0, 100);
    EXPECT_NEAR(l1, 0.475, 0.001);
    EXPECT_NEAR(r1, 0.0, 1e-12);
    const auto [l2, r2] = transformStereoProPreviewFrame(0, 0, 1, 1, 0, 100);
    EXPECT_NEAR(l2, 0.475, 0.001);
    EXPECT_NEAR(r2, 0.475, 0.001);
}

TEST(StereoProPreview, SoftLimitStaysWithinAQuarterAboveFullScale)
{
    // The curve is 1.25 * tanh(in / 1.25), so 1 gives about 0.83 and -100 gives practically -1.25.
    // Infinity must give 0 like a NaN, not the limit of 1.25.
    const struct
    {
        double in, out;
    } cases[] = { { 0, 0 },
                  { 1, 1.25 * std::tanh(0.8) },
                  { -100, -1.25 * std::tanh(80.0) },
                  { std::numeric_limits<double>::quiet_NaN(), 0 },
                  { std::numeric_limits<double>::infinity(), 0 },
                  { -std::numeric_limits<double>::infinity(), 0 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(softLimitStereoProPreviewSample(c.in), c.out) << c.in;
    // A non-finite gain reaches the markers as 0.
    for (const auto& marker : buildStereoProStageMarkers(0, std::numeric_limits<double>::infinity(), 0, 100))
    {
        EXPECT_EQ(marker.x, 0.0) << marker.label;
        EXPECT_EQ(marker.y, 0.0) << marker.label;
    }
}

TEST(StereoProPreview, StageMarkersFollowTheSettings)
{
    struct Expected
    {
        double x, y, level;
    };
    // Negative x is left and larger y is more mid. At the defaults C sits at 0.475 / 1.25 = 0.38.
    // Gain is in decibels: +6 nearly doubles the 0.5 before the limiter, giving tanh(0.8), about
    // 0.66. The rows for rotation +90 and -90 mirror each other, with L and R swapped and x
    // negated. At gain -18 the positions shrink towards 0 but the level stays at 0.35.
    const struct
    {
        const char* name;
        double asymmetry, gain, rotation, width;
        Expected l, c, r;
    } cases[] = {
        { "defaults", 0, 0, 0, 100, { -0.19, 0.19, 0.38 }, { 0, 0.38, 0.38 }, { 0.19, 0.19, 0.38 } },
        { "width 0", 0, 0, 0, 0, { 0, 0.38, 0.38 }, { 0, 0.66, 0.66 }, { 0, 0.38, 0.38 } },
        { "width 300", 0, 0, 0, 300, { -0.29, 0.09, 0.38 }, { 0, 0.20, 0.35 }, { 0.29, 0.09, 0.38 } },
        { "width beyond 300", 0, 0, 0, 900, { -0.29, 0.09, 0.38 }, { 0, 0.20, 0.35 }, { 0.29, 0.09, 0.38 } },
        { "rotation +90", 0, 0, 90, 100, { -0.05, 0.12, 0.35 }, { 0.22, 0.22, 0.437 }, { 0.27, 0.11, 0.38 } },
        { "rotation beyond +90", 0, 0, 400, 100, { -0.05, 0.12, 0.35 }, { 0.22, 0.22, 0.437 }, { 0.27, 0.11, 0.38 } },
        { "rotation -90", 0, 0, -90, 100, { -0.27, 0.11, 0.38 }, { -0.22, 0.22, 0.437 }, { 0.05, 0.12, 0.35 } },
        { "gain -18", 0, -18, 0, 100, { -0.025, 0.025, 0.35 }, { 0, 0.05, 0.35 }, { 0.025, 0.025, 0.35 } },
        { "gain +6", 0, 6, 0, 100, { -0.33, 0.33, 0.66 }, { 0, 0.66, 0.66 }, { 0.33, 0.33, 0.66 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto markers = buildStereoProStageMarkers(c.asymmetry, c.gain, c.rotation, c.width);
        // Stops the test on a wrong count, since the loop below indexes three markers.
        ASSERT_EQ(markers.size(), 3u);
        const Expected* expected[] = { &c.l, &c.c, &c.r };
        const char* labels[] = { "L", "C", "R" };
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(markers[i].label, labels[i]);
            // The tolerance of 0.005 matches the table, where most values are rounded to two
            // decimals.
            EXPECT_NEAR(markers[i].x, expected[i]->x, 0.005) << labels[i];
            EXPECT_NEAR(markers[i].y, expected[i]->y, 0.005) << labels[i];
            EXPECT_NEAR(markers[i].level, expected[i]->level, 0.005) << labels[i];
        }
    }
    // Asymmetry beyond 95 % acts as 95 %.
    const auto at95 = buildStereoProStageMarkers(95, 0, 0, 100);
    const auto beyond = buildStereoProStageMarkers(300, 0, 0, 100);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(beyond[i].x, at95[i].x);
    EXPECT_EQ(at95[0].color, juce::Colour(0xFF78BFFF));
    EXPECT_EQ(at95[1].color, juce::Colour(0xFFAEDAFF));
    EXPECT_EQ(at95[2].color, juce::Colour(0xFF4E9FFF));
}

TEST(StereoProPreview, TraceScalesToTheLoudestMidOrSide)
{
    const auto plot = stereoProPlot(380, 140);
    // The margins are 4 at each side, 6 above and 12 below, which puts the centre at (190, 67).
    EXPECT_EQ(plot, juce::Rectangle<float>(4, 6, 372, 122));
    const auto centre = plot.getCentre();
    const auto hx = 0.46f * plot.getWidth();
    const auto hy = 0.42f * plot.getHeight();

    const std::vector<double> zeros(512, 0.0);
    const auto silent = layoutStereoProTrace(&zeros, plot);
    // Silence has a peak of 0, so the scale needs this floor; dividing by the peak itself would
    // give NaN positions instead of the centre.
    EXPECT_DOUBLE_EQ(silent.scale, 0.18);
    ASSERT_EQ(silent.points.size(), 256u);
    for (const auto& point : silent.points)
        EXPECT_EQ(point, centre);

    // Mid and side are half the sum and half the difference of a pair, and the scale is 1.08 times
    // the largest of them. For { 0.5, 0.5 } mid is 0.5 and the scale 0.54; for { 0, 0.5 } both are
    // 0.25 and the scale is 0.27. The scale is capped at 1.25, so { 3, 3 } does not reach 1.35.
    // Rows with an empty check test the scale and the point count alone.
    const struct
    {
        const char* name;
        std::vector<double> pairs;
        double scale;
        std::function<void(juce::Point<float>)> check;
    } cases[] = {
        { "mono on the vertical line", { 0.5, 0.5, -0.25, -0.25 }, 0.54, [&](auto p) { EXPECT_FLOAT_EQ(p.x, centre.x); } },
        { "inverted on the horizontal line", { 0.5, -0.5, -0.2, 0.2 }, 0.54, [&](auto p) { EXPECT_FLOAT_EQ(p.y, centre.y); } },
        { "right only: lower left to upper right", { 0, 0.5, 0, -0.3 }, 0.27,
          [&](auto p) { EXPECT_NEAR((p.x - centre.x) / hx, -(p.y - centre.y) / hy, 1e-4); } },
        { "left only: lower right to upper left", { 0.5, 0, -0.3, 0 }, 0.27,
          [&](auto p) { EXPECT_NEAR((p.x - centre.x) / hx, (p.y - centre.y) / hy, 1e-4); } },
        { "beyond 1.25 clamped first", { 3, 3 }, 1.25, [&](auto p) { EXPECT_FLOAT_EQ(p.y, centre.y - 0.94f * hy); } },
        { "peak 1: scale 1.08", { 1, 1, 0.5, 0.5, 0.1 }, 1.08, [](auto) {} },
        { "a sample that is not a number is silence", { std::numeric_limits<double>::quiet_NaN(), 0.5, 0.5, 0.5 }, 0.54, [](auto) {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto trace = layoutStereoProTrace(&c.pairs, plot);
        EXPECT_NEAR(trace.scale, c.scale, 1e-12);
        EXPECT_EQ(trace.points.size(), c.pairs.size() / 2) << "a trailing odd value is ignored";
        for (const auto& point : trace.points)
            c.check(point);
    }
    // A named vector, because the layout takes a pointer to the samples. Mid is 1 and the scale
    // 1.08, so the point lies 0.94 / 1.08 * 51.24, about 44.6 pixels, above the centre.
    const std::vector<double> loud { 1, 1 };
    EXPECT_NEAR(centre.y - layoutStereoProTrace(&loud, plot).points[0].y, 0.94 / 1.08 * hy, 1e-3);
}

} // namespace
} // namespace tramelo

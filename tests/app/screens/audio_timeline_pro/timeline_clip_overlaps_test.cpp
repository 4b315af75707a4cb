/*
 * Checks the functions that turn clip spans into overlap marks, crossfade boxes and gain curves,
 * with no widget or view involved. A span is written as clip index, row, start and end in ms. Each
 * overlap case is sorted once by row and start, and that one list then feeds the marks, the MIDI
 * stack and the boxes. The curve checks work in pixels, with y growing downwards as the gain
 * falls.
 */
#include "app/screens/audio_timeline_pro/timeline_clip_overlaps.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tramelo
{
namespace
{

using Spans = std::vector<TimelineClipOverlapSpan>;

TEST(TimelineClipOverlaps, ModeTextsNormaliseByTheTable)
{
    // Case, outer spaces and the choice of hyphen or underscore do not matter, so " Equal-Power "
    // ends as equal_power. Empty and unknown texts fall back to equal_power, not to off.
    const std::vector<std::pair<const char*, const char*>> cases {
        { " Equal-Power ", "equal_power" }, { "eqp", "equal_power" },    { "crossfade", "equal_power" }, { "EQUALPOWER", "equal_power" },
        { "x", "linear" },                  { "fade", "linear" },         { "linear-crossfade", "linear" }, { "Linear_Crossfade", "linear" },
        { "scurve", "s_curve" },            { "S-Curve", "s_curve" },     { "none", "off" },             { " OFF", "off" },
        { "cut", "cut" },                   { "", "equal_power" },        { "reverse", "equal_power" },
    };
    for (const auto& [text, mode] : cases)
        EXPECT_EQ(normalizedClipOverlapMode(text), mode) << '"' << text << '"';
}

TEST(TimelineClipOverlaps, OverlapsOfHalfAMillisecondOrLessCountForNothing)
{
    struct Case
    {
        const char* what;
        Spans spans;
        std::set<int> marked;
        std::vector<std::pair<double, double>> boxes;
    };
    // Boxes are made for each overlapping pair, not just for neighbours: clip 2 at 4000 starts
    // after clip 1 has ended but still crosses clip 0 up to 5000. Three stacked clips give the
    // pairs 0-1, 0-2 and 1-2, in that order.
    const std::vector<Case> cases {
        { "touching", { { 0, 0, 0, 1000 }, { 1, 0, 1000, 2000 } }, {}, {} },
        { "half a millisecond", { { 0, 0, 0, 1000 }, { 1, 0, 999.5, 2000 } }, {}, {} },
        { "0.6 ms", { { 0, 0, 0, 1000 }, { 1, 0, 999.4, 2000 } }, { 0, 1 }, { { 999.4, 1000 } } },
        { "other rows", { { 0, 0, 0, 1000 }, { 1, 1, 500, 2000 } }, {}, {} },
        { "inside a longer clip, and a third over the longer one only",
          { { 0, 0, 0, 5000 }, { 1, 0, 1000, 2000 }, { 2, 0, 4000, 6000 } },
          { 0, 1, 2 },
          { { 1000, 2000 }, { 4000, 5000 } } },
        { "three over each other, in any order",
          { { 2, 0, 600, 1600 }, { 0, 0, 0, 1000 }, { 1, 0, 300, 1300 } },
          { 0, 1, 2 },
          { { 300, 1000 }, { 600, 1000 }, { 600, 1300 } } },
    };
    for (const auto& c : cases)
    {
        // The last case lists its spans out of order, and the boxes are compared in sequence, so
        // sorting has to come first.
        const auto sorted = sortedByRowAndStart(c.spans);
        EXPECT_EQ(computeOverlapByClip(sorted), c.marked) << c.what;
        EXPECT_EQ(computeMidiStackByClip(sorted), c.marked) << c.what;
        std::vector<std::pair<double, double>> boxes;
        for (const auto& v : computeCrossfadeVisuals(sorted, "s_curve"))
        {
            EXPECT_EQ(v.mode, "s_curve");
            boxes.emplace_back(v.startMs, v.endMs);
        }
        EXPECT_EQ(boxes, c.boxes) << c.what;
    }
}

TEST(TimelineClipOverlaps, CurvedCrossfadesMeetAtEqualPowerAndTheSCurveIsFlatterAtItsEnds)
{
    // Box 0..280 wide, gain 1 at y 0 and 0 at y 100.
    for (const auto* mode : { "equal_power", "s_curve" })
    {
        const auto curves = crossfadeCurves(mode, 0, 0, 280, 100);
        // 29 points over 280 px lie 10 px apart, which puts index 14 at the middle. Equal power
        // there means a gain of 1 / sqrt(2), or 70.71 of the 100 px height, for both curves.
        ASSERT_EQ(curves.fadeIn.size(), 29u);
        EXPECT_NEAR(curves.fadeIn[14].x, 140.0, 1e-9);
        EXPECT_NEAR(100.0 - curves.fadeIn[14].y, 70.71, 0.01) << mode;
        EXPECT_NEAR(100.0 - curves.fadeOut[14].y, 70.71, 0.01) << mode;
        EXPECT_NEAR(curves.fadeOut.front().y, 0.0, 1e-9) << mode;
        EXPECT_NEAR(curves.fadeIn.back().y, 0.0, 1e-9) << mode;
    }
    const auto power = crossfadeCurves("equal_power", 0, 0, 280, 100);
    const auto s = crossfadeCurves("s_curve", 0, 0, 280, 100);
    EXPECT_GT(s.fadeIn[2].y, power.fadeIn[2].y + 5.0);  // lower gain near the start
    EXPECT_LT(s.fadeOut[2].y, power.fadeOut[2].y);      // and the fade-out held higher
    // A progress beyond 1 is held at full gain, and one that is not a number gives silence.
    EXPECT_DOUBLE_EQ(crossfadeShapedGain("equal_power", 1.5), 1.0);
    EXPECT_DOUBLE_EQ(crossfadeShapedGain("s_curve", std::nan("")), 0.0);
    EXPECT_DOUBLE_EQ(crossfadeShapedGain("linear", 0.25), 0.25);
}

} // namespace
} // namespace tramelo

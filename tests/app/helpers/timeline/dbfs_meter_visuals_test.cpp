/*
 * Checks the arithmetic behind a level meter: turning amplitudes into dBFS, dBFS into a position
 * from 0 to 1, levels into colours and gradients, and holding a peak before it falls. Each
 * function is called directly with tables of inputs and expected results, with stress on limits,
 * infinities and values that are not numbers. The peak hold keeps no state of its own here: the
 * caller passes in the previous level and times and gets the next ones back.
 */
#include "app/helpers/timeline/dbfs_meter_visuals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{

using namespace std::chrono_literals;
using Time = DbfsMeterVisuals::Time;

constexpr double meterInf = std::numeric_limits<double>::infinity();
const double meterNan = std::nan("");

TEST(DbfsMeterVisuals, LevelsMapOntoTheMeter)
{
    // The scale has two straight halves: -60 to -15 fills the lower half and -15 to 0 the upper.
    // So -37.5 lies at 22.5 / 45 * 0.5 = 0.25, and -6 at 0.5 + 9 / 15 * 0.5 = 0.8. Finite levels
    // outside are clamped, while those that are not finite, plus infinity included, give 0.
    const std::pair<double, double> positions[] = {
        { -120, 0 }, { -60, 0 },       { -37.5, 0.25 }, { -15, 0.5 }, { -10, 2.0 / 3.0 }, { -6, 0.8 },
        { -3, 0.9 }, { -1.5, 0.95 },   { 0, 1 },        { 6, 1 },     { -meterInf, 0 },        { meterInf, 0 },
        { meterNan, 0 },
    };
    for (const auto& [dbfs, unit] : positions)
        EXPECT_NEAR(DbfsMeterVisuals::dbfsToUnit(dbfs), unit, 1e-12) << dbfs << " dBFS";

    // The level is 20 * log10 of the amplitude, capped at 0, so 0.1 gives -20 and anything above 1
    // gives 0.
    const std::pair<double, double> levels[] = {
        { 1, 0 }, { 2, 0 }, { meterInf, 0 }, { 0.5, -6.0206 }, { 0.1, -20 }, { 1.1e-6, -119.172 },
    };
    for (const auto& [amplitude, dbfs] : levels)
        EXPECT_NEAR(DbfsMeterVisuals::ampToDbfs(amplitude), dbfs, 1e-3) << "amplitude " << amplitude;
    // An amplitude of 1e-6 is exactly -120 dBFS and already counts as silence, while 1.1e-6 above
    // still has a level.
    for (const double silent : { 0.0, 1e-6, -0.5, meterNan, -meterInf })
        EXPECT_EQ(DbfsMeterVisuals::ampToDbfs(silent), -meterInf) << "amplitude " << silent;

    EXPECT_NEAR(DbfsMeterVisuals::ampToUnit(0.5), DbfsMeterVisuals::dbfsToUnit(-6.0206), 1e-6);
    // The inner stops are the positions of -10 and -3 dBFS on the scale.
    const auto stops = DbfsMeterVisuals::gradientStops();
    EXPECT_EQ(stops[0], 0.0);
    EXPECT_NEAR(stops[1], 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(stops[2], 0.9, 1e-12);
    EXPECT_EQ(stops[3], 1.0);
}

TEST(DbfsMeterVisuals, PeakTicksTakeTheColourOfTheirLevel)
{
    // Each band includes its lower limit: -3 keeps the colour of -0.11, and -3.01 takes the next
    // one.
    const std::pair<double, juce::uint32> ticks[] = {
        { 0, 0xFFE55A5A },      { -0.1, 0xFFE55A5A }, { -0.11, 0xFFF39A3A }, { -3, 0xFFF39A3A },
        { -3.01, 0xFFF5D24D },  { -10, 0xFFF5D24D },  { -10.5, 0xFF7FD96B }, { -18, 0xFF7FD96B },
        { -18.1, 0xFF58BE84 },  { -60, 0xFF58BE84 },
    };
    for (const auto& [dbfs, argb] : ticks)
        EXPECT_EQ(DbfsMeterVisuals::peakTickColour(dbfs).getARGB(), argb) << dbfs << " dBFS";
}

TEST(DbfsMeterVisuals, GradientsRunAlongTheScale)
{
    // The area spans 10 to 100 across and 20 to 50 down, with its centre at (55, 35). The
    // gradients run along the centre lines, and since y grows downwards the vertical one starts at
    // 50.
    const juce::Rectangle<float> area(10, 20, 90, 30);
    const auto horizontal = DbfsMeterVisuals::horizontalGradient(0.5f, area);
    EXPECT_EQ(horizontal.point1, juce::Point<float>(10, 35));
    EXPECT_EQ(horizontal.point2, juce::Point<float>(100, 35));
    ASSERT_EQ(horizontal.getNumColours(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(horizontal.getColourPosition(i), DbfsMeterVisuals::gradientStops()[static_cast<std::size_t>(i)], 1e-3);
        EXPECT_EQ(horizontal.getColour(i), juce::Colour(DbfsMeterVisuals::gradientColours[static_cast<std::size_t>(i)]).withAlpha(0.5f));
    }
    const auto vertical = DbfsMeterVisuals::verticalGradient(1.0f, area);
    EXPECT_EQ(vertical.point1, juce::Point<float>(55, 50)) << "green at the bottom";
    EXPECT_EQ(vertical.point2, juce::Point<float>(55, 20));
}

TEST(DbfsMeterVisuals, HeldPeaksWaitThenFall)
{
    // The moment the current hold ends, passed to every case; the other times are set relative to
    // it.
    const Time t = 10s;
    const Time before = t - 300ms;
    struct Case
    {
        const char* name;
        Time lastUpdate;
        Time now;
        double levelDb;
        double heldDb;
        DbfsMeterVisuals::PeakHold expected;
    };
    // The fall is 11 dB a second, counted from the later of the hold's end and the last update. In
    // the first case 500 ms pass after the hold, so -6 drops by 5.5 to -11.5; with an update at
    // 200 ms and now at 700 ms, -8 drops by the same 5.5 to -13.5. A level that reaches the held
    // one starts a new hold of 900 ms from now.
    const Case cases[] = {
        { "falls 11 dB a second after the hold", before, t + 500ms, -20, -6, { -11.5, t } },
        { "never below the current level", before, t + 500ms, -10, -6, { -10, t } },
        { "a louder level is held anew", before, t + 500ms, -5, -6, { -5, t + 500ms + 900ms } },
        { "an equal level is held anew", before, t + 500ms, -6, -6, { -6, t + 500ms + 900ms } },
        { "frozen until the hold ends", before, t - 100ms, -30, -6, { -6, t } },
        { "from the last update when that is later", t + 200ms, t + 700ms, -40, -8, { -13.5, t } },
        { "the fall counts microseconds", t, t + 1ms + 1us, -40, -8, { -8 - 11 * 0.001001, t } },
        { "silence drops the hold", before, t + 500ms, -130, -6, { -meterInf, t + 500ms } },
        { "-120 dBFS is silence", before, t + 500ms, -120, -6, { -meterInf, t + 500ms } },
        { "a level that is not a number is silence", before, t + 500ms, meterNan, -6, { -meterInf, t + 500ms } },
        { "no held level yet", before, t + 500ms, -40, -meterInf, { -40, t + 500ms + 900ms } },
        { "a held level that is not a number", before, t + 500ms, -40, meterNan, { -40, t + 500ms + 900ms } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto step = DbfsMeterVisuals::advancePeakHold(t, c.lastUpdate, c.now, c.levelDb, c.heldDb);
        // The difference of two infinities is not a number, so silence is compared for equality
        // instead of by distance.
        if (std::isinf(c.expected.heldDb))
            EXPECT_EQ(step.heldDb, c.expected.heldDb);
        else
            EXPECT_NEAR(step.heldDb, c.expected.heldDb, 1e-9);
        // While the peak falls the hold's end stays as it was, so the next step counts from its
        // own last update and no time is counted twice.
        EXPECT_EQ(step.freezeUntil, c.expected.freezeUntil);
    }
}

} // namespace
} // namespace tramelo

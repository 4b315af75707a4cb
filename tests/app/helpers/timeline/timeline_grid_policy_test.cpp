#include "app/helpers/timeline/timeline_grid_policy.h"

#include <gtest/gtest.h>

#include <limits>

namespace tramelo
{
namespace
{
constexpr double gridNan = std::numeric_limits<double>::quiet_NaN();
constexpr double gridInf = std::numeric_limits<double>::infinity();

TEST(TimelineGridPolicy, DivisionsAreTheLargestPowerOfTwoKeeping30PxOrTheFixedCount)
{
    struct Case
    {
        std::int64_t divisions;
        TimelineGridMode mode;
        double pixelsPerBar;
        std::int64_t expected;
    };
    for (const auto& c : { Case { 4, TimelineGridMode::adaptive, 240, 8 }, Case { 4, TimelineGridMode::adaptive, 239, 4 },
                           Case { 4, TimelineGridMode::adaptive, 480, 16 }, Case { 4, TimelineGridMode::adaptive, 1e9, 512 },
                           Case { 4, TimelineGridMode::adaptive, 10, 4 }, Case { 4, TimelineGridMode::adaptive, 0, 4 },
                           Case { 4, TimelineGridMode::adaptive, -300, 4 }, Case { 4, TimelineGridMode::adaptive, gridNan, 4 },
                           Case { 4, TimelineGridMode::adaptive, gridInf, 4 }, Case { 0, TimelineGridMode::fixed, 240, 4 },
                           Case { -3, TimelineGridMode::fixed, 240, 4 }, Case { 6, TimelineGridMode::fixed, 1e9, 6 },
                           Case { 16, TimelineGridMode::fixed, gridNan, 16 } })
        EXPECT_EQ(TimelineGridPolicy::resolveDivisionsPerBar(c.divisions, c.mode, c.pixelsPerBar), c.expected)
            << c.divisions << " " << static_cast<int>(c.mode) << " " << c.pixelsPerBar;
}

TEST(TimelineGridPolicy, PixelsPerBarFollowMetreTempoAndZoomAndAreZeroWhenUnusable)
{
    struct Case
    {
        std::int64_t denominator, numerator;
        double tempo, pixelsPerMs, arrangement;
    };
    for (const auto& c : { Case { 4, 4, 120, 0.1, 200 }, Case { 8, 6, 120, 0.1, 150 }, Case { 4, 3, 60, 1, 3000 }, Case { 0, 4, 120, 0.1, 200 },
                           Case { 4, 0, 120, 0.1, 50 }, Case { 4, 4, 0, 0.1, 0 }, Case { 4, 4, gridNan, 0.1, 0 }, Case { 4, 4, 120, -1, 0 },
                           Case { 4, 4, 120, gridInf, 0 } })
        EXPECT_DOUBLE_EQ(TimelineGridPolicy::arrangementPixelsPerBar(c.denominator, c.numerator, c.tempo, c.pixelsPerMs), c.arrangement)
            << c.numerator << "/" << c.denominator << " " << c.tempo << " " << c.pixelsPerMs;

    EXPECT_DOUBLE_EQ(TimelineGridPolicy::pianoRollPixelsPerBar(4, 4, 40), 160);
    EXPECT_DOUBLE_EQ(TimelineGridPolicy::pianoRollPixelsPerBar(8, 6, 40), 120);
    EXPECT_DOUBLE_EQ(TimelineGridPolicy::pianoRollPixelsPerBar(-1, 3, 40), 120);
    EXPECT_DOUBLE_EQ(TimelineGridPolicy::pianoRollPixelsPerBar(4, 4, gridNan), 0);
    EXPECT_DOUBLE_EQ(TimelineGridPolicy::pianoRollPixelsPerBar(4, 4, 0), 0);
}
} // namespace
} // namespace tramelo

#include "app/helpers/timeline/timeline_bar_navigation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{
constexpr double barNavNan = std::numeric_limits<double>::quiet_NaN();
constexpr double barNavInf = std::numeric_limits<double>::infinity();

TEST(TimelineBarNavigation, ABarLastsByTempoAndMetreAndUnusableTemposCountAs120)
{
    struct Case
    {
        double bpm;
        std::int64_t numerator, denominator;
        double ms;
    };
    for (const auto& c : { Case { 120, 4, 4, 2000 }, Case { 60, 4, 4, 4000 }, Case { 120, 3, 4, 1500 }, Case { 120, 6, 8, 1500 },
                           Case { 0, 4, 4, 2000 }, Case { -90, 4, 4, 2000 }, Case { barNavNan, 4, 4, 2000 }, Case { barNavInf, 4, 4, 2000 },
                           Case { 1e-310, 4, 4, 2000 }, Case { 120, 0, 0, 2000 }, Case { 120, -3, 4, 500 } })
        EXPECT_DOUBLE_EQ(timelineMsPerBar(c.bpm, c.numerator, c.denominator), c.ms) << c.bpm << " bpm " << c.numerator << "/" << c.denominator;
}

TEST(TimelineBarNavigation, NearABarLineItStepsAWholeBarElsewhereToTheEnclosingLines)
{
    struct Case
    {
        double position, previous, next;
    };
    for (const auto& c : { Case { 2000, 0, 4000 }, Case { 2000.5, 0, 4000 }, Case { 2001.5, 2000, 4000 }, Case { 2500, 2000, 4000 },
                           Case { 1999.2, 0, 4000 }, Case { 1998.5, 0, 2000 }, Case { 0, 0, 2000 }, Case { 0.4, 0, 2000 },
                           Case { -500, 0, 2000 }, Case { barNavNan, 0, 2000 }, Case { -barNavInf, 0, 2000 } })
    {
        EXPECT_DOUBLE_EQ(timelinePreviousBarMs(120, 4, 4, c.position), c.previous) << c.position;
        EXPECT_DOUBLE_EQ(timelineNextBarMs(120, 4, 4, c.position), c.next) << c.position;
    }
}

} // namespace
} // namespace tramelo

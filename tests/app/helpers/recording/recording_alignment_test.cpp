/*
 * Checks that a negative start is placed at zero with the lead cut off as whole milliseconds,
 * while later starts stay untrimmed.
 */
#include "app/helpers/recording/recording_alignment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tramelo
{
namespace
{
TEST(RecordingPlacement, PlacesTakesAtZeroOrLaterAndTrimsWholeMilliseconds)
{
    struct Case
    {
        double start;
        double position;
        long long trimMs;
    };
    // Trims round to nearest: 12.6 gives 13, 12.4 gives 12, and the half in 0.5 goes up to 1.
    const Case cases[] = { { -12.6, 0.0, 13 }, { -0.5, 0.0, 1 }, { -12.4, 0.0, 12 }, { 0.0, 0.0, 0 },
                           { -0.0, 0.0, 0 },   { 250.4, 250.4, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.start);
        const auto [position, trim] = recordingPlacement(c.start);
        EXPECT_EQ(position, c.position);
        // -0.0 equals 0.0, so only the sign bit exposes a negative zero.
        EXPECT_FALSE(std::signbit(position));
        EXPECT_EQ(trim.count(), c.trimMs);
    }
}
} // namespace
} // namespace tramelo

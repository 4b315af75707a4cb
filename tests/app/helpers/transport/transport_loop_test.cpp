#include "app/helpers/transport/transport_loop.h"
#include "app/helpers/transport/transport_end_points.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tramelo
{
namespace
{

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(TransportLoopTest, WrapsPositionsAtOrAfterTheEndAndLeavesTheRest)
{
    struct Case
    {
        TransportLoop loop;
        microseconds position;
        microseconds expected;
    };
    const TransportLoop loop { true, 1000, 3000 };
    const std::vector<Case> cases {
        { loop, microseconds(3'500'000), microseconds(1'500'000) },
        { loop, microseconds(3'000'000), microseconds(1'000'000) },
        { loop, microseconds(500'000), microseconds(500'000) },
        { loop, microseconds(2'999'999), microseconds(2'999'999) },
        { loop, microseconds(7'250'000), microseconds(1'250'000) },
        { { false, 1000, 3000 }, microseconds(3'500'000), microseconds(3'500'000) },
        // Not valid: start at or after the end.
        { { true, 3000, 3000 }, microseconds(3'500'000), microseconds(3'500'000) },
        { { true, 4000, 3000 }, microseconds(9'000'000), microseconds(9'000'000) },
        // Bounds a project file may hold past what microseconds can count:
        // no position reaches such an end.
        { { true, 0, std::int64_t { 1 } << 61 }, microseconds(1'000'000), microseconds(1'000'000) },
        { { true, 0, std::numeric_limits<std::int64_t>::max() }, microseconds(1'500'000), microseconds(1'500'000) },
        { { true, std::numeric_limits<std::int64_t>::max() - 1, std::numeric_limits<std::int64_t>::max() },
          microseconds(2'000'000), microseconds(2'000'000) },
        // The widest loop that can be counted still wraps.
        { { true, 1000, std::numeric_limits<std::int64_t>::max() / 1000 },
          microseconds(std::numeric_limits<std::int64_t>::max() / 1000 * 1000), microseconds(1'000'000) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrapTransportClockToLoop(c.position, c.loop), c.expected) << c.position.count();
}

TEST(TransportLoopTest, LoopedSecondsRoundToMicrosecondsBeforeWrapping)
{
    const TransportLoop loop { true, 1000, 3000 };
    EXPECT_DOUBLE_EQ(loopedSeconds(loop, 3.5), 1.5);
    EXPECT_DOUBLE_EQ(loopedSeconds(loop, 2.9999996), 1.0);
    EXPECT_DOUBLE_EQ(loopedSeconds(loop, 0.5), 0.5);
}

TEST(TransportLoopTest, EndToStartOnlyForALargeJumpFromTheLoopsTailToItsHead)
{
    struct Case
    {
        TransportLoop loop;
        double current;
        double previous;
        bool expected;
    };
    const TransportLoop loop { true, 4000, 8000 };
    const std::vector<Case> cases {
        { loop, 4.10, 7.90, true },
        { loop, 4.10, 4.11, false },    // back by 10 ms only
        { loop, 6.00, 7.90, false },    // back by less than half the loop
        { loop, 5.90, 7.95, false },    // current past the first 45 %
        { loop, 4.10, 6.10, false },    // previous before the last 45 %
        { { false, 4000, 8000 }, 4.10, 7.90, false },
        { { true, 8000, 4000 }, 4.10, 7.90, false },
        { loop, nan, 7.90, false },
        { loop, 4.10, inf, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(transportLoopedFromEndToStart(c.loop, c.current, c.previous), c.expected)
            << c.current << " after " << c.previous;
}

TEST(TransportLoopTest, ReconcileKeepsASmallLeadAndOtherwiseTakesTheEngine)
{
    struct Case
    {
        TransportLoop loop;
        double estimate;
        double engine;
        double expected;
    };
    const TransportLoop loop { true, 4000, 8000 };
    const std::vector<Case> cases {
        { loop, 5.05, 5.02, 5.05 },     // 30 ms ahead: kept
        { loop, 5.20, 5.02, 5.02 },     // 180 ms ahead: engine
        { loop, 5.02, 5.05, 5.05 },     // behind: engine
        { loop, 5.023, 5.02, 5.02 },    // within 4 ms: engine
        { loop, 7.90, 4.10, 4.10 },     // the engine has wrapped
        { loop, 8.05, 4.02, 4.05 },     // the estimate wraps too and stays 30 ms ahead
        { loop, 8.01, 7.99, 4.01 },     // the estimate has wrapped, the engine is 20 ms short of it: kept
        { loop, 4.01, 7.99, 4.01 },
        { loop, 4.20, 7.90, 7.90 },     // 300 ms ahead across the wrap: engine
        { { false, 4000, 8000 }, 5.05, 5.02, 5.02 },
        { loop, 5.05, nan, 5.05 },
        { loop, nan, nan, 0.0 },
        { loop, inf, -inf, 0.0 },
        { loop, nan, 5.02, 5.02 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(reconcileLoopedPlayheadSeconds(c.loop, c.estimate, c.engine), c.expected, 1e-9)
            << c.estimate << " against " << c.engine;
}

TEST(TransportEndPointsTest, EndIsNeverBefore512BeatsAndCountsFrom8MsBefore)
{
    EXPECT_EQ(audioEditorTransportEndPoint(10'000, 120.0), 256'000);
    EXPECT_EQ(audioEditorTransportEndPoint(300'000, 120.0), 300'000);
    EXPECT_EQ(audioEditorTransportEndPoint(0, 7.0 * 60.0), 73'143); // ceil(60000 / 420 * 512)

    struct Case
    {
        bool hasClips;
        microseconds position;
        std::int64_t end;
        bool expected;
    };
    const std::vector<Case> cases {
        { true, milliseconds(255'992), 256'000, true },
        { true, milliseconds(255'991), 256'000, false },
        { true, milliseconds(400'000), 256'000, true },
        { false, milliseconds(400'000), 256'000, false },
        { true, milliseconds(400'000), 0, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(audioEditorPlayheadAtOrPastTransportEnd(c.hasClips, c.position, c.end), c.expected)
            << c.position.count();
}

TEST(TransportEndPointsTest, TimelineEndSkipsClipsWithoutAUsableExtent)
{
    const std::vector<ClipExtentSeconds> clips {
        { 2.0, 8.0 }, { 1.0, 3.0004 }, { nan, 100.0 }, { 0.0, inf }, { 50.0, -1.0 }, { 60.0, 0.0 },
    };
    EXPECT_EQ(audioEditorTimelineEndPoint(clips, [](const ClipExtentSeconds& c) { return c; }), 10'000);
    const std::vector<ClipExtentSeconds> rounding { { 0.0, 10.0001 } };
    EXPECT_EQ(audioEditorTimelineEndPoint(rounding, [](const ClipExtentSeconds& c) { return c; }), 10'001);
    // 16.132 s and 0.05 s in milliseconds add up to a hair above 16182: the
    // clip still ends on that millisecond, not the next.
    const std::vector<ClipExtentSeconds> onAMillisecond { { 16.132, 0.05 } };
    EXPECT_EQ(audioEditorTimelineEndPoint(onAMillisecond, [](const ClipExtentSeconds& c) { return c; }), 16'182);
    EXPECT_EQ(audioEditorTimelineEndPoint(std::vector<ClipExtentSeconds> {}, [](const ClipExtentSeconds& c) { return c; }), 0);
}

} // namespace
} // namespace tramelo

/*
 * Checks the two free functions behind automation curves: evaluateAutomationCurve, which reads a
 * value at a time in milliseconds, and sanitiseAutomationPoints, which brings a point list into
 * the sorted, finite form that the lookup cases use. Both tests compare against tables worked out
 * by hand.
 */
#include "engine_plugin/engine/automation_curve.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tramelo_engine
{
namespace
{
TEST(AutomationCurve, LookupTable)
{
    using Points = std::vector<AutomationPoint>;
    // Values run linearly between neighbours: at 150 ms, halfway from 0.2 to 0.6, the curve reads
    // 0.4, and at 300 ms, halfway from 0.6 to 1.0, it reads 0.8.
    const Points ramp { { 100.0, 0.2f }, { 200.0, 0.6f }, { 400.0, 1.0f } };
    // Two points at 100 ms make a jump. At 50 ms the ramp runs from 0.1 towards 0.3 and gives 0.2;
    // at 150 ms it runs from 0.9 to 0.5 and gives 0.7.
    const Points step { { 0.0, 0.1f }, { 100.0, 0.3f }, { 100.0, 0.9f }, { 200.0, 0.5f } };
    const Points twinStart { { 50.0, 0.2f }, { 50.0, 0.7f } };
    struct Case
    {
        const char* name;
        Points points;
        double timeMs;
        double expected;
    };
    const Case cases[] = {
        { "no points: the fallback", {}, 10.0, 0.5 },
        { "one point, before it", { { 300.0, 0.4f } }, 0.0, 0.4f },
        { "one point, after it", { { 300.0, 0.4f } }, 9000.0, 0.4f },
        { "before the first point", ramp, 50.0, 0.2f },
        { "after the last point", ramp, 1000.0, 1.0f },
        { "on a point", ramp, 200.0, 0.6f },
        { "between points", ramp, 150.0, 0.4 },
        { "between the last two", ramp, 300.0, 0.8 },
        { "equal times: the later point at that time", step, 100.0, 0.9f },
        { "equal times: the ramp before uses the earlier", step, 50.0, 0.2 },
        { "equal times: the ramp after uses the later", step, 150.0, 0.7 },
        { "equal times first: the later point", twinStart, 50.0, 0.7f },
        { "a NaN time reads a point, not NaN", ramp, std::numeric_limits<double>::quiet_NaN(), 0.2f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(evaluateAutomationCurve(c.points, c.timeMs, 0.5), c.expected, 1e-6);
    }
}

TEST(AutomationCurve, NormalisingLimitsTimesAndValuesAndSorts)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The infinite time becomes 0, not a very late time, and joins the point moved up from -20.
    // These two keep their input order, so 1.0 (from 1.7) stands before 0.3. NaN and -2.0 both
    // become the value 0.
    std::vector<AutomationPoint> points { { 500.0, 0.5f }, { -20.0, 1.7f }, { inf, 0.3f }, { 100.0, nan }, { 100.0, -2.0f } };
    sanitiseAutomationPoints(points, 1.0f);
    // Fatal on a mismatch, because the loop indexes expected by the size of points.
    ASSERT_EQ(points.size(), 5u);
    const std::vector<std::pair<double, float>> expected { { 0.0, 1.0f }, { 0.0, 0.3f }, { 100.0, 0.0f }, { 100.0, 0.0f },
                                                           { 500.0, 0.5f } };
    for (size_t i = 0; i < points.size(); ++i)
    {
        EXPECT_EQ(points[i].x, expected[i].first) << i;
        EXPECT_EQ(points[i].value, expected[i].second) << i;
    }
}

} // namespace
} // namespace tramelo_engine

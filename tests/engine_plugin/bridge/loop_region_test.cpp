/*
 * Checks with a table how nextLoopRegion turns a requested loop into the next region, given the
 * one before it.
 */
#include "engine_plugin/bridge/loop_region.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tramelo_engine
{
namespace
{
TEST(LoopRegion, RegionRuleTable)
{
    // Its bounds differ from every request in the table, so a result of 10 to 20 shows that a
    // refused or disabled request keeps the old bounds and only switches the loop off.
    const LoopRegion previous { true, 10.0, 20.0 };
    struct Case
    {
        const char* name;
        bool enabled;
        double start;
        double end;
        LoopRegion expected;
    };
    const Case cases[] = {
        { "negative start clamps to 0", true, -2.0, 4.0, { true, 0.0, 4.0 } },
        { "end before start: off", true, 5.0, 3.0, { false, 10.0, 20.0 } },
        { "half a microsecond: off", true, 1.0, 1.0000005, { false, 10.0, 20.0 } },
        { "two microseconds: on", true, 1.0, 1.000002, { true, 1.0, 1.000002 } },
        { "disabled keeps bounds", false, 1.0, 3.0, { false, 10.0, 20.0 } },
        { "NaN start reads 0", true, std::nan(""), 2.0, { true, 0.0, 2.0 } },
        { "NaN end reads start: off", true, 1.0, std::nan(""), { false, 10.0, 20.0 } },
        { "defaults: off", false, 0.0, 0.0, { false, 10.0, 20.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nextLoopRegion(previous, c.enabled, c.start, c.end), c.expected);
    }
}
} // namespace
} // namespace tramelo_engine

#include "app/helpers/timeline/loop_strip_hit.h"

#include <gtest/gtest.h>

#include <limits>

namespace tramelo
{
namespace
{
constexpr double hitNan = std::numeric_limits<double>::quiet_NaN();
constexpr double hitInf = std::numeric_limits<double>::infinity();

TEST(LoopStripHit, EdgesWithin10PxResizeTheStartWinsATieInsideMovesElsewhereCreates)
{
    struct Case
    {
        const char* what;
        double start, end, pointerX;
        LoopStripHitKind kind;
    };
    // 0.1 px/ms, scroll 0: x = ms / 10.
    for (const auto& c : { Case { "on the start", 1000, 3000, 100, LoopStripHitKind::resizeStart },
                           Case { "10 px left of the start", 1000, 3000, 90, LoopStripHitKind::resizeStart },
                           Case { "11 px left of the start", 1000, 3000, 89, LoopStripHitKind::create },
                           Case { "near the end", 1000, 3000, 305, LoopStripHitKind::resizeEnd },
                           Case { "inside", 1000, 3000, 200, LoopStripHitKind::move },
                           Case { "past the end", 1000, 3000, 320, LoopStripHitKind::create },
                           Case { "exactly between close edges", 1000, 1100, 105, LoopStripHitKind::resizeStart },
                           Case { "closer to the end of close edges", 1000, 1100, 106, LoopStripHitKind::resizeEnd },
                           Case { "start equals end", 1000, 1000, 100, LoopStripHitKind::create },
                           Case { "start after end", 3000, 1000, 200, LoopStripHitKind::create } })
        EXPECT_EQ(resolveLoopStripHit(true, c.start, c.end, c.pointerX * 10, c.pointerX, 0.1, 0).kind, c.kind) << c.what;
}

TEST(LoopStripHit, NoRegionMissingEndsAndUnusableInputsCreate)
{
    struct Case
    {
        const char* what;
        bool hasRegion;
        std::optional<double> start, end;
        double pointerMs, pointerX, zoom;
    };
    for (const auto& c : { Case { "no region", false, 1000, 3000, 2000, 200, 0.1 }, Case { "no start", true, std::nullopt, 3000, 2000, 200, 0.1 },
                           Case { "no end", true, 1000, std::nullopt, 2000, 200, 0.1 }, Case { "NaN x", true, 1000, 3000, 2000, hitNan, 0.1 },
                           Case { "infinite time", true, 1000, 3000, hitInf, 200, 0.1 }, Case { "zero zoom", true, 1000, 3000, 2000, 200, 0 },
                           Case { "NaN zoom", true, 1000, 3000, 2000, 200, hitNan }, Case { "infinite zoom", true, 1000, 3000, 2000, 200, hitInf } })
        EXPECT_EQ(resolveLoopStripHit(c.hasRegion, c.start, c.end, c.pointerMs, c.pointerX, c.zoom, 0).kind, LoopStripHitKind::create) << c.what;

    // A scrolled view measures the edges from the scroll.
    EXPECT_EQ(resolveLoopStripHit(true, 6000, 9000, 6000, 100, 0.1, 5000).kind, LoopStripHitKind::resizeStart);
}
} // namespace
} // namespace tramelo

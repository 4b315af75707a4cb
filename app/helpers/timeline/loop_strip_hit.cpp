/*
 * Decides what a press in the loop strip does from the pointer's distance to the region's edges in
 * pixels. Unusable input comes first, then the edges, then the inside, so an edge can still be
 * grabbed from within the region.
 */
#include "app/helpers/timeline/loop_strip_hit.h"

#include <cmath>

namespace tramelo
{
namespace
{
constexpr double edgeGrabPx = 10.0;
}

LoopStripHit resolveLoopStripHit(bool hasRegion, std::optional<double> loopStartMs, std::optional<double> loopEndMs, double pointerMs,
                                 double pointerX, double pixelsPerMs, double scrollMs) noexcept
{
    // The negated comparison rejects an empty or reversed region and also bounds that are NaN.
    if (! hasRegion || ! loopStartMs.has_value() || ! loopEndMs.has_value() || ! std::isfinite(pointerX) || ! std::isfinite(pointerMs)
        || ! std::isfinite(pixelsPerMs) || pixelsPerMs <= 0.0 || ! (*loopStartMs < *loopEndMs))
        return { LoopStripHitKind::create };

    const auto startX = (*loopStartMs - scrollMs) * pixelsPerMs;
    const auto endX = (*loopEndMs - scrollMs) * pixelsPerMs;
    const auto dStart = std::abs(pointerX - startX);
    const auto dEnd = std::abs(pointerX - endX);
    const auto nearStart = dStart <= edgeGrabPx;
    const auto nearEnd = dEnd <= edgeGrabPx;
    // Both edges are in reach when the region is narrow: with edges at x 100 and 106, a press at
    // 104 is 4 px from the start and 2 px from the end, so it resizes the end.
    if (nearStart && nearEnd)
        return { dStart > dEnd ? LoopStripHitKind::resizeEnd : LoopStripHitKind::resizeStart };
    if (nearStart)
        return { LoopStripHitKind::resizeStart };
    if (nearEnd)
        return { LoopStripHitKind::resizeEnd };
    if ((*loopStartMs <= pointerMs && pointerMs <= *loopEndMs) || (startX <= pointerX && pointerX <= endX))
        return { LoopStripHitKind::move };
    return { LoopStripHitKind::create };
}

} // namespace tramelo

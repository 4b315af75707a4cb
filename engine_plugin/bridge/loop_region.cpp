/*
 * Decides whether a requested loop is usable: enabled with start -2 and end 3, it gives a loop
 * from 0 to 3.
 */
#include "engine_plugin/bridge/loop_region.h"

namespace tramelo_engine
{

LoopRegion nextLoopRegion(const LoopRegion& previous, bool enabled, double startSeconds, double endSeconds) noexcept
{
    // Any comparison with NaN is false, so NaN takes the fallback value.
    const double start = startSeconds > 0.0 ? startSeconds : 0.0;
    const double end = endSeconds > start ? endSeconds : start;
    if (enabled && end > start + LoopRegion::minimumSeconds)
        return { true, start, end };
    return { false, previous.startSeconds, previous.endSeconds };
}

} // namespace tramelo_engine

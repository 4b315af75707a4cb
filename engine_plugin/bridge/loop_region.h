#pragma once

#include "engine_plugin/engine/loop_region.h"

namespace tramelo_engine
{

// "setLoopRegion": start is clamped to 0 or above (NaN: 0), end to start or
// above (NaN: start); a region of one microsecond or less switches the loop
// off and keeps the previous bounds.
LoopRegion nextLoopRegion(const LoopRegion& previous, bool enabled, double startSeconds, double endSeconds) noexcept;

} // namespace tramelo_engine

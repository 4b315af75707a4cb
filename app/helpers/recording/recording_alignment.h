#pragma once

#include <chrono>
#include <utility>

namespace tramelo
{

// Where a finished take goes on the timeline: its clip position in
// milliseconds (never before zero) and the whole milliseconds trimmed from
// its start when it began before zero. The start must be finite.
std::pair<double, std::chrono::milliseconds> recordingPlacement(double timelineStartMs);

} // namespace tramelo

#pragma once

#include "engine_plugin/engine/automation_point.h"

#include <span>
#include <vector>

namespace tramelo_engine
{

// The value of a lane at a time, linear between breakpoints. No points: the
// fallback; before the first or after the last point: that point's value.
// At a time shared by several points the last of them holds. Points must be
// sorted by time. Audio thread: no allocation, a binary search.
double evaluateAutomationCurve(std::span<const AutomationPoint> points, double timeMs, double fallback) noexcept;

// Between two neighbours lo.x <= t < hi.x; two points closer than 1e-9 ms
// count as one step to hi.
double interpolateAutomationSegment(const AutomationPoint& lo, const AutomationPoint& hi, double timeMs) noexcept;

// The form every stored lane keeps: times below 0 (and non-finite ones)
// become 0, values are limited to 0..maximum (NaN to 0), then the points are
// sorted by time, points sharing a time in the order given.
void sanitiseAutomationPoints(std::vector<AutomationPoint>& points, float maximum);

} // namespace tramelo_engine

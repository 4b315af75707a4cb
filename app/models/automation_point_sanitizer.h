#pragma once

#include "app/models/automation_point.h"

#include <string_view>

namespace tramelo
{

// Every writer of automation runs these before it stores or sends points.
double sanitizeAutomationTimeMs(double value) noexcept;     // not finite or <= 0: 0
double sanitizeAutomationLengthMs(double value) noexcept;   // not finite or <= 50: 50

// New points: times sanitised, values 0 when not finite then clamped 0..1,
// sorted by time. Points past the project end are kept.
AutomationPoints sanitizeAutomationPointsPreservingFutureTimes(const AutomationPoints& points);

// A lane's resting value: 0.75 for "volume", the middle for any other target.
double defaultAutomationValue(std::string_view targetId) noexcept;

// The points sanitised as above; a lane left without points holds the
// target's default value from the start.
AutomationPoints sanitizeAutomationPointsOrDefault(const AutomationPoints& points, std::string_view targetId);

} // namespace tramelo

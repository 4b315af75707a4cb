#pragma once

#include "app/models/automation_point.h"

namespace tramelo
{

// Every writer of automation runs these before it stores or sends points.
double sanitizeAutomationTimeMs(double value) noexcept;     // not finite or <= 0: 0
double sanitizeAutomationLengthMs(double value) noexcept;   // not finite or <= 50: 50

// New points: times sanitised, values 0 when not finite then clamped 0..1,
// sorted by time. Points past the project end are kept.
AutomationPoints sanitizeAutomationPointsPreservingFutureTimes(const AutomationPoints& points);

} // namespace tramelo

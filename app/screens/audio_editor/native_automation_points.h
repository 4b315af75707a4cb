#pragma once

#include "app/models/automation_point.h"
#include "embedding/encodable_value.h"

namespace tramelo
{

// Point lists as the engine takes them: a row's volume points in their
// stored form ("x" in milliseconds, "volume"), every other curve as
// normalised points ("x", "value" limited to 0..1; a value that is not a
// number reads as 0).
embedding::EncodableList volumePointsForEngine(const AutomationPoints& points);
embedding::EncodableList normalizedPointsForEngine(const AutomationPoints& points);

} // namespace tramelo

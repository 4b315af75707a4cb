#pragma once

#include "app/models/automation_point.h"

#include <cstdint>
#include <string>

namespace tramelo
{

// One saved automation lane of a row: the target's description and points.
struct AutomationLaneSnapshot
{
    std::string targetId = "volume";
    std::string label = "Volume";
    std::int64_t effectIndex = -1;
    std::string paramId;
    std::string type = "float";
    std::string unit;
    double min = 0.0;
    double max = 1.0;
    AutomationPoints points;

    Json toJson() const;
    static AutomationLaneSnapshot fromJson(const Json& object);

    bool operator==(const AutomationLaneSnapshot&) const = default;
};

// A lane for a target the row does not describe yet, with what its id says:
// its parameter (or the whole id) as label, its effect index and parameter
// id, and the gain-UI range 0..3 for row and master gain. No points.
AutomationLaneSnapshot automationLaneForTargetId(const std::string& targetId);

} // namespace tramelo

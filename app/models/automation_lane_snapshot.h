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

} // namespace tramelo

#pragma once

#include "app/core/json_text.h"

#include <string_view>
#include <vector>

namespace tramelo
{

// One breakpoint of an automation curve: x in milliseconds, value normalised
// 0..1. The stored form keeps the value under "volume" for every target.
struct AutomationPoint
{
    double x = 0.0;
    double value = 0.0;

    Json toJson() const;

    // Both "x" and "volume" must hold numbers.
    static AutomationPoint fromJson(const Json& object);

    bool operator==(const AutomationPoint&) const = default;
};

using AutomationPoints = std::vector<AutomationPoint>;

Json automationPointsToJson(const AutomationPoints& points);

// The list under `key` (absent: empty); every entry must be a point object.
AutomationPoints automationPointsField(const Json& object, std::string_view key);

} // namespace tramelo

#pragma once

#include "app/models/automation_clip_snapshot.h"
#include "app/models/automation_lane_snapshot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// The saved mix and automation state of one row. Gain (gain-UI scale) and
// pan are read as stored; the loader applies the gain rule.
struct RowStateSnapshot
{
    std::int64_t row = 0;
    std::int64_t rowId = -1;
    double gain = 2.0;
    double pan = 0.5;
    AutomationPoints volumeAutomation;
    std::vector<AutomationLaneSnapshot> automationLanes;
    std::vector<AutomationClipSnapshot> automationClips;
    std::optional<std::string> selectedAutomationTargetId;
    bool muted = false;
    bool soloed = false;
    std::string roleOverride;   // normalised
    std::string groupId;
    std::string inputDeviceName;
    std::int64_t inputChannelStart = 0;
    std::int64_t inputChannelCount = 1;

    Json toJson() const;
    static RowStateSnapshot fromJson(const Json& object);

    bool operator==(const RowStateSnapshot&) const = default;
};

} // namespace tramelo

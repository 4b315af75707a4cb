#pragma once

#include "app/models/automation_clip_snapshot.h"
#include "app/models/automation_lane_snapshot.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tramelo
{

// One explicit automation target of a row: its description and points (a
// lane snapshot) and whether its plug-in parameter could not be found.
struct AutomationTargetLane
{
    AutomationLaneSnapshot lane;
    bool orphan = false;

    bool operator==(const AutomationTargetLane&) const = default;
};

// The editor's mix and automation state of one row, by row index.
struct RowMixState
{
    double gain = 2.0;
    double pan = 0.5;
    bool muted = false;
    bool soloed = false;
    AutomationPoints volumeAutomation { { 0.0, 0.75 } };
    std::vector<AutomationTargetLane> targetLanes;   // in the order the row holds them; never "volume"
    std::optional<std::string> selectedAutomationTargetId;
    // Automation clips by target id, in insertion order; empty except between
    // a clip edit and the next folding into lane points.
    std::vector<std::pair<std::string, std::vector<AutomationClipSnapshot>>> automationClips;

    bool operator==(const RowMixState&) const = default;
};

} // namespace tramelo

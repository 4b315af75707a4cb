#pragma once

#include "app/models/automation_clip_snapshot.h"
#include "app/models/automation_lane_snapshot.h"
#include "app/models/effect_snapshot.h"

#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// A copied chain: its effects without engine instances and, for a row, the
// row's effect automation and selected target. Never changed once made.
struct EffectsClipboardEntry
{
    EffectChain effects;
    std::vector<AutomationLaneSnapshot> automationLanes;
    std::vector<AutomationClipSnapshot> automationClips;
    std::optional<std::string> selectedAutomationTargetId;
};

} // namespace tramelo

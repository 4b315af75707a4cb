#pragma once

#include "engine_plugin/engine/automation_point.h"

#include <juce_core/juce_core.h>

#include <limits>
#include <vector>

namespace tramelo_engine
{

// An automation lane that drives one parameter of the effect at a chain
// position; the position moves with reorders and removals of that chain.
struct EffectParameterLane
{
    int effectIndex = 0;
    juce::String parameterId;
    float min = 0.0f;
    float max = 1.0f;
    std::vector<AutomationPoint> points;
    // NaN: the next automation pass applies the lane afresh.
    float lastAppliedValue = std::numeric_limits<float>::quiet_NaN();
};

} // namespace tramelo_engine

#pragma once

#include "app/core/json_text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tramelo
{

// One live effect slot as the assistant's project state describes it.
struct EffectState
{
    std::int64_t effectIndex = 0;
    std::string instanceId;      // empty for every slot when the engine's id and name lists differ in length
    std::string effectId;        // the display name then
    std::string modelPluginId;   // the producer model's plug-in id; empty when unknown
    std::string name;
    bool isBypassed = false;
    // The slot's exposed parameters, each in its own JSON form.
    std::vector<Json> parameters;

    // "effectIndex", "instanceId", "effectId", "modelPluginId" (only when
    // not empty), "name", "isBypassed", "parameters", in this order.
    Json toJson() const;
};

} // namespace tramelo

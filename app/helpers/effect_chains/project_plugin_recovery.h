#pragma once

// A project chain as the panels list it: the saved slots in order, the live
// ones numbered by their place in the engine's chain, the slots of plug-ins
// missing on this computer without one.

#include "app/core/json_text.h"
#include "app/models/effect_snapshot.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tramelo
{

// One position of a project chain: its saved slot and its live index in the
// engine chain, none while its plug-in is missing on this computer.
struct ProjectEffectSlot
{
    EffectSnapshot snapshot;
    std::optional<std::int64_t> liveIndex;

    // {"snapshot": {...}, "liveIndex": n or null}.
    Json toJson() const;
    // None when the snapshot does not decode.
    static std::optional<ProjectEffectSlot> fromJson(const Json& object);
};

// Live indices 0, 1, 2, ... over the available slots in chain order.
std::vector<ProjectEffectSlot> projectEffectSlots(const EffectChain& chain,
                                                  const std::function<bool(const EffectSnapshot&)>& isUnavailable);

} // namespace tramelo

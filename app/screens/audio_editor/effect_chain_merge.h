#pragma once

#include "app/models/effect_snapshot.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace tramelo
{

// The engine never holds the slots of plug-ins that cannot be loaded, so a
// chain read from it lacks them. Puts the saved slots of unavailable
// plug-ins back between the live ones: each stays right before the next
// saved slot that is still live (after new live slots ahead of that one);
// saved available slots no longer live drop out; live slots that were never
// saved keep their live order. Unavailable slots the live list already holds
// are not put back again.
EffectChain retainUnavailableEffects(const EffectChain& saved, const EffectChain& live,
                                     const std::function<bool(const EffectSnapshot&)>& isUnavailable);

// isUnavailable, except for the slots of the live chain's engine instances:
// a slot the engine holds is live whatever the catalogue says.
std::function<bool(const EffectSnapshot&)> unavailableUnlessLive(const EffectChain& live,
                                                                 std::function<bool(const EffectSnapshot&)> isUnavailable);

// Where the effect at savedIndex of a saved chain sits in the engine's chain,
// which lacks the unavailable slots: the number of available slots before it.
// None for an unavailable slot (the engine has no place for it); an index
// outside the saved chain is answered as it is.
std::optional<std::int64_t> liveEffectIndex(const EffectChain& saved, std::int64_t savedIndex,
                                            const std::function<bool(const EffectSnapshot&)>& isUnavailable);

} // namespace tramelo

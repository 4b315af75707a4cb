#pragma once

#include "app/models/effect_snapshot.h"

namespace tramelo
{

// The master bus chain.
struct MasterEffectsSnapshot
{
    EffectChain effects;

    Json toJson() const;
    static MasterEffectsSnapshot fromJson(const Json& object);

    bool operator==(const MasterEffectsSnapshot&) const = default;
};

} // namespace tramelo

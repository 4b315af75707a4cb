#pragma once

#include "app/models/effect_snapshot.h"

#include <cstdint>

namespace tramelo
{

// The saved effect chain of one row, found again by index or row id.
struct RowEffectsSnapshot
{
    std::int64_t row = 0;
    std::int64_t rowId = -1;
    EffectChain effects;

    Json toJson() const;
    static RowEffectsSnapshot fromJson(const Json& object);

    bool operator==(const RowEffectsSnapshot&) const = default;
};

// In a project's row chain object: the chain of a group's lead row that its
// row calls do not reach (they reach the group's chain, saved as "effects").
inline constexpr const char* leadRowOwnEffectsKey = "ownEffects";

} // namespace tramelo

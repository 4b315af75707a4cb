#pragma once

// The rows and built-in effects a planned mix may touch, and the one change
// of a mix. Only what the effect rules test; the mixing planner builds on
// these records.

#include "app/core/json_text.h"

#include <map>
#include <set>
#include <string>

namespace tramelo
{

// One mix change: its type and its data object.
struct MixAction
{
    std::string type;
    Json data = Json::object();
};

// Immutable once made.
class MixGenerationScope
{
public:
    static MixGenerationScope rows(std::set<int> rowIndexes, std::map<int, std::set<std::string>> excludedEffectsByRow);
    static MixGenerationScope none();

    const std::set<int>& rowIndexes() const noexcept { return rowSet; }
    const std::map<int, std::set<std::string>>& excludedEffectsByRow() const noexcept { return excluded; }
    bool isNone() const noexcept { return nothing; }

    // Effect actions ("ensure_effect", "adjust_effect_param_by_name") on a
    // row of the scope are refused for the built-in effects excluded there;
    // everything else passes.
    bool permitsGeneratedEffectConstraint(const MixAction& action) const;

private:
    MixGenerationScope() = default;

    std::set<int> rowSet;
    std::map<int, std::set<std::string>> excluded;
    bool nothing = false;
};

} // namespace tramelo

#pragma once

#include "app/models/effect_snapshot.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tramelo
{

// A group of rows mixed through one group bus with its own effect chain.
struct TrackGroup
{
    std::string id;
    std::string name = "Group";
    std::int64_t color = 0;
    std::vector<std::int64_t> rowIds;
    double gain = 2.0;
    double pan = 0.5;
    bool muted = false;
    bool soloed = false;
    bool collapsed = false;
    EffectChain effects;

    Json toJson() const;

    // Only number row ids are kept (as integers, negatives dropped); effect
    // entries that are not objects are skipped. Gain and pan are not clamped.
    static TrackGroup fromJson(const Json& object);

    bool operator==(const TrackGroup&) const = default;
};

// Group chains by group id, as they played when a step dropped their groups:
// the engine makes a group that comes back with an empty chain.
using GroupChains = std::map<std::string, EffectChain>;

// The group whose first row is the row with that id (the row leads it); none otherwise.
const TrackGroup* trackGroupLedBy(const std::vector<TrackGroup>& groups, std::int64_t rowId);

} // namespace tramelo

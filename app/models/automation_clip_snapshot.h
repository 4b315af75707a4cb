#pragma once

#include "app/models/automation_point.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tramelo
{

// One automation clip of a row: a curve with its own start, length and
// stacking lane that overrides the row's lane for its target while it plays.
// Points are relative to the clip's start.
struct AutomationClipSnapshot
{
    std::string id;
    std::string targetId;
    std::optional<std::string> label;
    std::optional<std::string> patternId;
    std::int64_t row = 0;
    std::int64_t lane = 0;
    double startMs = 0.0;
    double lengthMs = 1000.0;
    bool muted = false;
    AutomationPoints points;

    // All ten keys, always; an absent label or pattern id is written null.
    Json toJson() const;

    // Defaults: target "volume", start 0, length 1000, lane clamped
    // 0..1048576, a missing id "clip_<target>_<rounded start>". Null counts
    // as missing; wrong types throw JsonDecodeError.
    static AutomationClipSnapshot fromJson(const Json& object);

    bool operator==(const AutomationClipSnapshot&) const = default;
};

} // namespace tramelo

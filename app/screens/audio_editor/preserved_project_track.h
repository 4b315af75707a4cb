#pragma once

#include "app/core/json_text.h"

#include <cstdint>
#include <string>

namespace tramelo
{

// A saved clip entry the load could not admit. Every save writes it back
// unchanged at its position, and the next open tries it again, so a moved
// file or a refused clip never costs the user the clip.
struct PreservedProjectTrack
{
    std::int64_t position = 0;   // index in the loaded "tracks" list
    Json entry;                  // the loaded clip object, unchanged
    std::string reason;

    bool operator==(const PreservedProjectTrack&) const = default;
};

struct ProjectModel;

// Stores the entry under its trimmed clip id, or "project_track_<position>"
// when the id is blank.
void preserveRejectedProjectTrack(ProjectModel& project, const Json& entry, std::int64_t position, std::string reason);

} // namespace tramelo

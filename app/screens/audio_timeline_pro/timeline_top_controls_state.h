#pragma once

#include "app/screens/audio_editor/timeline/timeline_callbacks.h"

#include <cstdint>
#include <string>

namespace tramelo
{

// What the editor's top bar shows for the timeline's tool, snapping and grid.
// The defaults are the record before any timeline has published one.
struct TimelineTopControlsState
{
    bool snapEnabled = true;
    TimelineGridMode gridMode = TimelineGridMode::adaptive;
    std::int64_t divisionsPerBar = 4;
    std::string gridLabel = "1/4";
    std::string toolLabel = "Select";
    std::string toolIcon = "near_me_outlined";
    bool selectToolActive = true;

    bool operator==(const TimelineTopControlsState&) const = default;
};

} // namespace tramelo

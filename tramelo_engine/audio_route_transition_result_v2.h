#pragma once

#include "tramelo_engine/audio_route_snapshot_provider_v2.h"

#include <cstdint>
#include <string>

namespace tramelo
{

// The outcome of a route transition.
struct AudioRouteTransitionResultV2
{
    AudioRouteTransitionStatusV2 status = AudioRouteTransitionStatusV2::failure;
    int64_t generation = 0;
    // 0 for results the client made itself.
    int64_t transitionId = 0;
    std::string code;
    int64_t elapsedMs = 0;
    AudioRouteSnapshotV2 snapshot;
};

} // namespace tramelo

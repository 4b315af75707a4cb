#pragma once

#include "tramelo_engine/audio_route_snapshot_provider_v2.h"

#include <string>

namespace tramelo
{

// The outcome of a V2 playback start-up.
struct AudioPlaybackStartupResultV2
{
    bool success = false;
    // Why not, or the code of a deferred start; read by the retry policy.
    std::string diagnosticCode;
    AudioRouteSnapshotV2 routeSnapshot;
    // An audio hold (a call or other audio) deferred the start.
    bool playbackDeferred = false;
    // "none", "phone_call", "app_call" or "other_audio".
    std::string holdReason = "none";
};

} // namespace tramelo

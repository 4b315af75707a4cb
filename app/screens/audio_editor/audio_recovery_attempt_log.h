#pragma once

#include "tramelo_engine/audio_route_transition_result_v2.h"

#include <cstdint>
#include <string>

namespace tramelo
{

// One debug line per attempt of the route coordinator to recover playback;
// every fact it lacks reads "null".
void logAudioRecoveryAttempt(const std::string& trigger, std::int64_t attempt, const AudioRouteTransitionResultV2& result);

} // namespace tramelo

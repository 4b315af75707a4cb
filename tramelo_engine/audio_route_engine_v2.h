#pragma once

#include "embedding/async/task.h"
#include "tramelo_engine/audio_route_transition_result_v2.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tramelo
{

// The engine's V2 route requests as the route coordinator sends them. The
// engine client answers them itself on this platform (trameloEngine());
// another implementation stands in where route requests reach an engine.
class AudioRouteEngineV2
{
public:
    virtual ~AudioRouteEngineV2() = default;

    virtual async::Task<AudioRouteTransitionResultV2> setAudioRouteIntentV2(
        AudioRouteIntentV2 intent, int64_t generation, std::optional<int64_t> monitoringTargetRow,
        AudioRouteIntentOperationV2 operation, std::optional<int64_t> recordingChannelCount,
        std::optional<int64_t> recordingChannelStart) const = 0;
    virtual async::Task<AudioRouteTransitionResultV2> applyAudioRouteConfigurationV2(
        int64_t generation, const std::optional<std::string>& outputId) const = 0;
    virtual async::Task<> stopAudioRouteMonitoringV2() const = 0;

    // The requests of TrameloEngine.
    static const AudioRouteEngineV2& trameloEngine();
};

} // namespace tramelo

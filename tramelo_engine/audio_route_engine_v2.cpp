/*
 * Forwards route requests made through the AudioRouteEngineV2 interface to TrameloEngine, using
 * one shared object that holds no state.
 */
#include "tramelo_engine/audio_route_engine_v2.h"

#include "tramelo_engine/tramelo_engine.h"

namespace tramelo
{
namespace
{
class TrameloEngineRouteRequests final : public AudioRouteEngineV2
{
public:
    // The channel count comes before the channel start here, while
    // AudioRouteCoordinatorV2::transitionIntent takes the start first. Both are optional int64_t,
    // so swapped arguments would still compile.
    async::Task<AudioRouteTransitionResultV2> setAudioRouteIntentV2(
        AudioRouteIntentV2 intent, int64_t generation, std::optional<int64_t> monitoringTargetRow,
        AudioRouteIntentOperationV2 operation, std::optional<int64_t> recordingChannelCount,
        std::optional<int64_t> recordingChannelStart) const override
    {
        return TrameloEngine::setAudioRouteIntentV2(intent, generation, monitoringTargetRow, operation,
                                                    recordingChannelCount, recordingChannelStart);
    }

    async::Task<AudioRouteTransitionResultV2> applyAudioRouteConfigurationV2(
        int64_t generation, const std::optional<std::string>& outputId) const override
    {
        return TrameloEngine::applyAudioRouteConfigurationV2(generation, outputId);
    }

    async::Task<> stopAudioRouteMonitoringV2() const override { return TrameloEngine::stopAudioRouteMonitoringV2(); }
};
} // namespace

const AudioRouteEngineV2& AudioRouteEngineV2::trameloEngine()
{
    // Made on the first call and kept until the program ends, so the reference a coordinator
    // stores stays valid.
    static const TrameloEngineRouteRequests requests;
    return requests;
}

} // namespace tramelo

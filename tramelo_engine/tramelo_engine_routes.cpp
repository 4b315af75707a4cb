/*
 * Keeps track of the audio route and answers the playback startup and route requests that depend
 * on it. The methods share one cached snapshot in engineClientState(): initialisePlaybackV2 clears
 * it, initialiseForImplementation refills it after a successful start, and
 * acceptVerifiedAudioRouteTransitionV2 replaces it later. validatePlaybackV2 compares that
 * snapshot with a fresh read. The route intent and apply methods make no engine call and answer at
 * once with a failure result.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tramelo_engine/audio_route_snapshot_provider_v2.h"
#include "tramelo_engine/engine_call.h"
#include "tramelo_engine/engine_client_state.h"
#include "tramelo_engine/reply_conversions.h"
#include "tramelo_engine/reply_values.h"

namespace tramelo
{

using async::Task;
using embedding::EncodableValue;

Task<bool> TrameloEngine::initialiseForImplementation(BluetoothImplementationV2 implementation)
{
    if (implementation != BluetoothImplementationV2::v2)
        co_return co_await initialise();

    const auto startup = co_await initialisePlaybackV2();
    // Must follow the await above, which clears the cache itself. A failed start stores null, and
    // validatePlaybackV2 answers false for as long as the cache is null.
    engineClientState().cachedRouteSnapshot =
        startup.success ? std::make_shared<const AudioRouteSnapshotV2>(startup.routeSnapshot) : nullptr;
    co_return startup.success;
}

Task<AudioPlaybackStartupResultV2> TrameloEngine::initialisePlaybackV2()
{
    // A shutdown still in progress is waited out before the cache is touched. The task is copied
    // before suspending, so the await does not lean on a pointer into shared state that may change
    // meanwhile.
    if (const auto* running = engineClientState().runningShutdown())
        co_await Task<>(*running);

    engineClientState().cachedRouteSnapshot.reset();
    co_return unavailablePlaybackStartupV2();
}

AudioPlaybackStartupResultV2 TrameloEngine::unavailablePlaybackStartupV2(const std::string& code)
{
    // The success field is not set here and keeps its default. The same result is stored for
    // lastPlaybackStartupResult() and returned.
    AudioPlaybackStartupResultV2 result;
    result.diagnosticCode = code;
    result.routeSnapshot = MethodChannelAudioRouteSnapshotProviderV2::unavailable("startup", "nativeV2PlaybackUnavailable");
    engineClientState().lastPlaybackStartupResult = std::make_shared<const AudioPlaybackStartupResultV2>(result);
    return result;
}

Task<bool> TrameloEngine::preparePlaybackRoute(const std::string& reason)
{
    return callEngine<bool>({ "preparePlaybackRoute", ErrorPolicy::A, { { "reason", reason } } }, reply::flagOrFalse, false);
}

Task<bool> TrameloEngine::validatePlaybackV2()
{
    // Holding the shared pointer keeps this snapshot alive across the await below, even if the
    // cache is replaced meanwhile. Exactly one output is required: zero or two give false without
    // a fresh read.
    const auto cached = engineClientState().cachedRouteSnapshot;
    if (cached == nullptr || cached->outputs.size() != 1)
        co_return false;

    const auto fresh = co_await getAudioRouteSnapshotV2();
    co_return AudioRouteSnapshotV2::stillVerifies(*cached, fresh);
}

Task<AudioRouteSnapshotV2> TrameloEngine::getAudioRouteSnapshotV2()
{
    return MethodChannelAudioRouteSnapshotProviderV2::instance().readSnapshot();
}

Task<AudioRouteInfo> TrameloEngine::getAudioRouteInfo()
{
    return callEngine<AudioRouteInfo>(callWithoutArguments("getAudioRouteInfo", ErrorPolicy::B),
                                      [](const EncodableValue& value) {
                                          return value.isNull() ? AudioRouteInfo {}
                                                                : AudioRouteInfo::fromMap(reply::stringKeyedMap(value));
                                      },
                                      {});
}

Task<bool> TrameloEngine::resumeDeferredPlaybackV2()
{
    return callEngine<bool>(callWithoutArguments("resumeDeferredPlaybackV2", ErrorPolicy::E),
                            [](const EncodableValue& value) { return reply::isExactlyTrue(value); }, false);
}

Task<AudioRouteTransitionResultV2> TrameloEngine::setAudioRouteIntentV2(AudioRouteIntentV2, int64_t generation,
                                                                        std::optional<int64_t>, AudioRouteIntentOperationV2,
                                                                        std::optional<int64_t>, std::optional<int64_t>)
{
    // Of the arguments, generation alone is used, echoed in the result; the task is already
    // complete when returned.
    return Task<AudioRouteTransitionResultV2>::completed(unavailableRouteTransitionV2(generation, "recording_route_unsupported"));
}

Task<AudioRouteTransitionResultV2> TrameloEngine::applyAudioRouteConfigurationV2(int64_t generation,
                                                                                 const std::optional<std::string>&)
{
    return Task<AudioRouteTransitionResultV2>::completed(unavailableRouteTransitionV2(generation));
}

void TrameloEngine::acceptVerifiedAudioRouteTransitionV2(const AudioRouteTransitionResultV2& result)
{
    // A failure result, such as one built by unavailableRouteTransitionV2, leaves the cached
    // snapshot as it was.
    if (result.status != AudioRouteTransitionStatusV2::failure)
        engineClientState().cachedRouteSnapshot = std::make_shared<const AudioRouteSnapshotV2>(result.snapshot);
}

Task<> TrameloEngine::stopAudioRouteMonitoringV2()
{
    return Task<>::completed();
}

// Can be null, for instance after initialisePlaybackV2 has cleared the cache, so callers must
// check before reading outputs.
std::shared_ptr<const AudioRouteSnapshotV2> TrameloEngine::cachedRouteSnapshot()
{
    return engineClientState().cachedRouteSnapshot;
}

std::shared_ptr<const AudioPlaybackStartupResultV2> TrameloEngine::lastPlaybackStartupResult()
{
    return engineClientState().lastPlaybackStartupResult;
}

AudioRouteTransitionResultV2 TrameloEngine::unavailableRouteTransitionV2(int64_t generation, const std::string& code)
{
    AudioRouteTransitionResultV2 result;
    result.status = AudioRouteTransitionStatusV2::failure;
    result.generation = generation;
    result.code = code;
    result.snapshot = unavailableRouteSnapshotV2("nativeApplyUnavailable");
    return result;
}

AudioRouteSnapshotV2 TrameloEngine::unavailableRouteSnapshotV2(const std::string& reason)
{
    return MethodChannelAudioRouteSnapshotProviderV2::unavailable("coordinator", reason);
}

} // namespace tramelo

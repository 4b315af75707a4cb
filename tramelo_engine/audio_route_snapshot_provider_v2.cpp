/*
 * Reads route snapshots from the engine's maps and judges whether a snapshot shows usable playback
 * or still matches a route verified earlier. Reading goes from the top-level map down through the
 * fromMap functions of the nested facts, and most odd values fall back to a default or stay unset.
 * The judging functions treat an unset fact as not fulfilled, so missing information never counts
 * as healthy. The provider at the end reads nothing and completes at once with a snapshot that
 * fails both health checks.
 */
#include "tramelo_engine/audio_route_snapshot_provider_v2.h"

#include "tramelo_engine/reply_values.h"

#include <juce_core/juce_core.h>

namespace tramelo
{
namespace
{
using embedding::EncodableMap;
using embedding::EncodableValue;
using namespace route_wire;

// A value that is not a list gives no endpoints, and items that are not maps are skipped. The size
// of the result can therefore be smaller than that of the list, which matters to the checks that
// ask for exactly one output.
std::vector<AudioRouteEndpointV2> endpoints(const EncodableValue& value)
{
    std::vector<AudioRouteEndpointV2> read;
    if (const auto items = reply::listItems(value))
        for (const auto& item : *items)
            if (const auto map = mapValue(item))
                read.push_back(AudioRouteEndpointV2::fromMap(*map));
    return read;
}

int64_t utcMilliseconds(const EncodableValue& value)
{
    const auto* text = value.getIf<std::string>();
    if (text == nullptr)
        return 0;
    // An unparsable date reads as the epoch.
    return juce::Time::fromISO8601(juce::String::fromUTF8(text->c_str())).toMilliseconds();
}
} // namespace

// An error thrown by one of the nested readers is not caught here, so the caller gets either a
// whole snapshot or the error.
AudioRouteSnapshotV2 AudioRouteSnapshotV2::fromMap(const EncodableMap& map)
{
    const auto at = [&map](std::string_view key) -> const EncodableValue& { return reply::entry(map, key); };

    AudioRouteSnapshotV2 snapshot;
    if (const auto reasons = mapValue(at("unavailableReasons")))
        for (const auto& [source, reason] : *reasons)
            snapshot.unavailableReasons[reply::textForm(source)] = reply::textForm(reason);
    snapshot.schemaVersion = nullableInt(at("schemaVersion"));
    snapshot.capturedAtUtcMilliseconds = utcMilliseconds(at("capturedAtUtc"));
    snapshot.captureDurationMs = nullableInt(at("captureDurationMs"));
    snapshot.implementation = implementationFromWire(at("implementation"));
    snapshot.generation = nullableInt(at("generation"));
    snapshot.transitionId = nullableInt(at("transitionId"));
    snapshot.coordinatorManaged = reply::isExactlyTrue(at("coordinatorManaged"));
    snapshot.captureConsistency = captureConsistencyFromWire(at("captureConsistency"));
    snapshot.inputs = endpoints(at("inputs"));
    snapshot.outputs = endpoints(at("outputs"));
    // A missing session, juce or observation map is read as an empty one, so its facts take their
    // fallbacks. The probe and the interruption below stay unset instead, which tells "not
    // reported" from "reported without facts".
    snapshot.session = AudioSessionFactsV2::fromMap(mapValue(at("session")).value_or(EncodableMap()));
    snapshot.juce = JuceRouteFactsV2::fromMap(mapValue(at("juce")).value_or(EncodableMap()));
    snapshot.intent = intentFromWire(at("intent"));
    snapshot.observation = AudioRouteObservationFactsV2::fromMap(mapValue(at("observation")).value_or(EncodableMap()));
    if (const auto probe = mapValue(at("duplexProbe")))
        snapshot.duplexProbe = AudioRouteDuplexProbeFactsV2::fromMap(*probe);
    if (const auto interruption = mapValue(at("interruption")))
        snapshot.interruption = AudioRouteInterruptionFactsV2::fromMap(*interruption);
    return snapshot;
}

bool AudioRouteSnapshotV2::isHealthyPlaybackFallback(bool forMonitoring) const noexcept
{
    // The comparisons with true and 0 fail for an unset optional. An unknown input count is thus
    // not taken for zero inputs: a device open with 2 outputs and no input count reported is not
    // healthy.
    return intent == AudioRouteIntentV2::playbackOnly && juce.deviceOpen == true && juce.activeInputChannels == 0
           && juce.activeOutputChannels.value_or(0) > 0 && (! forMonitoring || juce.audioCallbackAttached == true);
}

bool AudioRouteSnapshotV2::nameTheSameOutput(const AudioRouteSnapshotV2& earlier, const AudioRouteSnapshotV2& later) noexcept
{
    if (earlier.outputs.size() != 1 || later.outputs.size() != 1)
        return false;
    const auto& before = earlier.outputs.front();
    const auto& after = later.outputs.front();
    // Uids decide alone when both sides have one, so two devices of the same name but different
    // uids differ. If one side lacks its uid, the names decide.
    if (! before.uid.empty() && ! after.uid.empty())
        return before.uid == after.uid;
    return ! before.name.empty() && before.name == after.name;
}

bool AudioRouteSnapshotV2::stillVerifies(const AudioRouteSnapshotV2& verified, const AudioRouteSnapshotV2& fresh) noexcept
{
    if (verified.outputs.size() != 1)
        return false;
    // Playback expects no input, whatever count the verified snapshot carries. Other intents
    // expect the verified count: with 2 inputs verified for monitoring, a fresh snapshot with 1
    // input fails.
    const int64_t expectedInputs =
        verified.intent == AudioRouteIntentV2::playbackOnly ? 0 : verified.juce.activeInputChannels.value_or(0);

    // Only the fresh snapshot is checked for health; the verified one supplies the intent, the
    // input count and the output to compare with. A sample rate that is not a number fails too,
    // because NaN is never greater than 0.
    const bool healthy = fresh.implementation == BluetoothImplementationV2::v2
                         && fresh.captureConsistency == AudioRouteCaptureConsistencyV2::stable
                         && fresh.juce.deviceOpen == true
                         && fresh.juce.activeInputChannels == expectedInputs // none never matches
                         && fresh.juce.activeOutputChannels.value_or(0) > 0
                         && fresh.juce.sampleRateHz.value_or(0.0) > 0.0
                         && fresh.juce.bufferFrames.value_or(0) > 0
                         && fresh.outputs.size() == 1;
    return healthy && nameTheSameOutput(verified, fresh);
}

async::Task<AudioRouteSnapshotV2> MethodChannelAudioRouteSnapshotProviderV2::readSnapshot() const
{
    return async::Task<AudioRouteSnapshotV2>::completed(unavailable("platform", "platformSnapshotUnavailable"));
}

AudioRouteSnapshotV2 MethodChannelAudioRouteSnapshotProviderV2::unavailable(const std::string& source, const std::string& reason)
{
    // The defaults do the rest: the legacy implementation makes stillVerifies fail, and the unset
    // deviceOpen makes isHealthyPlaybackFallback fail although the intent is playbackOnly.
    AudioRouteSnapshotV2 snapshot;
    snapshot.unavailableReasons[source] = reason;
    snapshot.capturedAtUtcMilliseconds = juce::Time::currentTimeMillis();
    return snapshot;
}

const MethodChannelAudioRouteSnapshotProviderV2& MethodChannelAudioRouteSnapshotProviderV2::instance()
{
    static const MethodChannelAudioRouteSnapshotProviderV2 provider;
    return provider;
}

} // namespace tramelo

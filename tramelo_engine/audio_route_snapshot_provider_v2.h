#pragma once

#include "embedding/async/task.h"
#include "embedding/encodable_value.h"
#include "tramelo_engine/audio_route_v2.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// The route facts as the system reads them.
struct AudioRouteSnapshotV2
{
    BluetoothImplementationV2 implementation = BluetoothImplementationV2::legacy;
    std::optional<int64_t> generation;
    AudioRouteCaptureConsistencyV2 captureConsistency = AudioRouteCaptureConsistencyV2::unavailable;
    std::vector<AudioRouteEndpointV2> inputs;
    std::vector<AudioRouteEndpointV2> outputs;
    AudioSessionFactsV2 session;
    JuceRouteFactsV2 juce;
    AudioRouteIntentV2 intent = AudioRouteIntentV2::playbackOnly;
    std::optional<AudioRouteInterruptionFactsV2> interruption;

    // Carried for diagnostics; nothing reads them.
    std::map<std::string, std::string> unavailableReasons;
    std::optional<int64_t> schemaVersion;
    int64_t capturedAtUtcMilliseconds = 0; // since the epoch; 0 when absent or unparsable
    std::optional<int64_t> captureDurationMs;
    std::optional<int64_t> transitionId;
    bool coordinatorManaged = false;
    AudioRouteObservationFactsV2 observation;
    std::optional<AudioRouteDuplexProbeFactsV2> duplexProbe;

    static AudioRouteSnapshotV2 fromMap(const embedding::EncodableMap& map);

    // Playback that runs by itself: playback intent, the device open with no
    // input and some output (and, for monitoring, the callback attached).
    bool isHealthyPlaybackFallback(bool forMonitoring) const noexcept;

    // With exactly one output on each side: equal uids when both have one,
    // else an equal, non-empty earlier name.
    static bool nameTheSameOutput(const AudioRouteSnapshotV2& earlier, const AudioRouteSnapshotV2& later) noexcept;

    // Whether a fresh snapshot still shows the verified route: a stable V2
    // capture of an open device with the expected inputs, some output, a
    // usable rate and buffer, and the same single output.
    static bool stillVerifies(const AudioRouteSnapshotV2& verified, const AudioRouteSnapshotV2& fresh) noexcept;
};

// A source of route snapshots.
class AudioRouteSnapshotProviderV2
{
public:
    virtual ~AudioRouteSnapshotProviderV2() = default;
    virtual async::Task<AudioRouteSnapshotV2> readSnapshot() const = 0;
};

// The engine's provider. No engine of this platform answers route
// snapshots, so it sends nothing and answers the unavailable snapshot.
class MethodChannelAudioRouteSnapshotProviderV2 final : public AudioRouteSnapshotProviderV2
{
public:
    async::Task<AudioRouteSnapshotV2> readSnapshot() const override;

    // Legacy, unavailable, no endpoints or facts, playback intent, captured
    // now, with the one reason {source: reason}.
    static AudioRouteSnapshotV2 unavailable(const std::string& source, const std::string& reason);

    static const MethodChannelAudioRouteSnapshotProviderV2& instance();
};

} // namespace tramelo

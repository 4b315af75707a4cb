#pragma once

#include "embedding/encodable_value.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The route facts the engine's route maps carry, and the readers of those
// maps. Readers never fail on absent keys, nulls or values of the wrong type
// (each falls back), except for two inputs that have no sound reading: a
// "physicalValidationPending" that is neither a flag nor null, and a
// non-finite real where an integer is read.
namespace tramelo
{

enum class BluetoothImplementationV2
{
    legacy,
    v2
};

enum class AudioRouteIntentV2
{
    playbackOnly,
    monitoring,
    recordingReady,
    preparingRecording,
    recording
};

enum class AudioRouteCaptureConsistencyV2
{
    stable,
    routeChangedDuringCapture,
    unavailable
};

enum class AudioRouteKindV2
{
    builtIn,
    wired,
    external,
    bluetooth,
    bluetoothMedia,
    bluetoothDuplex,
    bluetoothLe,
    unknown
};

enum class AudioRouteDirectionV2
{
    input,
    output
};

// Code tells failure and fallback apart from everything else only.
enum class AudioRouteTransitionStatusV2
{
    success,
    fallback,
    failure
};

enum class AudioRouteIntentOperationV2
{
    standard,
    reconcilePlayback,
    systemSelectedRecording
};

// "<Enumeration>.<value>"
std::string toString(BluetoothImplementationV2 value);
std::string toString(AudioRouteIntentV2 value);
std::string toString(AudioRouteCaptureConsistencyV2 value);
std::string toString(AudioRouteKindV2 value);
std::string toString(AudioRouteDirectionV2 value);
std::string toString(AudioRouteTransitionStatusV2 value);
std::string toString(AudioRouteIntentOperationV2 value);

bool isBluetoothKind(AudioRouteKindV2 kind) noexcept;

// The wire readers (exposed for the route records' own readers).
namespace route_wire
{
using embedding::EncodableMap;
using embedding::EncodableValue;

// A number as an integer (a real truncated toward zero); anything else none.
std::optional<int64_t> nullableInt(const EncodableValue& value);
// A number as a real; anything else none.
std::optional<double> nullableDouble(const EncodableValue& value);
// The text form of a present value; none when absent or null.
std::optional<std::string> nullableText(const EncodableValue& value);
// The value when it is a flag, else none.
std::optional<bool> typedFlag(const EncodableValue& value) noexcept;
// A map value with its keys as texts, or none.
std::optional<EncodableMap> mapValue(const EncodableValue& value);
// The text form of every element of a list (null as "null"); not a list gives none.
std::optional<std::vector<std::string>> textList(const EncodableValue& value);

// The enumerator at the index of the first name equal to the text, else the fallback.
template <typename E, size_t N>
constexpr E enumFromText(const std::array<std::string_view, N>& names, std::string_view text, E fallback) noexcept
{
    for (size_t i = 0; i < N; ++i)
        if (names[i] == text)
            return static_cast<E>(i);
    return fallback;
}

// As enumFromText, with the raw value's text form ("" for null).
template <typename E, size_t N>
E enumFromWire(const std::array<std::string_view, N>& names, const EncodableValue& raw, E fallback)
{
    return enumFromText(names, nullableText(raw).value_or(std::string()), fallback);
}

BluetoothImplementationV2 implementationFromWire(const EncodableValue& raw);
AudioRouteIntentV2 intentFromWire(const EncodableValue& raw);
AudioRouteCaptureConsistencyV2 captureConsistencyFromWire(const EncodableValue& raw);
AudioRouteKindV2 kindFromWire(const EncodableValue& raw);
AudioRouteDirectionV2 directionFromWire(const EncodableValue& raw);
} // namespace route_wire

struct AudioSampleRateRangeV2
{
    double minimumHz = std::numeric_limits<double>::quiet_NaN();
    double maximumHz = std::numeric_limits<double>::quiet_NaN();

    bool isValid() const noexcept
    {
        return std::isfinite(minimumHz) && std::isfinite(maximumHz) && minimumHz > 1000.0 && maximumHz >= minimumHz;
    }

    static AudioSampleRateRangeV2 fromMap(const embedding::EncodableMap& map);
};

struct AudioRouteEndpointV2
{
    std::string nativePortType;
    AudioRouteKindV2 normalizedKind = AudioRouteKindV2::unknown;
    std::string uid;
    std::string name;
    std::optional<int64_t> channelCount;

    // Carried for diagnostics.
    AudioRouteDirectionV2 direction = AudioRouteDirectionV2::output;
    std::optional<int64_t> clockDomain;
    std::optional<bool> sampleRateChangeable;
    std::vector<AudioSampleRateRangeV2> sampleRateRanges;

    static AudioRouteEndpointV2 fromMap(const embedding::EncodableMap& map);
};

// The operating system's audio session; every fact may be missing.
struct AudioSessionFactsV2
{
    std::optional<std::string> category;
    std::optional<std::string> mode;
    std::vector<std::string> categoryOptions;
    std::optional<double> sampleRateHz;
    std::optional<double> ioBufferDurationSeconds;
    std::optional<int64_t> inputChannelCount;
    std::optional<int64_t> outputChannelCount;
    std::optional<bool> active;
    std::optional<bool> streamRunning;
    std::optional<bool> communicationDeviceSelected;
    std::optional<std::string> communicationDeviceType;
    std::optional<bool> bluetoothScoActive;

    static AudioSessionFactsV2 fromMap(const embedding::EncodableMap& map);
};

// The engine's audio device, named after the wire keys; every fact may be missing.
struct JuceRouteFactsV2
{
    std::optional<bool> deviceOpen;
    std::optional<bool> audioCallbackAttached;
    std::optional<double> sampleRateHz;
    std::optional<int64_t> bufferFrames;
    std::optional<double> projectGraphSampleRateHz;
    std::optional<int64_t> projectGraphBufferFrames;
    std::optional<double> outputCallbackProofSampleRateHz;
    std::optional<int64_t> outputCallbackProofFrames;
    std::optional<int64_t> activeInputChannels;
    std::optional<int64_t> activeOutputChannels;
    std::optional<std::string> inputDeviceName;
    std::optional<std::string> outputDeviceName;
    std::optional<int64_t> realtimeCallbackCount;
    std::optional<double> realtimeCallbackLastMs;
    std::optional<double> realtimeCallbackMaxMs;
    std::optional<double> realtimeCallbackAverageMs;
    std::optional<double> realtimeCallbackBudgetMs;
    std::optional<int64_t> realtimeCallbackOverBudgetCount;
    std::optional<int64_t> xRunCount;
    std::optional<double> requestedSampleRateHz;
    std::optional<int64_t> requestedBufferFrames;
    std::optional<double> oboeSampleRateHz;
    std::optional<int64_t> oboeBufferFrames;
    std::optional<std::string> routedDeviceId;
    std::optional<std::string> audioBackend;
    std::optional<std::string> performanceMode;
    std::optional<std::string> sharingMode;
    std::optional<int64_t> bufferCapacityFrames;
    std::optional<int64_t> framesPerBurst;
    std::optional<int64_t> framesPerCallback;
    std::optional<std::string> streamState;

    static JuceRouteFactsV2 fromMap(const embedding::EncodableMap& map);
};

struct AudioRouteObservationFactsV2
{
    bool active = false;
    int64_t meaningfulChangeCount = 0;
    std::optional<std::string> lastCause;

    static AudioRouteObservationFactsV2 fromMap(const embedding::EncodableMap& map);
};

struct AudioRouteInterruptionFactsV2
{
    bool wasSuspended = false;

    // Carried for diagnostics.
    std::optional<std::string> phase;
    bool shouldResumeHint = false;
    std::optional<int64_t> reason;
    std::optional<std::string> recoveryOutcome;

    static AudioRouteInterruptionFactsV2 fromMap(const embedding::EncodableMap& map);
};

// A probe that opened input and output together; carried for diagnostics.
struct AudioRouteDuplexProbeFactsV2
{
    std::optional<std::string> status;
    std::optional<std::string> diagnosticCode;
    std::optional<std::string> validationStage;
    std::optional<std::string> phase;
    std::optional<std::string> terminalCause;
    std::optional<std::string> cleanupOutcome;
    std::optional<std::string> selectionMode;
    std::vector<std::string> categoryOptions;
    std::optional<int64_t> actualCallbackCount;
    std::optional<int64_t> inputCallbackCount;
    std::optional<int64_t> outputCallbackCount;
    std::optional<int64_t> inputBufferFrames;
    std::optional<int64_t> operationId;
    std::optional<int64_t> elapsedMs;
    std::optional<double> inputSampleRateHz;
    std::optional<bool> physicalValidationPending;
    std::optional<AudioRouteEndpointV2> sourceOutput;
    std::optional<AudioRouteEndpointV2> duplexInput;
    std::optional<AudioRouteEndpointV2> duplexOutput;
    std::optional<AudioRouteEndpointV2> restoredOutput;

    // Fails on a "physicalValidationPending" that is neither a flag nor null.
    static AudioRouteDuplexProbeFactsV2 fromMap(const embedding::EncodableMap& map);
};

} // namespace tramelo

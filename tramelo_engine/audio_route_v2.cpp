/*
 * Translates the V2 route values between the engine's loosely typed maps and typed facts, and
 * gives the enumerations their printable names. The small readers in route_wire decide what a
 * missing or mistyped value becomes, and the fromMap functions build on them field by field.
 * Optional fields keep "not reported" apart from 0, false or an empty text, while fields with a
 * plain type take a fallback. Reading is lenient, with two exceptions that end it with an error: a
 * number that has no integer form where an integer is wanted, and a probe's pending flag of the
 * wrong type.
 */
#include "tramelo_engine/audio_route_v2.h"

#include "tramelo_engine/engine_reply_type_error.h"
#include "tramelo_engine/reply_values.h"

namespace tramelo
{
namespace
{
using embedding::EncodableMap;
using embedding::EncodableValue;
using namespace route_wire;

// toString uses an enumerator's value as the index into its table, so the names here must keep the
// order of the enumerators, and a new enumerator needs its name at the same position. The same
// texts are matched against the engine's values by the FromWire functions below, so changing one
// also changes what is recognised in a reply.
constexpr std::array<std::string_view, 2> implementationNames { "legacy", "v2" };
constexpr std::array<std::string_view, 5> intentNames { "playbackOnly", "monitoring", "recordingReady", "preparingRecording",
                                                        "recording" };
constexpr std::array<std::string_view, 3> consistencyNames { "stable", "routeChangedDuringCapture", "unavailable" };
constexpr std::array<std::string_view, 8> kindNames { "builtIn", "wired", "external", "bluetooth", "bluetoothMedia",
                                                      "bluetoothDuplex", "bluetoothLe", "unknown" };
constexpr std::array<std::string_view, 2> directionNames { "input", "output" };
// The status and operation names serve toString only in this code; no FromWire function here reads
// them.
constexpr std::array<std::string_view, 3> statusNames { "success", "fallback", "failure" };
constexpr std::array<std::string_view, 3> operationNames { "standard", "reconcilePlayback", "systemSelectedRecording" };

// With index 1, the intent names give "AudioRouteIntentV2.monitoring". The index is not checked,
// so it has to be smaller than N.
template <size_t N>
std::string nameOf(const char* enumeration, const std::array<std::string_view, N>& names, size_t index)
{
    return std::string(enumeration) + "." + std::string(names[index]);
}

const EncodableValue& at(const EncodableMap& map, std::string_view key)
{
    return reply::entry(map, key);
}

std::optional<AudioRouteEndpointV2> endpointIfMap(const EncodableValue& value)
{
    if (const auto map = mapValue(value))
        return AudioRouteEndpointV2::fromMap(*map);
    return std::nullopt;
}
} // namespace

std::string toString(BluetoothImplementationV2 value) { return nameOf("BluetoothImplementationV2", implementationNames, static_cast<size_t>(value)); }
std::string toString(AudioRouteIntentV2 value) { return nameOf("AudioRouteIntentV2", intentNames, static_cast<size_t>(value)); }
std::string toString(AudioRouteCaptureConsistencyV2 value) { return nameOf("AudioRouteCaptureConsistencyV2", consistencyNames, static_cast<size_t>(value)); }
std::string toString(AudioRouteKindV2 value) { return nameOf("AudioRouteKindV2", kindNames, static_cast<size_t>(value)); }
std::string toString(AudioRouteDirectionV2 value) { return nameOf("AudioRouteDirectionV2", directionNames, static_cast<size_t>(value)); }
std::string toString(AudioRouteTransitionStatusV2 value) { return nameOf("AudioRouteTransitionStatusV2", statusNames, static_cast<size_t>(value)); }
std::string toString(AudioRouteIntentOperationV2 value) { return nameOf("AudioRouteIntentOperationV2", operationNames, static_cast<size_t>(value)); }

// A new Bluetooth kind has to be listed here as well; kinds that are not named, unknown among
// them, count as not Bluetooth.
bool isBluetoothKind(AudioRouteKindV2 kind) noexcept
{
    return kind == AudioRouteKindV2::bluetooth || kind == AudioRouteKindV2::bluetoothMedia
           || kind == AudioRouteKindV2::bluetoothDuplex || kind == AudioRouteKindV2::bluetoothLe;
}

namespace route_wire
{

std::optional<int64_t> nullableInt(const EncodableValue& value)
{
    // The type is tested first so that a missing number stays unset rather than becoming the 0
    // passed below. AudioRouteSnapshotV2 relies on this: 0 active inputs is healthy for playback,
    // an unset count is not.
    if (! reply::isNumber(value))
        return std::nullopt;
    // A non-finite real has no integer to give: the reading fails.
    return reply::integerOr(value, 0);
}

std::optional<double> nullableDouble(const EncodableValue& value)
{
    if (! reply::isNumber(value))
        return std::nullopt;
    return reply::realOr(value, 0.0);
}

std::optional<std::string> nullableText(const EncodableValue& value)
{
    // Only null counts as absent. Numbers and other values become their text form, and an empty
    // text stays a present, empty value.
    if (value.isNull())
        return std::nullopt;
    return reply::textForm(value);
}

// Accepts a real flag only: a 1 or the text "true" leaves the result unset. Use this where unknown
// must differ from false; reply::isExactlyTrue gives a plain false for both.
std::optional<bool> typedFlag(const EncodableValue& value) noexcept
{
    if (const auto* flag = value.getIf<bool>())
        return *flag;
    return std::nullopt;
}

// Returns a copy whose keys are all texts, so that lookups by name work whatever type the keys
// came in. The copy owns its items and does not depend on the value it was read from.
std::optional<EncodableMap> mapValue(const EncodableValue& value)
{
    const auto* map = value.getIf<EncodableMap>();
    if (map == nullptr)
        return std::nullopt;
    EncodableMap copy;
    // emplace keeps the entry that is already there, so if two keys have the same text form, the
    // one met first wins.
    for (const auto& [key, item] : *map)
        copy.emplace(EncodableValue(reply::textForm(key)), item);
    return copy;
}

// Unset means that the value was no list, while an empty list gives an empty vector. Items are
// converted and not filtered, so the positions match those of the source list.
std::optional<std::vector<std::string>> textList(const EncodableValue& value)
{
    const auto items = reply::listItems(value);
    if (! items.has_value())
        return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& item : *items)
        texts.push_back(reply::textForm(item));
    return texts;
}

// An unrecognised implementation reads as legacy, and such a snapshot can never pass
// AudioRouteSnapshotV2::stillVerifies, which asks for v2.
BluetoothImplementationV2 implementationFromWire(const EncodableValue& raw)
{
    return enumFromWire(implementationNames, raw, BluetoothImplementationV2::legacy);
}

// An unrecognised intent reads as playbackOnly, for which stillVerifies expects zero inputs if the
// snapshot is the verified one.
AudioRouteIntentV2 intentFromWire(const EncodableValue& raw)
{
    return enumFromWire(intentNames, raw, AudioRouteIntentV2::playbackOnly);
}

// The fallback is the cautious one: a capture counts as stable only if the engine says so by name.
AudioRouteCaptureConsistencyV2 captureConsistencyFromWire(const EncodableValue& raw)
{
    return enumFromWire(consistencyNames, raw, AudioRouteCaptureConsistencyV2::unavailable);
}

AudioRouteKindV2 kindFromWire(const EncodableValue& raw)
{
    return enumFromWire(kindNames, raw, AudioRouteKindV2::unknown);
}

AudioRouteDirectionV2 directionFromWire(const EncodableValue& raw)
{
    return enumFromWire(directionNames, raw, AudioRouteDirectionV2::output);
}

} // namespace route_wire

AudioSampleRateRangeV2 AudioSampleRateRangeV2::fromMap(const EncodableMap& map)
{
    // NaN keeps a missing bound apart from a reported 0 Hz. The result may be unusable, so a
    // caller has to ask isValid() before keeping it, as AudioRouteEndpointV2::fromMap does.
    constexpr double missing = std::numeric_limits<double>::quiet_NaN();
    return { nullableDouble(at(map, "minimumHz")).value_or(missing), nullableDouble(at(map, "maximumHz")).value_or(missing) };
}

// The texts fall back to empty instead of staying unset. AudioRouteSnapshotV2::nameTheSameOutput
// depends on that: an empty uid means there is none, and the names are compared instead.
AudioRouteEndpointV2 AudioRouteEndpointV2::fromMap(const EncodableMap& map)
{
    AudioRouteEndpointV2 endpoint;
    endpoint.direction = directionFromWire(at(map, "direction"));
    endpoint.nativePortType = nullableText(at(map, "nativePortType")).value_or("");
    endpoint.normalizedKind = kindFromWire(at(map, "normalizedKind"));
    endpoint.uid = nullableText(at(map, "uid")).value_or("");
    endpoint.name = nullableText(at(map, "name")).value_or("");
    endpoint.channelCount = nullableInt(at(map, "channelCount"));
    endpoint.clockDomain = nullableInt(at(map, "clockDomain"));
    endpoint.sampleRateChangeable = typedFlag(at(map, "sampleRateChangeable"));
    // Items that are not maps and ranges that are not valid are dropped one by one, so a bad range
    // costs neither the endpoint nor its other ranges. The valid ones keep their order.
    if (const auto ranges = reply::listItems(at(map, "sampleRateRanges")))
        for (const auto& item : *ranges)
            if (const auto rangeMap = mapValue(item))
                if (const auto range = AudioSampleRateRangeV2::fromMap(*rangeMap); range.isValid())
                    endpoint.sampleRateRanges.push_back(range);
    return endpoint;
}

// The flags and numbers stay unset when they are not reported. Only the category options lose that
// difference: a missing list and an empty one both give an empty vector.
AudioSessionFactsV2 AudioSessionFactsV2::fromMap(const EncodableMap& map)
{
    AudioSessionFactsV2 facts;
    facts.category = nullableText(at(map, "category"));
    facts.mode = nullableText(at(map, "mode"));
    facts.categoryOptions = textList(at(map, "categoryOptions")).value_or(std::vector<std::string>());
    facts.sampleRateHz = nullableDouble(at(map, "sampleRateHz"));
    facts.ioBufferDurationSeconds = nullableDouble(at(map, "ioBufferDurationSeconds"));
    facts.inputChannelCount = nullableInt(at(map, "inputChannelCount"));
    facts.outputChannelCount = nullableInt(at(map, "outputChannelCount"));
    facts.active = typedFlag(at(map, "active"));
    facts.streamRunning = typedFlag(at(map, "streamRunning"));
    facts.communicationDeviceSelected = typedFlag(at(map, "communicationDeviceSelected"));
    facts.communicationDeviceType = nullableText(at(map, "communicationDeviceType"));
    facts.bluetoothScoActive = typedFlag(at(map, "bluetoothScoActive"));
    return facts;
}

JuceRouteFactsV2 JuceRouteFactsV2::fromMap(const EncodableMap& map)
{
    JuceRouteFactsV2 f;
    // These short readers bind the map and fix the type of each key. Every fact stays optional, so
    // a key the engine leaves out is unset and does not look like a measured 0.
    const auto flag = [&map](const char* key) { return typedFlag(at(map, key)); };
    const auto real = [&map](const char* key) { return nullableDouble(at(map, key)); };
    const auto integer = [&map](const char* key) { return nullableInt(at(map, key)); };
    const auto text = [&map](const char* key) { return nullableText(at(map, key)); };

    // The health checks of AudioRouteSnapshotV2 rest on the facts deviceOpen,
    // audioCallbackAttached, sampleRateHz, bufferFrames and the two active channel counts. If one
    // of these keys were misspelt, the fact would stay unset and the checks that need it would
    // fail without an error.
    f.deviceOpen = flag("deviceOpen");
    f.audioCallbackAttached = flag("audioCallbackAttached");
    f.sampleRateHz = real("sampleRateHz");
    f.bufferFrames = integer("bufferFrames");
    f.projectGraphSampleRateHz = real("projectGraphSampleRateHz");
    f.projectGraphBufferFrames = integer("projectGraphBufferFrames");
    f.outputCallbackProofSampleRateHz = real("outputCallbackProofSampleRateHz");
    f.outputCallbackProofFrames = integer("outputCallbackProofFrames");
    f.activeInputChannels = integer("activeInputChannels");
    f.activeOutputChannels = integer("activeOutputChannels");
    f.inputDeviceName = text("inputDeviceName");
    f.outputDeviceName = text("outputDeviceName");
    f.realtimeCallbackCount = integer("realtimeCallbackCount");
    f.realtimeCallbackLastMs = real("realtimeCallbackLastMs");
    f.realtimeCallbackMaxMs = real("realtimeCallbackMaxMs");
    f.realtimeCallbackAverageMs = real("realtimeCallbackAverageMs");
    f.realtimeCallbackBudgetMs = real("realtimeCallbackBudgetMs");
    f.realtimeCallbackOverBudgetCount = integer("realtimeCallbackOverBudgetCount");
    f.xRunCount = integer("xRunCount");
    f.requestedSampleRateHz = real("requestedSampleRateHz");
    f.requestedBufferFrames = integer("requestedBufferFrames");
    f.oboeSampleRateHz = real("oboeSampleRateHz");
    f.oboeBufferFrames = integer("oboeBufferFrames");
    f.routedDeviceId = text("routedDeviceId");
    f.audioBackend = text("audioBackend");
    f.performanceMode = text("performanceMode");
    f.sharingMode = text("sharingMode");
    f.bufferCapacityFrames = integer("bufferCapacityFrames");
    f.framesPerBurst = integer("framesPerBurst");
    f.framesPerCallback = integer("framesPerCallback");
    f.streamState = text("streamState");
    return f;
}

AudioRouteObservationFactsV2 AudioRouteObservationFactsV2::fromMap(const EncodableMap& map)
{
    AudioRouteObservationFactsV2 facts;
    // A cause of blanks only is treated like a missing one and leaves lastCause as it was
    // initialised; " unplugged " is stored as "unplugged".
    if (const auto cause = nullableText(at(map, "lastCause")))
        if (auto trimmed = reply::trimmed(*cause); ! trimmed.empty())
            facts.lastCause = std::move(trimmed);
    facts.active = reply::isExactlyTrue(at(map, "active"));
    // The count has no unset state here: a missing count and a reported 0 both read as 0.
    facts.meaningfulChangeCount = nullableInt(at(map, "meaningfulChangeCount")).value_or(0);
    return facts;
}

// The two flags are true only for a real true, so a missing resume hint reads as no hint. The
// phase, reason and outcome stay unset when they are missing.
AudioRouteInterruptionFactsV2 AudioRouteInterruptionFactsV2::fromMap(const EncodableMap& map)
{
    AudioRouteInterruptionFactsV2 facts;
    facts.phase = nullableText(at(map, "phase"));
    facts.wasSuspended = reply::isExactlyTrue(at(map, "wasSuspended"));
    facts.shouldResumeHint = reply::isExactlyTrue(at(map, "shouldResumeHint"));
    facts.reason = nullableInt(at(map, "reason"));
    facts.recoveryOutcome = nullableText(at(map, "recoveryOutcome"));
    return facts;
}

// Called only when the snapshot holds a probe map, so a probe with every fact unset still means
// that the engine reported one.
AudioRouteDuplexProbeFactsV2 AudioRouteDuplexProbeFactsV2::fromMap(const EncodableMap& map)
{
    AudioRouteDuplexProbeFactsV2 p;
    const auto text = [&map](const char* key) { return nullableText(at(map, key)); };
    const auto integer = [&map](const char* key) { return nullableInt(at(map, key)); };

    p.status = text("status");
    p.diagnosticCode = text("diagnosticCode");
    p.validationStage = text("validationStage");
    p.phase = text("phase");
    p.terminalCause = text("terminalCause");
    p.cleanupOutcome = text("cleanupOutcome");
    p.selectionMode = text("selectionMode");
    p.categoryOptions = textList(at(map, "categoryOptions")).value_or(std::vector<std::string>());
    p.actualCallbackCount = integer("actualCallbackCount");
    p.inputCallbackCount = integer("inputCallbackCount");
    p.outputCallbackCount = integer("outputCallbackCount");
    p.inputBufferFrames = integer("inputBufferFrames");
    p.operationId = integer("operationId");
    p.elapsedMs = integer("elapsedMs");
    p.inputSampleRateHz = nullableDouble(at(map, "inputSampleRateHz"));

    const auto& pending = at(map, "physicalValidationPending");
    // This flag is strict, while typedFlag alone would turn a wrong type into "unset". Null passes
    // and stays unset, but a 1 or a text throws. AudioRouteSnapshotV2::fromMap does not catch the
    // error, so the whole snapshot is lost with it.
    if (! pending.isNull() && ! pending.is<bool>())
        throw EngineReplyTypeError("physicalValidationPending is neither a flag nor null: " + reply::textForm(pending));
    p.physicalValidationPending = typedFlag(pending);

    // Each endpoint is read on its own and stays unset unless its value is a map, so a probe may
    // carry a source output without a restored one. A map that is present but empty still gives an
    // endpoint, made of fallbacks: direction output, kind unknown, empty texts.
    p.sourceOutput = endpointIfMap(at(map, "sourceOutput"));
    p.duplexInput = endpointIfMap(at(map, "duplexInput"));
    p.duplexOutput = endpointIfMap(at(map, "duplexOutput"));
    p.restoredOutput = endpointIfMap(at(map, "restoredOutput"));
    return p;
}

} // namespace tramelo

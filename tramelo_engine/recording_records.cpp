/*
 * Reads the engine's replies around a recording: preparing a session, starting it and stopping it.
 * The three readers differ in strictness. A doubtful prepare reply gives no session, a start reply
 * falls back to failure values, and a stop reply throws when a number has the wrong type.
 */
#include "tramelo_engine/engine_reply_type_error.h"
#include "tramelo_engine/prepared_recording_session.h"
#include "tramelo_engine/prepared_recording_start_result.h"
#include "tramelo_engine/recording_capture_result.h"
#include "tramelo_engine/reply_values.h"

#include <cmath>

namespace tramelo
{
namespace
{
using embedding::EncodableMap;
using embedding::EncodableValue;

// An integer value only (no real, however whole).
std::optional<int64_t> exactInteger(const EncodableValue& value)
{
    if (const auto* small = value.getIf<int32_t>())
        return *small;
    if (const auto* large = value.getIf<int64_t>())
        return *large;
    return std::nullopt;
}

// Adds the type check that the stop reply needs before a value is read, with the key and the found
// kind in the error. The result is a reference from the lookup, so use it only while reply lives.
const EncodableValue& numberOrNull(const EncodableMap& reply, const char* key)
{
    const auto& value = reply::entry(reply, key);
    if (! value.isNull() && ! reply::isNumber(value))
        throw EngineReplyTypeError(std::string("stopRecording: \"") + key + "\" is " + reply::kindName(value)
                                   + ", not a number");
    return value;
}
} // namespace

std::optional<PreparedRecordingSession> PreparedRecordingSession::fromMap(const EncodableMap& reply,
                                                                          int64_t requestedChannelCount,
                                                                          int64_t requestedChannelStart,
                                                                          const std::string& requestedPath)
{
    // The request itself is checked first, so an invalid one gives no session whatever the engine
    // answered.
    if (requestedChannelStart < 0 || (requestedChannelCount != 1 && requestedChannelCount != 2))
        return std::nullopt;
    if (! reply::isExactlyTrue(reply::entry(reply, "success")))
        return std::nullopt;
    const auto* token = reply::entry(reply, "token").getIf<std::string>();
    const auto generation = exactInteger(reply::entry(reply, "generation"));
    const auto& rate = reply::entry(reply, "sampleRate");
    const auto bufferFrames = exactInteger(reply::entry(reply, "bufferFrames"));
    const auto channelCount = exactInteger(reply::entry(reply, "channelCount"));
    // An empty optional compares unequal to a number, so a missing or non-integer channelCount is
    // refused too. With 2 channels requested, a reply of 1 gives no session.
    if (token == nullptr || token->empty() || ! generation || *generation < 0 || ! reply::isNumber(rate)
        || ! bufferFrames || *bufferFrames <= 0 || channelCount != requestedChannelCount)
        return std::nullopt;
    const double sampleRate = reply::realOr(rate, 0.0);
    // The rate must be above 1000, so exactly 1000 is refused. Rate and buffer size serve only as
    // checks here and are not kept in the session.
    if (! std::isfinite(sampleRate) || ! (sampleRate > 1000.0))
        return std::nullopt;
    // Path and start channel come from the request, as the reply's own values for them are not
    // compared.
    return PreparedRecordingSession { *token, *generation, requestedPath, requestedChannelStart, requestedChannelCount };
}

PreparedRecordingStartResult PreparedRecordingStartResult::fromMap(const EncodableMap& reply)
{
    // A text code is kept as it stands, even when empty or when success is true.
    const auto* code = reply::entry(reply, "diagnosticCode").getIf<std::string>();
    return { reply::isExactlyTrue(reply::entry(reply, "success")),
             code != nullptr ? *code : constantFailure().diagnosticCode };
}

RecordingCaptureResult RecordingCaptureResult::fromMap(const EncodableMap& reply)
{
    // These values are not stored, but a wrong type in one still fails the whole reply:
    // droppedSamples sent as text throws before a field is filled.
    for (const char* checked : { "attemptedSamples", "droppedSamples", "invalidBlockCount", "channelCount" })
        numberOrNull(reply, checked);
    RecordingCaptureResult result;
    result.success = reply::isExactlyTrue(reply::entry(reply, "success"));
    result.acceptedSamples = reply::integerOr(numberOrNull(reply, "acceptedSamples"), 0);
    result.actualSampleRate = reply::realOr(numberOrNull(reply, "actualSampleRate"), 0.0);
    const auto& start = numberOrNull(reply, "timelineStartMs");
    // Null leaves the start unset, which keeps an unknown position apart from a take that starts
    // at 0.
    if (! start.isNull())
        result.timelineStartMs = reply::realOr(start, 0.0);
    result.recordingLatencyMs = reply::realOr(numberOrNull(reply, "recordingLatencyMs"), 0.0);
    return result;
}

} // namespace tramelo

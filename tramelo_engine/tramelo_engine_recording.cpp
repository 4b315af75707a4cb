/*
 * Drives recording in the engine, either directly by start and stop or in two steps. In the
 * two-step path prepareRecordingSession yields a session, whose token and generation
 * activatePreparedRecording then sends back; releasePreparedRecording gives up a session by its
 * token. Replies of an unexpected type are mapped to a false, empty or failure result where a
 * method defines one.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tramelo_engine/engine_call.h"
#include "tramelo_engine/engine_platform_error.h"
#include "tramelo_engine/reply_conversions.h"
#include "tramelo_engine/reply_values.h"

namespace tramelo
{

using async::Task;
using embedding::EncodableMap;
using embedding::EncodableValue;

namespace
{
// Used both to recognise the engine's diagnostic code and as the code of the error thrown for it,
// so changing this text affects the match and what callers catch.
constexpr const char* writerPrepareFailed = "writer_prepare_failed";
constexpr const char* writerPrepareFailedMessage = "Could not prepare temporary recording storage.";
} // namespace

Task<bool> TrameloEngine::prepareRecordingInputs(int64_t desiredInputChannels, const std::string& reason)
{
    return callEngine<bool>({ "prepareRecordingInputs", ErrorPolicy::A,
                              { { "desiredInputChannels", reply::wireInteger(desiredInputChannels) },
                                { "reason", reason } } },
                            reply::flagOrFalse, false);
}

// Returns a session only if fromMap accepts the reply against the requested path and channels. A
// refused reply ends in one of two ways: an EnginePlatformError when its diagnosticCode is
// writer_prepare_failed, or no value otherwise. The error carries the fixed message from above,
// not a text from the reply.
Task<std::optional<PreparedRecordingSession>> TrameloEngine::prepareRecordingSession(const std::string& path,
                                                                                     int64_t generation,
                                                                                     int64_t channelStart,
                                                                                     int64_t channelCount)
{
    const EngineCall call { "prepareRecordingSession", ErrorPolicy::D,
                            { { "path", path },
                              { "generation", reply::wireInteger(generation) },
                              { "channelStart", reply::wireInteger(channelStart) },
                              { "channelCount", reply::wireInteger(channelCount) } } };
    // The reply is kept whole instead of being converted in the callback, because refusing it may
    // need a second awaited call. The map pointer below points into this local, which must
    // therefore outlive that call.
    const auto reply = co_await callEngine<EncodableValue>(call, [](const EncodableValue& value) { return value; },
                                                           EncodableValue());
    const auto* map = reply.getIf<EncodableMap>();
    if (map == nullptr)
        co_return std::nullopt;
    auto session = PreparedRecordingSession::fromMap(*map, channelCount, channelStart, path);
    if (session)
        co_return session;
    // The engine must not keep a session this client refused.
    if (const auto* token = reply::entry(*map, "token").getIf<std::string>())
        co_await releasePreparedRecording(*token);
    if (const auto* code = reply::entry(*map, "diagnosticCode").getIf<std::string>(); code != nullptr
                                                                                   && *code == writerPrepareFailed)
        throw EnginePlatformError(writerPrepareFailed, std::string(writerPrepareFailedMessage), EncodableValue());
    co_return std::nullopt;
}

Task<> TrameloEngine::releasePreparedRecording(const std::string& token)
{
    return callEngine({ "releasePreparedRecording", ErrorPolicy::D, { { "token", token } } });
}

// The session should be one returned by prepareRecordingSession, since its token and generation
// identify it to the engine. A reply that is not a map gives constantFailure, so the caller reads
// the failure from the result.
Task<PreparedRecordingStartResult> TrameloEngine::activatePreparedRecording(const PreparedRecordingSession& session,
                                                                            const std::string& takeId,
                                                                            PreparedRecordingTransport transport,
                                                                            double positionSeconds)
{
    return callEngine<PreparedRecordingStartResult>(
        { "activatePreparedRecording", ErrorPolicy::D,
          { { "token", session.token },
            { "generation", reply::wireInteger(session.generation) },
            { "takeId", takeId },
            { "transportMode", reply::wireInteger(static_cast<int64_t>(transport)) },
            { "positionSeconds", positionSeconds } } },
        [](const EncodableValue& value) {
            const auto* map = value.getIf<EncodableMap>();
            return map != nullptr ? PreparedRecordingStartResult::fromMap(*map)
                                  : PreparedRecordingStartResult::constantFailure();
        },
        PreparedRecordingStartResult::constantFailure());
}

Task<bool> TrameloEngine::startRecording(const std::string& path, int64_t channelStart, int64_t channelCount)
{
    return callEngine<bool>({ "startRecording", ErrorPolicy::A,
                              { { "path", path },
                                { "channelStart", reply::wireInteger(channelStart) },
                                { "channelCount", reply::wireInteger(channelCount) } } },
                            reply::flagOrFalse, false);
}

Task<RecordingCaptureResult> TrameloEngine::stopRecording()
{
    return callEngine<RecordingCaptureResult>(
        callWithoutArguments("stopRecording", ErrorPolicy::A),
        [](const EncodableValue& value) {
            // Tested before the conversion to text keys, so null or any other type gives a default
            // result and never reaches fromMap.
            if (! value.is<EncodableMap>())
                return RecordingCaptureResult {};
            return RecordingCaptureResult::fromMap(reply::stringKeyedMap(value));
        },
        RecordingCaptureResult {});
}

Task<double> TrameloEngine::getRecordingPeak()
{
    // The peak is not limited to a range here, unlike the export progress, so a reply of 1.3
    // reaches the caller as 1.3.
    return callEngine<double>(callWithoutArguments("getRecordingPeak", ErrorPolicy::A),
                              [](const EncodableValue& value) { return reply::realReply(value, 0.0); }, 0.0);
}

Task<bool> TrameloEngine::hasRetainedRecordingInput()
{
    return callEngine<bool>(callWithoutArguments("hasRetainedRecordingInput", ErrorPolicy::D),
                            [](const EncodableValue& value) { return reply::isExactlyTrue(value); }, false);
}

Task<bool> TrameloEngine::isNonBluetoothRecordingRoute()
{
    return callEngine<bool>(callWithoutArguments("isNonBluetoothRecordingRoute", ErrorPolicy::G),
                            [](const EncodableValue& value) { return reply::isExactlyTrue(value); }, false);
}

// Sends nothing to the engine and ignores both flags. The returned task is already complete, so
// awaiting it does not stop a recording or release a prepared session; stopRecording and
// releasePreparedRecording send those requests.
Task<> TrameloEngine::abortRecordingV2(bool, bool)
{
    return Task<>::completed();
}

} // namespace tramelo

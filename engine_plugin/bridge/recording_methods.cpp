/*
 * Answers the application's recording calls: arguments are read on the calling thread in most
 * handlers, engine work goes through callOnMessageThread, and slow work goes to the recording
 * worker. A prepared take passes three stages: the message thread opens the inputs and snapshots
 * the device, the worker waits for audio and prepares the writer, and a completion confirms the
 * session. The readiness generation taken in the first stage is compared again in the later ones,
 * so a session prepared for an earlier device state is refused. The worker's preparedRecordingHeld
 * flag carries the outcome to stopRecording, which then chooses between keeping the inputs and
 * stopping the recorder.
 */
#include "engine_plugin/bridge/engine_method_handlers.h"

#include "engine_plugin/bridge/argument_readers.h"
#include "engine_plugin/bridge/call_on_message_thread.h"
#include "engine_plugin/bridge/microphone_consent.h"
#include "engine_plugin/bridge/recording_route_check.h"
#include "engine_plugin/bridge/recording_worker.h"
#include "engine_plugin/bridge/tramelo_engine_plugin.h"
#include "engine_plugin/bridge/value_conversions.h"
#include "engine_plugin/engine/juce_engine.h"

#include <cmath>
#include <optional>
#include <stdexcept>

namespace tramelo_engine::methods
{
namespace
{
// Upper bound on the end of the requested channel range, not on the number of channels recorded,
// which is 1 or 2.
constexpr int maxRecordingChannels = 32;
// Labels the application's input requests in the engine's device log lines.
constexpr const char* applicationInputsReason = "application-recording-inputs";

// Also the answer for any refused activation, so it does not prove that the generation differs.
constexpr const char* staleGeneration = "stale_generation";
constexpr const char* writerPrepareFailed = "writer_prepare_failed";
constexpr const char* microphoneDenied = "microphone_permission_denied";
constexpr const char* stateUnavailable = "actual_state_unavailable";

// The short reply for refusals and activation; a finished capture uses captureResultReply, which
// has the same two keys and adds the measurements.
EncodableValue codeReply(bool success, const char* code)
{
    EncodableMap reply;
    reply[EncodableValue("success")] = EncodableValue(success);
    reply[EncodableValue("diagnosticCode")] = EncodableValue(code);
    return EncodableValue(std::move(reply));
}

// Reads the device names afresh on each call, so a result holds only until the device changes.
RecordingRouteCheck currentRecordingRoute()
{
    return checkRecordingRoute(devices().getCurrentDeviceName(), devices().getCurrentOutputDeviceName());
}

// The message-thread part of a preparation: opens the inputs and snapshots
// the device; the empty value when anything refuses.
PreparedRecordingReuse prepareSessionOnMessageThread(int channelStart, int channelCount)
{
    // The count is known to be 1 or 2 before it is subtracted, and subtracting it from the limit
    // avoids the overflow that channelStart + channelCount could have. With two channels, start 30
    // passes (32 - 2 = 30) and 31 is refused; with one channel, 31 still passes.
    if (channelStart < 0 || (channelCount != 1 && channelCount != 2)
        || channelStart > maxRecordingChannels - channelCount)
        return {};
    if (! checkWindowsMicrophoneConsent() || ! currentRecordingRoute().usable)
        return {};
    // Inputs are opened from the first one up to the last one needed: start 2 with two channels
    // asks for 4.
    if (! devices().prepareRecordingInputs(channelStart + channelCount, "recording-ready"))
        return {};
    // Checked a second time because the first check describes the device before the inputs were
    // opened. The endpoint ids for the snapshot must come from the device that is current now.
    const auto route = currentRecordingRoute();
    if (! route.usable)
        return {};
    recorder().snapshotRecordingDevice(recorder().getRecordingReadinessGeneration(), route.inputEndpointId,
                                       route.outputEndpointId);
    // Comes after the snapshot, so the session is matched against the device just recorded. A
    // session with an empty token counts as a refusal in prepareRecordingSession.
    return recorder().reusePreparedRecordingSession(channelStart, channelCount);
}

bool preparedSessionStillHeld()
{
    return recorder().hasRetainedRecordingInput();
}

// The sample and block counts are widened to 64 bits, while the channel count stays a 32-bit
// value.
EncodableValue captureResultReply(const RecordingCaptureResult& result)
{
    EncodableMap reply;
    reply[EncodableValue("success")] = EncodableValue(result.success);
    reply[EncodableValue("diagnosticCode")] = EncodableValue(toUtf8(result.diagnosticCode));
    reply[EncodableValue("attemptedSamples")] = EncodableValue(static_cast<std::int64_t>(result.attemptedSamples));
    reply[EncodableValue("acceptedSamples")] = EncodableValue(static_cast<std::int64_t>(result.acceptedSamples));
    reply[EncodableValue("droppedSamples")] = EncodableValue(static_cast<std::int64_t>(result.droppedSamples));
    reply[EncodableValue("invalidBlockCount")] = EncodableValue(static_cast<std::int64_t>(result.invalidBlockCount));
    reply[EncodableValue("actualSampleRate")] = EncodableValue(result.actualSampleRate);
    reply[EncodableValue("channelCount")] = EncodableValue(static_cast<std::int32_t>(result.channelCount));
    // The key is left out when the start is NaN or infinite, so a reader has to handle its
    // absence.
    if (std::isfinite(result.timelineStartMs))
        reply[EncodableValue("timelineStartMs")] = EncodableValue(result.timelineStartMs);
    reply[EncodableValue("recordingLatencyMs")] = EncodableValue(result.recordingLatencyMs);
    return EncodableValue(std::move(reply));
}

// A number argument truncated toward zero; the default for anything that
// does not fit a 64-bit integer.
std::int64_t readGenerationArgument(const EncodableMap* arguments)
{
    // The limit lies just below 2^63 (about 9.223e18), because converting a double outside the
    // integer's range is undefined. 7.9 becomes 7, -0.5 becomes 0, and 1e19 or NaN becomes -1.
    const double value = readDoubleArgument(arguments, "generation", -1.0);
    if (! std::isfinite(value) || std::abs(value) >= 9.2e18)
        return -1;
    return static_cast<std::int64_t>(std::trunc(value));
}

// Text that is not UTF-8 names no session, take or file the engine holds.
// The recording methods answer it with their own refusal, never an error.
std::optional<juce::String> readTextArgument(const EncodableMap* arguments, const char* key)
{
    // Only std::invalid_argument becomes the empty optional; other exceptions still reach the
    // caller.
    try
    {
        return toJuceString(readStringArgument(arguments, key, {}));
    }
    catch (const std::invalid_argument&)
    {
        return std::nullopt;
    }
}

std::optional<juce::File> readPathArgument(const EncodableMap* arguments)
{
    try
    {
        return fileFromUtf8Path(readStringArgument(arguments, "path", {}));
    }
    catch (const std::invalid_argument&)
    {
        return std::nullopt;
    }
}
} // namespace

// Replies with the confirmed session's values on success, a map with a diagnosticCode when the
// writer or the confirmation fails, or an empty value when the session was refused or no audio
// arrived in time. context.result is moved into the worker call and must not be used after it.
void prepareRecordingSession(MethodContext& context)
{
    const auto path = readPathArgument(context.arguments);
    if (! path)
    {
        // Refused before the inputs open or the device is snapshotted, with
        // the answer a failing recording step gives.
        context.result->success(codeReply(false, stateUnavailable));
        return;
    }
    const juce::File file = *path;
    const int channelStart = readIntArgument(context.arguments, "channelStart", 0);
    const int channelCount = readIntArgument(context.arguments, "channelCount", 1);
    const auto session = callOnMessageThread(
        [channelStart, channelCount] { return prepareSessionOnMessageThread(channelStart, channelCount); });
    auto& worker = context.plugin.getRecordingWorker();

    // Captures the session and file by value because the job outlives this handler. The wait for
    // the audio callback belongs here, where it does not hold up the message thread. The token is
    // tested first, so a refused session never waits.
    auto work = [session, file]() -> EncodableValue {
        if (session.token.isEmpty() || ! devices().waitForAudioCallback(2000)
            || recorder().getRecordingReadinessGeneration() != session.generation)
            return {};
        if (recorder().prepareRecordingWriter(file, session))
            return EncodableValue(true);
        // The generation is read again after the failure to tell the causes apart: unchanged means
        // the writer itself failed, changed means the device moved on meanwhile.
        const bool sameDevice = recorder().getRecordingReadinessGeneration() == session.generation;
        return codeReply(false, sameDevice ? writerPrepareFailed : staleGeneration);
    };
    auto completion = [&worker, session](EncodableValue& value) {
        // Only a plain true means that the writer is ready. An empty value or a failure map is
        // already the final reply and passes through untouched.
        const auto* ready = value.getIf<bool>();
        if (ready == nullptr || ! *ready)
            return;
        // The generation is compared on both sides of the confirmation: before it, so a stale
        // session is not confirmed, and after it, so a change during the call still turns the
        // result into a failure.
        auto named = callOnMessageThread([&session] {
            juce::NamedValueSet values;
            if (recorder().getRecordingReadinessGeneration() == session.generation)
                values = recorder().confirmPreparedRecordingSession(session.token, session.generation);
            if (recorder().getRecordingReadinessGeneration() != session.generation)
                values.set("success", false);
            return values;
        });
        // The type is tested before the cast, so a missing or non-boolean "success" counts as a
        // failure.
        if (named["success"].isBool() && static_cast<bool>(named["success"]))
        {
            worker.preparedRecordingHeld.store(true);
        }
        else
        {
            // A failed confirmation is given a full reply: success is forced to false, the token
            // is added unless the recorder supplied one, and any diagnostic code is replaced.
            named.set("success", false);
            if (! named.contains("token"))
                named.set("token", session.token);
            named.set("diagnosticCode", staleGeneration);
        }
        value = namedValuesToEncodableMap(named);
    };
    context.plugin.runOnRecordingWorker(std::move(context.result), std::move(work), std::move(completion));
}

// Missing consent is answered before the token or take id is judged. The held flag is left set, so
// a later stopRecording knows that the take came from a prepared session.
void activatePreparedRecording(MethodContext& context)
{
    const auto* arguments = context.arguments;
    const auto token = readTextArgument(arguments, "token");
    const auto takeId = readTextArgument(arguments, "takeId");
    const std::int64_t generation = readGenerationArgument(arguments);
    const int transportMode = readIntArgument(arguments, "transportMode", 0);
    const double positionSeconds = readDoubleArgument(arguments, "positionSeconds", 0.0);
    if (! checkWindowsMicrophoneConsent())
    {
        context.result->success(codeReply(false, microphoneDenied));
        return;
    }
    // The && chain keeps unreadable text from reaching the recorder; such a call gets the same
    // reply as an activation the recorder refused.
    const bool started = token && takeId && callOnMessageThread([&] {
        return recorder().activatePreparedRecording(*token, generation, *takeId, transportMode, positionSeconds);
    });
    context.result->success(codeReply(started, started ? "ok" : staleGeneration));
}

// Replies with an empty value whether or not anything was released. The flag is cleared only when
// the recorder accepts the token, so a wrong token leaves a held session as it was.
void releasePreparedRecording(MethodContext& context)
{
    const auto token = readTextArgument(context.arguments, "token");
    auto& worker = context.plugin.getRecordingWorker();
    context.plugin.runOnRecordingWorker(
        std::move(context.result),
        [&worker, token]() -> EncodableValue {
            if (token && recorder().releasePreparedRecording(*token))
                worker.preparedRecordingHeld.store(false);
            return {};
        },
        {});
}

void stopRecording(MethodContext& context)
{
    // Reads and clears the flag in one atomic step before the job is queued, so of two stops in a
    // row only the first can take the held path.
    const bool held = context.plugin.getRecordingWorker().preparedRecordingHeld.exchange(false);
    context.plugin.runOnRecordingWorker(
        std::move(context.result), [] { return captureResultReply(recorder().getLastCaptureResult()); },
        [held](EncodableValue& value) {
            callOnMessageThread([held, &value] {
                if (! held)
                {
                    recorder().stopRecording();
                    return;
                }
                // The inputs of a still-matching session stay open for the next take.
                auto* reply = value.getIf<EncodableMap>();
                // Only the success and code entries are overwritten; the sample counts of the
                // capture stay in the reply.
                if (reply != nullptr && ! preparedSessionStillHeld())
                {
                    (*reply)[EncodableValue("success")] = EncodableValue(false);
                    (*reply)[EncodableValue("diagnosticCode")] = EncodableValue(staleGeneration);
                }
            });
        });
}

// Starts without a prepared session and replies with a bare boolean. A successful start clears the
// held flag, so the next stop really stops the recorder; a failed start leaves the flag alone.
void startRecording(MethodContext& context)
{
    const auto* arguments = context.arguments;
    const auto file = readPathArgument(arguments);
    const int channelStart = readIntArgument(arguments, "channelStart", 0);
    const int channelCount = readIntArgument(arguments, "channelCount", 1);
    const bool started = file && callOnMessageThread(
        [&] { return recorder().startRecording(*file, channelStart, channelCount); });
    if (started)
        context.plugin.getRecordingWorker().preparedRecordingHeld.store(false);
    context.result->success(EncodableValue(started));
}

void prepareRecordingInputs(MethodContext& context)
{
    const int desired = readIntArgument(context.arguments, "desiredInputChannels", 1);
    // Unreadable text and an empty reason end up with the same default label, so a bad reason
    // never refuses the request.
    auto reason = readTextArgument(context.arguments, "reason").value_or(juce::String());
    if (reason.isEmpty())
        reason = applicationInputsReason;
    context.result->success(
        EncodableValue(callOnMessageThread([&] { return devices().prepareRecordingInputs(desired, reason); })));
}

void isRecording(MethodContext& context)
{
    context.result->success(EncodableValue(callOnMessageThread([] { return recorder().isRecording(); })));
}

void getRecordingPeak(MethodContext& context)
{
    context.result->success(EncodableValue(callOnMessageThread([] { return recorder().getRecordingPeak(); })));
}

void hasRetainedRecordingInput(MethodContext& context)
{
    context.result->success(EncodableValue(callOnMessageThread([] { return preparedSessionStillHeld(); })));
}

void isNonBluetoothRecordingRoute(MethodContext& context)
{
    context.result->success(EncodableValue(callOnMessageThread([] { return currentRecordingRoute().usable; })));
}

void setLiveInputMonitoringEnabled(MethodContext& context)
{
    // The lambda borrows the argument map instead of copying it, so the map has to stay alive
    // until the message-thread call is over.
    const auto* arguments = context.arguments;
    callOnMessageThread(
        [arguments] { engine().inputMonitor().setLiveInputMonitoringEnabled(readBoolArgument(arguments, "enabled", false)); });
    context.result->success();
}

void setRowMonitorTarget(MethodContext& context)
{
    const auto* arguments = context.arguments;
    callOnMessageThread([arguments] {
        const int channelStart = readIntArgument(arguments, "channelStart", 0);
        const int channelCount = readIntArgument(arguments, "channelCount", 1);
        const int row = readIntArgument(arguments, "row", -1);
        // The engine takes the count before the start, the reverse of the reading order above. All
        // three are ints, so a swap would compile unnoticed.
        engine().inputMonitor().setRowMonitorTarget(row, channelCount, channelStart);
    });
    context.result->success();
}

// Read directly on the calling thread, as is getPreparedRecordingTiming, without the
// message-thread hop of the other queries here.
void getEstimatedRecordingLatencyMs(MethodContext& context)
{
    context.result->success(EncodableValue(devices().getEstimatedRecordingLatencyMs()));
}

void getPreparedRecordingTiming(MethodContext& context)
{
    context.result->success(namedValuesToEncodableMap(recorder().getPreparedRecordingTiming()));
}

} // namespace tramelo_engine::methods

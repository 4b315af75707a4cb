/*
 * Reacts to two named engine events and ignores errors and all others. A plugin editor's spacebar
 * goes to the transport. A readiness change carries a generation number, which starts a detached
 * observation and, in the same call, marks an older prepared session stale and may stop a running
 * take. The observation later clears the prepared input settings if the controller reports them
 * invalidated.
 */
#include "app/screens/audio_editor/audio_editor_screen_state2.h"

#include "app/core/debug_log.h"
#include "app/helpers/daw_project_access.h"
#include "app/helpers/recording/recording_readiness_controller.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/scheduler.h"

#include <set>
#include <string>

namespace tramelo
{

namespace
{

// Accepts the number in either integer width, since the encoded map may hold 32 or 64 bits. A
// missing key, another type or a negative number gives nullopt, and the event is then dropped.
std::optional<std::int64_t> readinessGeneration(const embedding::EncodableMap& values)
{
    const auto found = values.find(embedding::EncodableValue("generation"));
    if (found == values.end())
        return std::nullopt;
    std::optional<std::int64_t> value;
    if (const auto* wide = found->second.getIf<std::int64_t>())
        value = *wide;
    else if (const auto* narrow = found->second.getIf<std::int32_t>())
        value = *narrow;
    if (! value.has_value() || *value < 0)
        return std::nullopt;
    return value;
}

} // namespace

void AudioEditorScreenState2::handleJuceEngineEvent(const EngineEvent& event)
{
    if (event.isError())
        return;
    if (event.name() == "pluginEditorSpacebar")
    {
        editorTransport.handlePluginEditorSpacebar();
        return;
    }
    if (event.name() != "recordingReadinessChanged")
        return;
    const auto generation = readinessGeneration(event.values);
    if (! generation.has_value())
        return;
    // The editor's own session, not the controller's ready one: a take in
    // progress has consumed that, and a device change under it must still
    // stop it. Read before the observation starts, which may release it.
    const auto& prepared = stateFields.recordingReadiness.preparedRecordingSession;
    // A session prepared at generation 4 is older when the event says 5, but not when it says 4
    // again. With no prepared session this is false.
    const bool olderSession = prepared.has_value() && prepared->generation < *generation;
    if (sessionHookSet.recordingReadiness != nullptr)
        async::runDetached(observeReadinessGeneration(*generation, lifetime.token()));

    // Synchronously, before the observation answers.
    if (! olderSession)
        return;
    stateFields.recordingReadiness.recordingReadinessStale = true;
    const auto& recording = stateFields.recording;
    // A take that is still starting or already in transition is left alone here; only a settled
    // one is stopped.
    if (recording.isRecordingAudio && ! recording.recordingTransitionInFlight && ! recording.recordingStartPending
        && sessionHookSet.stopAudioRecording)
        async::runDetached(sessionHookSet.stopAudioRecording(false));
}

// Runs detached, so failures are logged here. After cancellation the exception is passed on before
// anything else is done.
async::Task<> AudioEditorScreenState2::observeReadinessGeneration(std::int64_t generation, Alive alive)
{
    try
    {
        const bool invalidated = co_await sessionHookSet.recordingReadiness->observeNativeGeneration(generation);
        if (! invalidated)
            co_return;
        // The context key and channel range describe one prepared device state, so they are
        // dropped together.
        auto& readiness = stateFields.recordingReadiness;
        readiness.recordingReadyContextKey.reset();
        readiness.preparedInputChannelStart.reset();
        readiness.preparedInputChannelCount.reset();
        if (isShown())
            refreshAudioEditorView();
    }
    catch (...)
    {
        if (alive.isCancelled())
            throw;
        debugPrint("Recording device cleanup failed: " + async::describeError(std::current_exception()));
    }
}

} // namespace tramelo

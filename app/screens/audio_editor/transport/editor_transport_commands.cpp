/*
 * Turns the user's scrubs, bar steps, space bar and pill presses into transport changes, and reads
 * the microphone permission. Bar steps move the playhead through the scrub, so both share its
 * guards and its engine calls. The space bar and the pill first check for a running recording,
 * which they stop instead of toggling playback.
 */
#include "app/screens/audio_editor/transport/editor_transport.h"

#include "app/core/start_without_waiting.h"
#include "app/helpers/timeline/timeline_bar_navigation.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/project_model.h"
#include "tramelo_engine/tramelo_engine.h"

#include <cmath>

namespace tramelo
{

using std::chrono::microseconds;
using std::chrono::milliseconds;

void EditorTransport::scrubProjectTransport(double ms)
{
    // Ruler and editor maths can hand over a non-finite position; rounding
    // it into a whole millisecond would be undefined.
    if (recordingRuns() || ! std::isfinite(ms))
        return;
    ms = std::max(0.0, ms);
    // The clock moves first, so the playhead shows the new position without waiting for the
    // engine. It takes whole milliseconds while the engine gets the unrounded position: 1500.6
    // shows as 1501 and seeks to 1.5006 s. The metronome call takes milliseconds, the other two
    // seconds.
    syncTransportClock(milliseconds(std::llround(ms)), session.fields.transport.isPlaying);
    startWithoutWaiting(TrameloEngine::seekTransport(ms / 1000.0), "Scrub seek");
    startWithoutWaiting(TrameloEngine::setAutomationTransport(ms / 1000.0), "Scrub automation position");
    startWithoutWaiting(TrameloEngine::setMetronomeTransportMs(ms), "Scrub metronome position");
}

void EditorTransport::nudgePlayheadByBar(bool forward)
{
    if (recordingRuns())
        return;
    const auto& project = session.project;
    const auto playheadMs = static_cast<double>(
        std::chrono::duration_cast<milliseconds>(session.fields.transport.transportPosition).count());
    const double target = forward ? timelineNextBarMs(project.tempo, project.timeSignatureNumerator,
                                                      project.timeSignatureDenominator, playheadMs)
                                  : timelinePreviousBarMs(project.tempo, project.timeSignatureNumerator,
                                                          project.timeSignatureDenominator, playheadMs);
    // A target within 0.01 ms of the playhead causes no seek, but the timeline still scrolls to
    // the playhead.
    if (std::abs(target - playheadMs) >= 0.01)
        scrubProjectTransport(target);
    services.ensureTimelinePlayheadVisible();
}

async::Task<> EditorTransport::handleSpacebarPlayPauseShortcut()
{
    if (! services.isMounted())
        co_return;
    if (recordingRuns())
    {
        co_await services.stopRecording();
        co_return;
    }
    auto& t = session.fields.transport;
    if (t.isPlaying && session.project.settings.desktopSpacebarStopReturnsToStart)
    {
        const auto alive = session.alive;
        // A start still waiting for the engine stops at its next step, or it
        // would play on after this stop.
        t.transportWantsPlaying = false;
        // The new serial makes the steps of an earlier command stale, so they drop out.
        ++t.transportCommandSerial;
        co_await pauseAudio();
        alive.throwIfCancelled();
        // Cut to whole milliseconds once, so the engine and the shown clock get the same start:
        // 1234567 microseconds become 1234 ms and 1.234 s.
        const auto start = std::chrono::duration_cast<milliseconds>(t.playbackStartPosition);
        co_await TrameloEngine::setTransportSeconds(static_cast<double>(start.count()) / 1000.0);
        alive.throwIfCancelled();
        t.isPlaying = false;
        syncTransportClock(start, false);
        services.refreshAudioEditorView();
        co_return;
    }
    co_await togglePlayPauseAudio();
}

// Hands back the chosen task itself and needs no coroutine of its own.
async::Task<> EditorTransport::playPauseFromTransportPill()
{
    if (recordingRuns())
        return services.stopRecording();
    return togglePlayPauseAudio();
}

bool EditorTransport::recordingRunsOrIsPending() const
{
    // A pending start does not count as running yet, so it is asked for separately.
    return recordingRuns() || session.fields.recording.recordingStartPending;
}

void EditorTransport::handlePluginEditorSpacebar()
{
    if (services.isEditorTextEntryActive())
        return;
    startWithoutWaiting(handleSpacebarPlayPauseShortcut(), "Plug-in editor space bar");
}

async::Task<> EditorTransport::refreshMicrophonePermissionState()
{
    const auto alive = session.alive;
    auto asking = TrameloEngine::isWindowsMicrophoneAccessAllowed();
    const bool allowed = co_await asking;
    alive.throwIfCancelled();
    // The editor can leave the screen during the await while its session lives on, so this is
    // checked besides the token.
    if (! services.isMounted())
        co_return;
    session.fields.microphone.microphonePermission = allowed ? MicrophonePermission::granted : MicrophonePermission::denied;
    services.refreshAudioEditorView();
}

async::Task<> EditorTransport::maybePromptMicrophonePermissionOnDawEntry()
{
    return async::Task<>::completed();
}

} // namespace tramelo

/*
 * Carries out the loop, metronome, follow-playhead, buffer size and MIDI channel changes, writing
 * each into the project's settings and then starting the engine or device step it needs. A change
 * passes its own gate first, either the project's mutation check or the exit-save check. Changes
 * go through a service that applies them and rebuilds the views, so the controls show the new
 * value before the engine has answered. Coroutines keep their own copy of the alive token and
 * check it after an await before they touch the session again.
 */
#include "app/screens/audio_editor/transport/editor_transport_bar.h"

#include "app/core/debug_log.h"
#include "app/core/start_without_waiting.h"
#include "app/helpers/transport/transport_loop.h"
#include "app/screens/audio_editor/autosave_after.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/screens/audio_editor/project_model.h"
#include "embedding/async/error_hook.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace tramelo
{
namespace
{
// The floor for the default length and for a stored loop reused by the toggle, in milliseconds.
constexpr std::int64_t minimumLoopLengthMs = 50;

// An empty std::function converts to false, so a missing service fails here with its name instead
// of throwing std::bad_function_call at the first press.
template <typename Service>
void requireBarService(const Service& service, const char* name)
{
    if (! service)
        throw std::invalid_argument(std::string("EditorTransportBar needs ") + name);
}
} // namespace

std::int64_t defaultBottomLoopLengthMs(double bpm, std::int64_t numerator, std::int64_t denominator)
{
    // At 120 bpm in 6/8 a beat is 500 ms and a bar 6 * 4 / 8 = 3 beats, so four bars give 6000 ms.
    const double beatMs = 60000.0 / bpm;
    const double beatsPerBar = static_cast<double>(std::max<std::int64_t>(numerator, 1)) * 4.0
                               / static_cast<double>(std::max<std::int64_t>(denominator, 1));
    const double length = beatMs * beatsPerBar * 4.0;
    // A tempo of 0 makes the length infinite, which llround cannot represent. The check has to
    // come before the rounding.
    if (! std::isfinite(length))
        return minimumLoopLengthMs;
    return std::max(minimumLoopLengthMs, static_cast<std::int64_t>(std::llround(length)));
}

// The checks read the members, because the parameters have already been moved from when the body
// runs.
EditorTransportBar::EditorTransportBar(Session openSession, Services given)
    : session(std::move(openSession)), services(std::move(given))
{
    requireBarService(services.isMounted, "isMounted");
    requireBarService(services.allowProjectMutation, "allowProjectMutation");
    requireBarService(services.setStateAndRefreshProjectSettings, "setStateAndRefreshProjectSettings");
    requireBarService(services.trackUiClick, "trackUiClick");
    requireBarService(services.syncNativeLoopRegion, "syncNativeLoopRegion");
    requireBarService(services.scheduleProjectAutosave, "scheduleProjectAutosave");
    requireBarService(services.applyAudioEngineSettingsToNative, "applyAudioEngineSettingsToNative");
    requireBarService(services.engineSettingsApplyInFlight, "engineSettingsApplyInFlight");
    requireBarService(services.showSmallNotice, "showSmallNotice");
    requireBarService(services.setStateAndRefreshEditor, "setStateAndRefreshEditor");
}

// Switching on places the loop at the playhead and keeps its length: a stored loop of 2000 to 6000
// with the playhead at 10500 becomes 10500 to 14500. Switching off leaves start and end stored, so
// the next press can reuse the length.
void EditorTransportBar::toggleLoopFromBottomBar()
{
    if (refusesSettingAfterExitSave())
        return;
    auto& settings = session.project.settings;
    const bool enabled = ! settings.loopEnabled;
    services.trackUiClick("bottom_loop", "bottom_bar", "toggle", enabled);
    // The change captures locals by reference, so the service has to run it before returning and
    // must not keep it.
    services.setStateAndRefreshProjectSettings([&] {
        settings.loopEnabled = enabled;
        if (! enabled)
            return;
        const auto& project = session.project;
        // The length heard: a loop kept from before 0 plays from 0.
        const auto played = playedTransportLoop(true, settings.loopStartMs, settings.loopEndMs);
        // An inactive stored loop has no length worth keeping, so the four-bar default takes its
        // place. A stored loop of -1000 to 3000 counts as 3000 ms.
        const auto length = std::max(minimumLoopLengthMs,
                                     played.isActive() ? played.endMs - played.startMs
                                                       : defaultBottomLoopLengthMs(project.tempo, project.timeSignatureNumerator,
                                                                                   project.timeSignatureDenominator));
        const auto playhead = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  session.fields.transport.transportPosition)
                                  .count();
        settings.loopStartMs = std::max<std::int64_t>(0, playhead);
        // A document's loop may run to the last millisecond counted: moved
        // on, it ends there instead of wrapping round to before its start.
        constexpr auto top = std::numeric_limits<std::int64_t>::max();
        // Compared by subtraction because the sum itself could overflow. The start is at least 0
        // here, so top minus start cannot.
        settings.loopEndMs = length > top - settings.loopStartMs ? top : settings.loopStartMs + length;
    });
    startWithoutWaiting(services.syncNativeLoopRegion(), "Loop region push");
    services.scheduleProjectAutosave();
}

async::Task<> EditorTransportBar::toggleMetronomeFromBottomBar()
{
    if (! services.allowProjectMutation())
        co_return;
    auto& settings = session.project.settings;
    const bool enabled = ! settings.metronomeEnabled;
    services.trackUiClick("bottom_metronome", "bottom_bar", "toggle", enabled);
    services.setStateAndRefreshProjectSettings([&] { settings.metronomeEnabled = enabled; });
    // Copied into the coroutine's frame, so the check after the await does not read a member of an
    // object that may be gone.
    const auto alive = session.alive;
    co_await autosaveAfter(TrameloEngine::setMetronomeEnabled(enabled), alive, services.scheduleProjectAutosave);
    alive.throwIfCancelled();
}

// The settings row's switch passes the wanted state instead of flipping the stored one, so setting
// the same value twice is harmless.
void EditorTransportBar::setMetronomeEnabled(bool enabled)
{
    if (! services.allowProjectMutation())
        return showStoredSettings();
    services.setStateAndRefreshProjectSettings([&] { session.project.settings.metronomeEnabled = enabled; });
    startWithoutWaiting(TrameloEngine::setMetronomeEnabled(enabled), "Metronome switch");
    services.scheduleProjectAutosave();
}

double EditorTransportBar::setMetronomeVolume(double volume)
{
    // A NaN would pass through the clamp unchanged, so non-finite volumes are turned away first. A
    // finite 1.4 is stored and returned as 1.0.
    if (! services.allowProjectMutation() || ! std::isfinite(volume))
        return session.project.settings.metronomeVolume;
    volume = std::clamp(volume, 0.0, 1.0);
    // The settings row shows its own value: rebuilding it would end its drag.
    services.setStateAndRefreshEditor([&] { session.project.settings.metronomeVolume = volume; });
    startWithoutWaiting(TrameloEngine::setMetronomeVolume(volume), "Metronome volume");
    services.scheduleProjectAutosave();
    return volume;
}

bool EditorTransportBar::refusesSettingAfterExitSave()
{
    // Qualified with the namespace because the member's own name hides the free function. The
    // callback lets a refusal put the stored value back on the row.
    return tramelo::refusesSettingAfterExitSave(session.fields, [this] { showStoredSettings(); });
}

void EditorTransportBar::showStoredSettings()
{
    // An empty change still triggers the rebuild, which is all a refused row needs to show the
    // stored value.
    services.setStateAndRefreshProjectSettings([] {});
}

void EditorTransportBar::setDesktopFollowPlayhead(bool follow)
{
    if (refusesSettingAfterExitSave())
        return;
    services.setStateAndRefreshProjectSettings([&] { session.project.settings.desktopFollowPlayhead = follow; });
    services.scheduleProjectAutosave();
}

void EditorTransportBar::setDesktopFollowPlayheadContinuous(bool continuous)
{
    if (refusesSettingAfterExitSave())
        return;
    services.setStateAndRefreshProjectSettings([&] {
        auto& settings = session.project.settings;
        settings.desktopFollowPlayheadContinuous = continuous;
        // Continuous following implies following, so switching it on switches both. Switching it
        // off leaves plain following as it was.
        if (continuous)
            settings.desktopFollowPlayhead = true;
    });
    services.scheduleProjectAutosave();
}

bool EditorTransportBar::bufferSizeMenuEnabled() const
{
    // Closed during an audio recording as well as during a running apply, while the MIDI channel
    // menu below waits only for the apply.
    return ! session.fields.recording.isRecordingAudio && ! services.engineSettingsApplyInFlight();
}

bool EditorTransportBar::midiInputChannelMenuEnabled() const
{
    return ! services.engineSettingsApplyInFlight();
}

async::Task<> EditorTransportBar::chooseBufferSize(std::int64_t size)
{
    auto& settings = session.project.settings;
    // Choosing the size already stored ends here without asking the mutation check or reapplying
    // the device settings.
    if (size == settings.bufferSize || ! services.allowProjectMutation())
        co_return;
    // Kept for the way back: the new size is stored before the apply runs, and a failed apply
    // restores this one.
    const auto previous = settings.bufferSize;
    services.setStateAndRefreshProjectSettings([&] { settings.bufferSize = size; });
    const auto alive = session.alive;
    bool applied = false;
    try
    {
        applied = co_await services.applyAudioEngineSettingsToNative("bufferSizeChanged");
    }
    catch (...)
    {
        // Once the session has ended, the exception goes on to the caller and neither the notice
        // nor the settings are touched.
        if (alive.isCancelled())
            throw;
        // An engine error ends like a refusal: the previous size and its notice.
        debugPrint("Buffer size apply failed: " + async::describeError(std::current_exception()));
        services.showSmallNotice("Could not apply audio device settings");
    }
    alive.throwIfCancelled();
    // Only a size that took effect is scheduled for saving. Otherwise the previous size returns,
    // as long as the editor is still mounted.
    if (applied)
        services.scheduleProjectAutosave();
    else if (services.isMounted())
        services.setStateAndRefreshProjectSettings([&] { settings.bufferSize = previous; });
}

async::Task<> EditorTransportBar::chooseMidiInputChannel(std::int64_t channel)
{
    auto& settings = session.project.settings;
    // Clamped before the comparison, so a request for 20 while 16 is stored counts as no change.
    channel = std::clamp<std::int64_t>(channel, 0, 16);
    if (channel == settings.midiInputChannel || ! services.allowProjectMutation())
        co_return;
    services.setStateAndRefreshProjectSettings([&] { settings.midiInputChannel = channel; });
    const auto alive = session.alive;
    co_await autosaveAfter(TrameloEngine::setMidiInputChannelFilter(channel), alive, services.scheduleProjectAutosave);
    alive.throwIfCancelled();
}

} // namespace tramelo

#pragma once

// The bottom bar's loop and metronome toggles and the transport and engine
// rows of the project settings: each change lands in the project's
// settings, reaches the engine and schedules the project autosave. A
// project that may not be changed keeps its metronome and engine settings;
// the loop and the follow switches still act. Message thread only.

#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tramelo
{

struct EditorStateFields;
struct ProjectModel;

// Four bars at the tempo and metre, at least 50 ms: 8000 ms at 120 bpm in 4/4.
std::int64_t defaultBottomLoopLengthMs(double bpm, std::int64_t numerator, std::int64_t denominator);

class EditorTransportBar
{
public:
    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
        async::CancellationToken alive;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        std::function<bool()> isMounted;
        std::function<bool()> allowProjectMutation;
        // Applies the change and rebuilds the editor and an open settings popup.
        std::function<void(const std::function<void()>& change)> setStateAndRefreshProjectSettings;
        // One "ui_click" event: control, surface, control type, the new state.
        std::function<void(const std::string&, const std::string&, const std::string&, bool)> trackUiClick;
        std::function<async::Task<>()> syncNativeLoopRegion;
        std::function<void()> scheduleProjectAutosave;
        // The device apply of the engine settings; answers whether they are in effect.
        std::function<async::Task<bool>(std::string reason)> applyAudioEngineSettingsToNative;
        std::function<bool()> engineSettingsApplyInFlight;
        std::function<void(const std::string& english)> showSmallNotice;
        // Applies the change and rebuilds the editor only: a settings row
        // that shows the change itself is not made again under its drag.
        std::function<void(const std::function<void()>& change)> setStateAndRefreshEditor;
    };

    EditorTransportBar(Session session, Services services);

    // ---- The bottom bar
    void toggleLoopFromBottomBar();
    async::Task<> toggleMetronomeFromBottomBar();

    // ---- The project settings rows
    // A refused switch shows the stored value again (the switch turns itself).
    void setMetronomeEnabled(bool enabled);
    // Returns the volume the project holds after the change, for the row to
    // show when the change was refused.
    double setMetronomeVolume(double volume);
    void setDesktopFollowPlayhead(bool follow);
    void setDesktopFollowPlayheadContinuous(bool continuous);
    // A failed apply (refused or thrown) shows the previous size again.
    async::Task<> chooseBufferSize(std::int64_t size);
    async::Task<> chooseMidiInputChannel(std::int64_t channel);
    bool bufferSizeMenuEnabled() const;
    bool midiInputChannelMenuEnabled() const;
    bool canMutateProject() const { return services.allowProjectMutation(); }

private:
    bool refusesSettingAfterExitSave();
    void showStoredSettings();

    Session session;
    Services services;
};

} // namespace tramelo

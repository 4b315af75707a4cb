#pragma once

// The project's time base in the editor: tempo, metre, key and tempo-stretch
// mode, every operation that changes them, and the one serialised push of
// the tempo state to the engine. A tempo change moves everything timed on
// the timeline by old / new tempo, so it stays on its beat. Interactive
// edits (the tempo wheel, the typed entry, the metre chips) change the
// project at once and fold into one undo step once 450 ms pass without
// another; the fields live in ProjectModel, the pending step and the push
// flags here. Message thread only.

#include "app/screens/audio_editor/clip_stretch_resize_action.h"
#include "app/screens/audio_editor/persisted_undo_snapshots.h"
#include "app/screens/audio_editor/tempo/tempo_picker_controller.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

class EditorUndoHistory;
struct ProjectModel;

// Off, Resample, Stretch: derived from the two project flags.
enum class TempoStretchUiMode
{
    off = 0,
    resample = 1,
    stretch = 2,
};

class EditorTempo
{
public:
    struct Session
    {
        ProjectModel& project;
        EditorUndoHistory& undo;
        async::CancellationToken alive;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        // The project's access allows changes now.
        std::function<bool()> allowProjectMutation;
        // The editor is on screen and not disposed.
        std::function<bool()> isShown;
        // Applies the change and rebuilds the editor and an open settings
        // sheet; does nothing while the editor is not shown.
        std::function<void(std::function<void()> change)> setStateAndRefreshProjectSettings;
        std::function<void()> refreshAudioEditorView;
        std::function<void()> scheduleProjectAutosave;
        // The project length refresh, forced to rebuild or not.
        std::function<void(bool forceRebuild)> updateOverallDuration;
        std::function<async::Task<>()> syncNativeLoopRegion;
        // Tempo, then numerator and denominator.
        std::function<async::Task<>()> syncMetronomeTimingToEngine;
        // Every clip's timeline and mix in one batch, then every clip fade.
        std::function<async::Task<>()> syncClipTimelinesAndFadesToEngine;
        std::function<TempoStretchUiModeSnapshot()> captureTempoStretchUiModeSnapshot;
        std::function<async::Task<>(TempoStretchUiModeSnapshot snapshot)> applyTempoStretchUiModeSnapshot;
        // The user's language.
        std::function<std::string(std::string_view english)> translate;
    };

    static constexpr auto undoCommitDelay = std::chrono::milliseconds(450);

    EditorTempo(Session session, Services services);
    ~EditorTempo();

    EditorTempo(const EditorTempo&) = delete;
    EditorTempo& operator=(const EditorTempo&) = delete;

    // The one bound of the project tempo: 20..999, NaN gives 999.
    static double clampTempo(double bpm) noexcept;
    static std::string formatTempoBpm(double bpm);
    std::string timeSignatureLabel() const;

    double beatDurationMsForProject() const noexcept;
    double barDurationMsForProject() const noexcept;
    // The key's label, or the translated "No key".
    std::string projectKeyLabel() const;
    TempoStretchUiMode tempoStretchUiMode() const noexcept;

    // The tempo wheel: made at the current tempo; moved only when attached
    // to a view and showing another item.
    TempoPickerController& tempoPicker() noexcept { return *picker; }
    void syncTempoPickerSelection();

    // ---- Changes
    // Programmatic: moves everything timed, pushes, autosaves; with
    // recordUndo one "Change tempo settings" step. A tempo within 0.0001 BPM
    // of the current one changes nothing.
    async::Task<> applyProjectTempoChange(double tempo, bool recordUndo = false);
    // Interactive (the wheel, the mouse wheel, the typed entry, the chips):
    // change at once, do not wait for the engine, one step per burst.
    void setProjectTempoFromUi(double tempo);
    void setProjectTimeSignatureFromUi(std::int64_t numerator, std::int64_t denominator);
    async::Task<> setProjectKeyFromUi(std::string key);
    async::Task<> setTempoStretchUiMode(bool enabled, bool preservePitchDefault);

    // ---- Engine pushes
    // At most one runs; requests meanwhile make it run once more with the
    // newest state, and return at once.
    async::Task<> queueTempoEngineSync();
    // With clips: every clip's timeline, mix and fade, then the project length.
    async::Task<> syncAllTempoStretchToEngine();

    // ---- Snapshots and the pending step (undo)
    ProjectTempoSnapshot captureProjectTempoSnapshot() const;
    async::Task<> applyProjectTempoSnapshot(ProjectTempoSnapshot snapshot);
    async::Task<> applyProjectKeySnapshot(std::string key);
    // Undo, redo and history jumps await this first.
    async::Task<> commitPendingProjectTempoUndo();
    bool hasPendingProjectTempoUndo() const noexcept { return pendingSnapshot.has_value(); }
    // Dispose and lost access: the pending run ends without a step.
    void dropPendingProjectTempoUndo();

    // Registers "projectTempo" and "projectKey" with the undo history's reader.
    void registerPersistedUndoKinds();

private:
    bool mutationAllowed() const;
    // The change in one state update, then the loop region, the wheel and the
    // serialised push; false once the editor has gone.
    async::Task<bool> applyTimedChange(std::function<void()> change);
    void scheduleProjectTempoUndoCommit();
    void cancelUndoTimer();
    async::Task<> recordTempoStep(ProjectTempoSnapshot before, ProjectTempoSnapshot after);

    // Shared with the push's frame, which may outlive a cancelled editor.
    struct EngineSyncFlags
    {
        bool running = false;
        bool rerun = false;
    };

    Session session;
    Services services;
    std::unique_ptr<TempoPickerController> picker;
    std::shared_ptr<EngineSyncFlags> engineSync = std::make_shared<EngineSyncFlags>();
    std::optional<ProjectTempoSnapshot> pendingSnapshot;
    std::optional<async::Scheduler::TimerId> undoTimer;
};

} // namespace tramelo

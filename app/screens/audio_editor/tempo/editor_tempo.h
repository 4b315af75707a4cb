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
#include "app/screens/audio_editor/editor_undo_manager.h"
#include "app/screens/audio_editor/persisted_undo_snapshots.h"
#include "app/screens/audio_editor/tempo/project_tempo_rules.h"
#include "app/screens/audio_editor/tempo/tempo_picker_controller.h"
#include "app/ui/change_notifier.h"
#include "app/ui/global_key.h"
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

namespace juce
{
class Colour;
class Component;
class String;
} // namespace juce

namespace tramelo
{

struct TempoPopupModel;

namespace widgets
{
class HaloHighlighter;
}
class EditorUndoHistory;
class TempoPill;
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
        // An edit may begin now (none while the editor is being left).
        std::function<bool()> allowProjectMutation;
        // The project's access allows changes now: a tempo change already
        // made still becomes its step while the editor is being left.
        std::function<bool()> canMutateProject;
        // The editor is on screen and not disposed.
        std::function<bool()> isShown;
        // Applies the change and rebuilds the editor and an open settings
        // sheet; does nothing while the editor is not shown.
        std::function<void(std::function<void()> change)> setStateAndRefreshProjectSettings;
        std::function<void()> refreshAudioEditorView;
        std::function<void()> scheduleProjectAutosave;
        // The project length refresh, forced to rebuild or not.
        std::function<void(bool forceRebuild)> updateOverallDuration;
        // The clips' places changed in the project: the clip indexes and the
        // project length follow at once, without a rebuild of their own.
        std::function<void()> reindexMovedClips;
        std::function<async::Task<>()> syncNativeLoopRegion;
        // Tempo, then numerator and denominator.
        std::function<async::Task<>()> syncMetronomeTimingToEngine;
        // Every clip's timeline and mix in one batch, then every clip fade.
        std::function<async::Task<>()> syncClipTimelinesAndFadesToEngine;
        // Every row's and the master's automation curves, at their times now.
        std::function<async::Task<>()> syncAutomationToEngine;
        std::function<TempoStretchUiModeSnapshot()> captureTempoStretchUiModeSnapshot;
        std::function<async::Task<>(TempoStretchUiModeSnapshot snapshot)> applyTempoStretchUiModeSnapshot;
        // The user's language.
        std::function<std::string(std::string_view english)> translate;
        // The editor's glass modal dialog; answers the text it was closed
        // with, none when dismissed.
        std::function<async::Task<std::optional<std::string>>(std::unique_ptr<juce::Component> dialog,
                                                               std::optional<juce::Colour> barrier)>
            showGlassDialog;
        std::function<void(const std::string& message)> showSnackBar;
        // One "ui_click" with the control, its area, its type and its value.
        std::function<void(const std::string& control, const std::string& area, const std::string& type, bool value)> trackUiClick;
        // Opens the tempo popup, or closes it when it is the open one.
        std::function<void()> toggleTempoPopup;
        std::function<bool()> tempoPopupOpen;
        // The project tempo by vote of its clips, and whether one runs now.
        std::function<void()> detectProjectTempo;
        std::function<bool()> projectTempoDetectionRunning;
        // A clip trim or stretch still held ends as its release would: its
        // live values become its own step, below the change about to move
        // the clips, which would otherwise capture them half done.
        std::function<void()> endHeldTrimOrStretch;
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
    // Undo, redo and history jumps await this first. While a capture runs
    // that the caller is not part of, the run stays open.
    async::Task<> commitPendingProjectTempoUndo();
    bool hasPendingProjectTempoUndo() const noexcept { return pendingSnapshot.has_value(); }
    // Dispose and lost access: the pending run ends without a step.
    void dropPendingProjectTempoUndo();

    // Registers "projectTempo" and "projectKey" with the undo history's reader.
    void registerPersistedUndoKinds();

    // ---- Views (tempo_views.cpp)
    // The top bar's pill; compact under 1100 wide.
    std::unique_ptr<TempoPill> buildTempoPill(bool compact, const juce::String& playhead, const juce::String& duration,
                                              widgets::HaloHighlighter& highlighter);
    // The pill's tempo, key and metre texts, translated.
    struct PillTexts
    {
        std::string tempo, bpmCaption, key, metre;
    };
    PillTexts tempoPillTexts() const;
    // The tap: reports "tempo_button" and opens or closes the popup.
    void handleTempoPillTap();
    // The popup's content as the project stands now.
    // Follows the project while it stays open.
    std::unique_ptr<juce::Component> buildTempoPopupContent();
    // A mouse-wheel event over the tempo wheel: one item per event, down
    // (a positive delta) slower; deltas under 0.5 are ignored.
    void handleTempoPickerScroll(double deltaY);
    async::Task<> promptTempoInput();
    async::Task<> showProjectKeyPicker();
    async::Task<> showTempoModeInfoDialog();
    // The typed entry's text as a tempo: "," as the decimal point, 20..999; none otherwise.
    static std::optional<double> typedTempo(const std::string& text);
    // Where the tempo popup is anchored.
    const ui::GlobalKey& tempoButtonKey() const noexcept { return buttonKey; }

private:
    // What the popup shows of the project now, with its actions.
    TempoPopupModel tempoPopupModel();
    bool mutationAllowed() const;
    // The change in one state update, then the loop region, the wheel and the
    // serialised push. The caller resumes in a later turn than the push
    // settles: it asks the editor's lifetime itself.
    async::Task<> applyTimedChange(std::function<void()> change);
    // Everything timed moved to keep its beat at the new tempo, then pushed.
    async::Task<> rescaleToTempo(double next);
    void scheduleProjectTempoUndoCommit();
    void cancelUndoTimer();
    // The timer's commit once a capture running from outside it has ended.
    async::Task<> commitPendingRunOnceFree(async::CancellationToken alive);
    // The recorded change in its turn on the history: applied at once, it
    // gives the steps to record and its push.
    EditorUndoManager::ChangeMade recordedTempoChange(double next);
    // The step of the run still in its window (none: no run, or it changed nothing).
    EditorUndoActionPtr takePendingRunStep();
    EditorUndoActionPtr tempoStep(ProjectTempoSnapshot before, ProjectTempoSnapshot after);
    // What a tempo or key step calls to put its snapshot back: it may be
    // called after waits the editor did not outlive, and then ends Cancelled.
    std::function<async::Task<>(ProjectTempoSnapshot)> tempoStepApplier();
    std::function<async::Task<>(std::string)> keyStepApplier();

    // Shared with the push's frame, which may outlive a cancelled editor.
    struct EngineSyncFlags
    {
        bool running = false;
        bool rerun = false;
    };

    Session session;
    Services services;
    std::shared_ptr<TempoPickerController> picker;
    std::shared_ptr<EngineSyncFlags> engineSync = std::make_shared<EngineSyncFlags>();
    std::optional<ProjectTempoSnapshot> pendingSnapshot;
    // Where the last tempo change put the loop, before rounding.
    std::optional<UnroundedLoop> unroundedLoop;
    std::optional<async::Scheduler::TimerId> undoTimer;
    // Records the pending step before any other step is recorded.
    ui::ChangeNotifier::Subscription pendingStepHold;
    ui::GlobalKey buttonKey;
};

} // namespace tramelo

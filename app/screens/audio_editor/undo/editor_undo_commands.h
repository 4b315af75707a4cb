#pragma once

// The editor's undo and redo commands and what the editor does around a
// step: the pending tempo step first, the producer and comment reports, the
// project's length, the effect snapshots the project JSON is written from,
// the live MIDI arm, the history file and a confirmation; the listener that
// turns every change of the history into those refreshes and an autosave;
// the step names in the user's language; and the history sheet that jumps
// several steps at once. Message thread only.

#include "app/core/serial_task_queue.h"
#include "app/screens/audio_editor/editor_undo_action.h"
#include "app/screens/audio_editor/exit/editor_dialog_services.h"
#include "app/screens/audio_editor/project_folder_renders.h"
#include "app/screens/audio_editor/project_undo_snapshot_record.h"
#include "app/screens/audio_editor/undo/undo_effect_cache_table.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <functional>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tramelo
{

class EditorNotices;
class EditorUndoHistory;

class EditorUndoCommands
{
public:
    // The confirmation's time on screen.
    static constexpr int confirmationMs = 1200;
    static constexpr float sheetBarrierOpacity = 0.38f;

    struct Session
    {
        EditorUndoHistory& undo;
        EditorNotices& notices;
        async::CancellationToken alive;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        std::function<bool()> allowProjectMutation;
        // An assistant plan is executing: undo and redo wait for it.
        std::function<bool()> aiPlanExecuting;
        // The editor is on screen and not disposed.
        std::function<bool()> isShown;
        std::function<bool()> canReadHistory;
        // Counts a step, from its first commit to its last refresh, as the
        // exit's save waits for an import: the step brings clips back and
        // rewrites the effect snapshots that save writes. None once the exit
        // has begun: a step then would change a project already saved.
        std::function<std::optional<ProjectFolderRenders::ImportHold>()> holdStepForExit;
        // Makes a tempo edit still inside its window a step of its own.
        std::function<async::Task<>()> commitPendingProjectTempoUndo;
        // Ends once a parameter click still waiting for a double click, and
        // every effect edit under way, has become its step.
        std::function<async::Task<>()> commitPendingEffectSteps;
        // The project's overall length, with a forced rebuild.
        std::function<void()> updateOverallDurationForced;
        std::function<async::Task<>()> reconcileLiveMidiArmForSelectedRow;
        std::function<void()> refreshAudioEditorView;
        std::function<void()> scheduleProjectAutosave;
        // Producer capture's report of a step: its description, undo or redo,
        // and the step's identity number as decimal text. Started, never awaited.
        std::function<void(const std::string& description, bool undo, const std::string& transactionId)> recordUndoRedo;
        // The comments' note of a step's outcome: the record id, undo or redo. Started, never awaited.
        std::function<void(const std::string& recordId, bool undo)> captureUndoOutcome;
        // The effect snapshots the project JSON is written from.
        std::function<async::Task<>()> refreshPersistedMasterEffectSnapshot;
        std::function<async::Task<>(std::int64_t row)> refreshPersistedEffectSnapshotForRow;
        std::function<async::Task<>()> refreshAllPersistedEffectSnapshots;
        // Ends once every turn taken so far on any effect chain has ended.
        std::function<async::Task<>()> chainTurnsSettled;
        BottomSheetPresenter showBottomSheet;
    };

    EditorUndoCommands(Session session, Services services);
    ~EditorUndoCommands();

    EditorUndoCommands(const EditorUndoCommands&) = delete;
    EditorUndoCommands& operator=(const EditorUndoCommands&) = delete;

    // One step back or forward with everything around it. A failing step is
    // persisted without it and shows "Undo failed: <error>" (or Redo). Presses
    // and history jumps take their turns in order: each takes its entry only
    // once the one before has ended, from the history as it then stands.
    async::Task<> performEditorUndo();
    async::Task<> performEditorRedo();

    // The undo manager's listener: every change of the history.
    void handleUndoHistoryChanged();
    async::Task<> refreshAutosaveCachesForUndoAction(EditorUndoActionPtr action);
    async::Task<> refreshEffectCachesForUndoAction(EditorUndoActionPtr action);
    // Which classes of steps make which effect snapshots stale; the areas
    // that own effect steps add their classes.
    UndoEffectCacheTable& effectCaches() noexcept { return effectCacheTable; }

    std::string localizedUndoHistoryDescription(std::string_view description) const;
    std::string localizedUndoVerbObjectPhrase(std::string_view object) const;

    void showUndoHistorySheet() { showUndoRedoHistorySheet(true); }
    void showRedoHistorySheet() { showUndoRedoHistorySheet(false); }
    void showUndoRedoHistorySheet(bool undoSide);
    // "Next undo · 9:05 AM", "3 steps back · 9:05 AM"; position 0 is the next step.
    std::string formatUndoHistorySubtitle(std::size_t position, bool undoSide, std::int64_t timestampMs) const;
    async::Task<> selectUndoHistoryEntry(ProjectUndoSnapshotRecord record);
    async::Task<> selectRedoHistoryEntry(ProjectUndoSnapshotRecord record);

private:
    using Alive = async::CancellationToken;
    async::Task<> queueStep(std::function<async::Task<>()> step);
    async::Task<> performStep(bool undo, Alive alive);
    async::Task<> selectHistoryEntry(bool undo, ProjectUndoSnapshotRecord record, Alive alive);
    async::Task<> refreshEffectCaches(EditorUndoActionPtr action, Alive alive);
    async::Task<> rereadAllChains(Alive alive);
    void showFailure(bool undo, const std::exception_ptr& error);
    std::string translated(std::string_view text) const;

    Session session;
    Services services;
    UndoEffectCacheTable effectCacheTable;
    // Undos, redos and jumps, one after another.
    SerialTaskQueue stepTurns;
};

// How a language joins the verb and the object of "Add <object>": ko
// "object verb", ja "objectverb", zh "verbobject", any other "verb object".
std::string undoVerbObjectPhrase(std::string_view languageCode, const std::string& verb, const std::string& object);

} // namespace tramelo

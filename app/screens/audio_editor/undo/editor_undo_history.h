#pragma once

// The editor's undo: the undo manager with its steps, the reader of persisted
// undo commands, and the copy of the history that travels with the project
// (in the document's "undoHistory" and in "history.json" of the project
// folder). Message thread only; the history file is read and written on
// workers through the store.

#include "app/core/json_text.h"
#include "app/helpers/project_undo_history_store.h"
#include "app/screens/audio_editor/editor_undo_manager.h"
#include "app/screens/audio_editor/persisted_undo_command_reader.h"
#include "app/screens/audio_editor/undo/persisted_undo_effect_refresh.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tramelo
{

class EditorUndoHistory
{
public:
    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        // Microseconds since the epoch.
        std::function<std::int64_t()> nowMicros;
        // Whether the project may be written now; the history file follows the project.
        std::function<bool()> canMutateProject;
        // The open project's folder (throws before the load has set it).
        std::function<std::filesystem::path()> projectDir;
        // The write check the file writes hold on their worker.
        std::function<std::function<void()>()> workerWriteGate;
        // For the refresh after rebuilt effect steps.
        std::function<void()> refreshAudioEditorView;
        std::function<bool(std::int64_t row)> isValidRowIndex;
        // The open project's row ids, in row order.
        std::function<std::vector<std::int64_t>()> rowIds;
        // Runs a write of the history file when no rename moves the project
        // folder; the write reads the folder only when its turn has come.
        std::function<async::Task<>(std::function<async::Task<>()> write)> duringFolderWrite;
        // The open project's id: the history file is written only into a
        // folder whose document names this project (or none).
        std::function<std::string()> projectId;
    };

    explicit EditorUndoHistory(Services services);

    EditorUndoHistory(const EditorUndoHistory&) = delete;
    EditorUndoHistory& operator=(const EditorUndoHistory&) = delete;

    EditorUndoManager& manager() noexcept { return undoManager; }
    const EditorUndoManager& manager() const noexcept { return undoManager; }
    // Where persisted undo command kinds are registered for the restore.
    PersistedUndoCommandReader& commands() noexcept { return commandReader; }
    // What rebuilt effect steps call after they applied a value.
    PersistedUndoEffectRefresh& effectRefresh() noexcept { return effectRefresher; }

    std::int64_t nowMs() const;

    // The persistable undo and redo tails, taken now to go into a document
    // later, on any thread. Taking them shares the immutable records.
    struct ProjectJsonHistory
    {
        EditorUndoManager::SharedRecords undo;
        EditorUndoManager::SharedRecords redo;
        std::int64_t nowMs = 0;

        // Sets "undoHistory" to the history document, or removes it when both tails are empty.
        void attachTo(Json& document) const;
    };
    ProjectJsonHistory historyForProjectJson() const;
    void attachToProjectJson(Json& document) const { historyForProjectJson().attachTo(document); }
    // Empties the history file, so a document without "undoHistory" never
    // pairs with an older history. A failure is only a debug line: the
    // document is saved all the same.
    async::Task<> clearHistoryFile();

    // After the project's document was written: whether it carries an
    // "undoHistory" of its own.
    void noteDocumentWritten(bool carriesHistory) noexcept { documentCarriesHistory = carriesHistory; }

    // The history's copy in "history.json" of the project folder, after
    // saves, undo, redo and history jumps. Failures are a debug line only.
    // Only while the document on disk carries a history of its own: beside
    // one without, the file is what reopens, and it must then describe that
    // document, not the edits made since.
    async::Task<> persist(async::CancellationToken alive);
    // After a load: the history in the project JSON, else the history file,
    // rebuilt into the undo manager. A failure is a debug line and the
    // project stays open.
    async::Task<> restore(const Json& projectJson, async::CancellationToken alive);
    // After a load whose saved history (in the document or the file) cannot
    // apply to the project: empties the history and says why in a debug line.
    void leaveSavedHistoryOut(const std::string& why);

    EditorUndoActionPtr actionFromPersistedRecord(const ProjectUndoSnapshotRecord& record) const;
    // The rows a saved step is rebuilt against: while a saved history is
    // rebuilt, the rows the project holds when that step is reached (the
    // steps between it and the project may delete or make rows), else the
    // open project's.
    bool isRowIndexOfSavedStep(std::int64_t index) const;
    // -1 when no such row.
    std::int64_t rowIndexOfSavedStep(std::int64_t rowId) const;
    EditorUndoActionPtr actionFromPersistedCommand(const Json& command, const std::string& fallbackDescription = {}) const;

private:
    async::Task<> restoreHistory(Json undoHistory, async::CancellationToken alive);

    EditorUndoManager::Decoder rebuildingAlongRows(bool undoing);

    Services services;
    // Whether the project's document on disk, as this editor last read or
    // wrote it, carries an "undoHistory" with records.
    bool documentCarriesHistory = false;
    // Set only while a record of a saved history is rebuilt.
    const std::vector<std::int64_t>* rowsOfRebuiltStep = nullptr;
    EditorUndoManager undoManager { [this] { return services.nowMicros(); } };
    PersistedUndoCommandReader commandReader;
    PersistedUndoEffectRefresh effectRefresher;
    ProjectUndoHistoryStore historyStore { [this] { return nowMs(); } };
};

} // namespace tramelo

/*
 * Carries the editor's undo and redo steps from one session to the next. Saving puts the
 * persistable steps of editorUndo in two places: the project document, under "undoHistory", and
 * undoHistoryStore. Restoring reads the document's history first and loads the store only when
 * that one is empty, then hands both lists back to editorUndo, which rebuilds actions through the
 * undo command reader. A failed save or restore is logged and skipped, so it does not stop the
 * caller while the editor is alive.
 */
#include "app/screens/audio_editor/audio_editor_screen_state2.h"

#include "app/core/debug_log.h"
#include "app/core/json_fields.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/restorable_undo_history.h"
#include "embedding/async/run_on_worker.h"

#include <string>
#include <vector>

namespace tramelo
{

namespace
{

std::vector<Json> undoRecordsJson(const std::vector<ProjectUndoSnapshotRecord>& records)
{
    std::vector<Json> list;
    list.reserve(records.size());
    for (const auto& record : records)
        list.push_back(record.toJson());
    return list;
}

} // namespace

std::int64_t AudioEditorScreenState2::nowMs() const
{
    return undoMillisFromMicros(services.nowMicros());
}

const std::filesystem::path& AudioEditorScreenState2::projectDir() const
{
    // An empty path would make later file names relative to the working directory. Save and
    // restore call this inside their try blocks, so there the throw only skips the history.
    if (openProject.projectFolder.empty())
        throw EditorStateError("the project folder is not set yet");
    return openProject.projectFolder;
}

void AudioEditorScreenState2::attachPersistedUndoHistoryToProjectJson(Json& document) const
{
    auto undo = undoRecordsJson(editorUndo.persistableUndoRecords());
    auto redo = undoRecordsJson(editorUndo.persistableRedoRecords());
    // With no steps left the key is removed: otherwise a document read with three old steps would
    // bring them back on the next open. One non-empty list is enough to write both.
    if (undo.empty() && redo.empty())
        document.erase("undoHistory");
    else
        document["undoHistory"] = ProjectUndoHistorySnapshot { std::move(undo), std::move(redo) }.toJson(
            ProjectUndoHistoryStore::maxRecords, nowMs());
}

async::Task<> AudioEditorScreenState2::persistUndoHistory()
{
    return persistUndoHistoryImpl(lifetime.token());
}

async::Task<> AudioEditorScreenState2::persistUndoHistoryImpl(async::CancellationToken alive)
{
    if (! allowProjectMutation())
        co_return;
    try
    {
        // Both lists become JSON before the wait, so a step made while the save runs is not part
        // of it.
        auto saving = undoHistoryStore.save(projectDir(), undoRecordsJson(editorUndo.persistableUndoRecords()),
                                            undoRecordsJson(editorUndo.persistableRedoRecords()),
                                            workerWriteGate());
        co_await saving;
    }
    catch (const std::exception& error)
    {
        // The token is the coroutine's own copy, so it can be asked even when the editor went
        // during the wait.
        if (alive.isCancelled())
            throw;
        debugPrint(std::string("Project undo history save skipped: ") + error.what());
    }
}

async::Task<> AudioEditorScreenState2::restorePersistedUndoHistory(const Json& projectJson)
{
    const auto* history = presentField(projectJson, "undoHistory");
    // The field is copied into the coroutine's parameter, so projectJson need not outlive this
    // call.
    return restoreUndoHistory(history != nullptr ? *history : Json(), lifetime.token());
}

async::Task<> AudioEditorScreenState2::restoreUndoHistory(Json undoHistory, async::CancellationToken alive)
{
    try
    {
        // One time serves the whole restore, so both lists are measured against the same moment.
        const auto now = nowMs();
        auto readEmbedded = [history = std::move(undoHistory), now] { return readRestorableUndoHistory(history, now); };
        auto embedded = async::runOnWorker("project-undo-history-restore", std::move(readEmbedded));
        auto history = co_await embedded;
        if (history.isEmpty())
        {
            auto loading = undoHistoryStore.load(projectDir());
            auto fromFile = co_await loading;
            // The closure is mutable so that it can move its history out; in a const closure that
            // move would be a copy.
            auto check = [fromFile = std::move(fromFile)]() mutable {
                requireRestorableUndoHistory(fromFile);
                return std::move(fromFile);
            };
            auto checked = async::runOnWorker("project-undo-history-check", std::move(check));
            history = co_await checked;
        }

        // At most the newest 30 of each list: a save never writes more.
        const auto redo = restorableUndoRecords(history.redo, now);
        const auto undo = restorableUndoRecords(history.undo, now);
        // Redo goes before undo here. Both lists have the same type, so swapping them would still
        // compile.
        editorUndo.restoreCommandHistory(
            [this](const ProjectUndoSnapshotRecord& record) { return editorUndoActionFromPersistedRecord(record); }, redo,
            undo);
    }
    catch (const std::exception& error)
    {
        if (alive.isCancelled())
            throw;
        debugPrint(std::string("Project undo history restore skipped: ") + error.what());
    }
}

EditorUndoActionPtr AudioEditorScreenState2::editorUndoActionFromPersistedRecord(const ProjectUndoSnapshotRecord& record) const
{
    // A record without a command holds nothing to rebuild an action from, so it gives null.
    if (! record.command.has_value())
        return nullptr;
    return editorUndoActionFromPersistedCommand(*record.command, record.description);
}

EditorUndoActionPtr AudioEditorScreenState2::editorUndoActionFromPersistedCommand(const Json& command,
                                                                                  const std::string& fallbackDescription) const
{
    return undoCommandReader.actionFromCommand(command, fallbackDescription);
}

} // namespace tramelo

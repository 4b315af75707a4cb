#include "app/screens/audio_editor/undo/editor_undo_history.h"

#include "app/core/debug_log.h"
#include "app/core/json_fields.h"
#include "embedding/common/required_services.h"
#include "app/screens/audio_editor/persisted_undo_snapshots.h"
#include "app/screens/audio_editor/persisted_undo_values.h"
#include "app/screens/audio_editor/restorable_undo_history.h"
#include "app/screens/audio_editor/row_layout_snapshot_action.h"
#include "embedding/async/async_error.h"
#include "embedding/async/run_on_worker.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tramelo
{

namespace
{

std::vector<Json> undoRecordsJson(const EditorUndoManager::SharedRecords& records)
{
    std::vector<Json> list;
    list.reserve(records.size());
    for (const auto& record : records)
        list.push_back(record->toJson());
    return list;
}

// The rows a saved step leaves when it is taken back (undoing) or done
// again, as far as its command names them: a row deletion, a row creation
// and a row layout. The row's place only matters for the count, so a place
// the command does not give is the end.
void moveRowsThroughSavedStep(const Json& command, bool undoing, std::vector<std::int64_t>& rows)
{
    const auto remove = [&rows](std::optional<std::int64_t> rowId) {
        if (rowId.has_value())
            std::erase(rows, *rowId);
    };
    const auto add = [&rows](std::optional<std::int64_t> rowId, std::int64_t place) {
        if (! rowId.has_value() || std::find(rows.begin(), rows.end(), *rowId) != rows.end())
            return;
        const auto at = std::clamp<std::int64_t>(place, 0, static_cast<std::int64_t>(rows.size()));
        rows.insert(rows.begin() + at, *rowId);
    };
    const auto placeBeside = [&rows](const Json& creation) {
        const auto position = commandText(creation, "position");
        const auto reference = commandInt(creation, "referenceRowId");
        const auto found = reference.has_value() ? std::find(rows.begin(), rows.end(), *reference) : rows.end();
        if (position == "end" || found == rows.end())
            return static_cast<std::int64_t>(rows.size());
        return static_cast<std::int64_t>(found - rows.begin()) + (position == "below" ? 1 : 0);
    };

    const auto type = commandText(command, "type");
    if (type == "compound")
    {
        const auto& members = commandValueAt(command, "actions");
        if (! members.is_array())
            return;
        // A compound takes its members back last first.
        const auto each = [&](const Json& member) {
            if (member.is_object())
                moveRowsThroughSavedStep(member, undoing, rows);
        };
        if (undoing)
            std::for_each(members.rbegin(), members.rend(), each);
        else
            std::for_each(members.begin(), members.end(), each);
    }
    else if (type == "deleteRow")
    {
        const auto rowId = commandInt(command, "currentRowId");
        if (undoing)
            add(rowId, commandInt(command, "fallbackIndex").value_or(0));
        // Deleting the only row clears it in place, keeping its id.
        else if (rows.size() > 1)
            remove(rowId);
    }
    else if (type == "rowCreate")
    {
        const auto rowId = commandInt(command, "createdRowId");
        if (undoing)
            remove(rowId);
        else
            add(rowId, placeBeside(command));
    }
    else if (type == "rowLayout")
    {
        const auto layout = commandRowLayoutSnapshot(commandValueAt(command, undoing ? "before" : "after"));
        if (layout.rows.empty())
            return;
        rows.clear();
        for (const auto& row : layout.rows)
            rows.push_back(row.rowId);
    }
}

// At most the newest 30 of each list: a save never writes more.
struct RestorableRecords
{
    std::vector<ProjectUndoSnapshotRecord> undo;
    std::vector<ProjectUndoSnapshotRecord> redo;

    static RestorableRecords of(const ProjectUndoHistorySnapshot& history, std::int64_t nowMs)
    {
        return { restorableUndoRecords(history.undo, nowMs), restorableUndoRecords(history.redo, nowMs) };
    }
};

EditorUndoHistory::Services required(EditorUndoHistory::Services services)
{
    requireServices("The editor's undo history", {
        { static_cast<bool>(services.nowMicros), "nowMicros" },
        { static_cast<bool>(services.canMutateProject), "canMutateProject" },
        { static_cast<bool>(services.projectDir), "projectDir" },
        { static_cast<bool>(services.workerWriteGate), "workerWriteGate" },
        { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
        { static_cast<bool>(services.isValidRowIndex), "isValidRowIndex" },
        { static_cast<bool>(services.rowIds), "rowIds" },
        { static_cast<bool>(services.duringFolderWrite), "duringFolderWrite" },
        { static_cast<bool>(services.projectId), "projectId" },
    });
    return services;
}

} // namespace

EditorUndoHistory::EditorUndoHistory(Services s)
    : services(required(std::move(s))),
      effectRefresher({ [this] { services.refreshAudioEditorView(); },
                        [this](std::int64_t row) { return services.isValidRowIndex(row); } })
{
}

std::int64_t EditorUndoHistory::nowMs() const
{
    return undoMillisFromMicros(services.nowMicros());
}

EditorUndoHistory::ProjectJsonHistory EditorUndoHistory::historyForProjectJson() const
{
    return { undoManager.persistableUndoRecords(), undoManager.persistableRedoRecords(), nowMs() };
}

void EditorUndoHistory::ProjectJsonHistory::attachTo(Json& document) const
{
    auto undoJson = undoRecordsJson(undo);
    auto redoJson = undoRecordsJson(redo);
    if (undoJson.empty() && redoJson.empty())
        document.erase("undoHistory");
    else
        document["undoHistory"] = ProjectUndoHistorySnapshot { std::move(undoJson), std::move(redoJson) }.toJson(
            ProjectUndoHistoryStore::maxRecords, nowMs);
}

async::Task<> EditorUndoHistory::clearHistoryFile()
{
    // A history file that cannot be written never keeps the project itself
    // from being saved.
    try
    {
        auto clearing = historyStore.clear(services.projectDir(), services.projectId(), services.workerWriteGate());
        co_await clearing;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (const std::exception& error)
    {
        debugPrint(std::string("Project undo history save skipped: ") + error.what());
    }
}

async::Task<> EditorUndoHistory::persist(async::CancellationToken alive)
{
    if (! services.canMutateProject())
        co_return;
    try
    {
        // The records are shared and never change: their JSON, as large as
        // thirty steps of thousands of clips, is made on the writer's worker.
        // The stacks and the folder are read at the write's turn: a rename
        // may move the folder meanwhile.
        auto saving = services.duringFolderWrite([this, alive] {
            if (alive.isCancelled())
                return async::Task<>::failed(std::make_exception_ptr(async::Cancelled {}));
            // A document without a history of its own opens with the file's,
            // so the file keeps what the save beside it left: written ahead
            // of the document, its undo steps would apply to edits the
            // document never saw. Asked at the turn, after any save before it.
            if (! documentCarriesHistory)
                return async::Task<>::completed();
            auto lists = [undo = undoManager.persistableUndoRecords(), redo = undoManager.persistableRedoRecords()] {
                return std::pair { undoRecordsJson(undo), undoRecordsJson(redo) };
            };
            return historyStore.saveMade(services.projectDir(), services.projectId(), std::move(lists),
                                         services.workerWriteGate());
        });
        co_await saving;
    }
    catch (const std::exception& error)
    {
        if (alive.isCancelled())
            throw;
        debugPrint(std::string("Project undo history save skipped: ") + error.what());
    }
}

async::Task<> EditorUndoHistory::restore(const Json& projectJson, async::CancellationToken alive)
{
    const auto* history = presentField(projectJson, "undoHistory");
    return restoreHistory(history != nullptr ? *history : Json(), std::move(alive));
}

async::Task<> EditorUndoHistory::restoreHistory(Json undoHistory, async::CancellationToken alive)
{
    documentCarriesHistory = false;
    try
    {
        // The records are decoded on the worker too: their commands can be
        // megabytes, and copying them out of the history is no work for the loop.
        const auto now = nowMs();
        auto readEmbedded = [history = std::move(undoHistory), now] {
            return RestorableRecords::of(readRestorableUndoHistory(history, now), now);
        };
        auto embedded = async::runOnWorker("project-undo-history-restore", std::move(readEmbedded));
        auto records = co_await embedded;
        documentCarriesHistory = ! records.undo.empty() || ! records.redo.empty();
        if (! documentCarriesHistory)
        {
            auto loading = historyStore.load(services.projectDir());
            auto fromFile = co_await loading;
            auto check = [fromFile = std::move(fromFile), now]() {
                requireRestorableUndoHistory(fromFile);
                return RestorableRecords::of(fromFile, now);
            };
            auto checked = async::runOnWorker("project-undo-history-check", std::move(check));
            records = co_await checked;
        }

        undoManager.restoreCommandHistory(rebuildingAlongRows(true), rebuildingAlongRows(false),
                                          std::move(records.redo), std::move(records.undo));
    }
    catch (const std::exception& error)
    {
        if (alive.isCancelled())
            throw;
        debugPrint(std::string("Project undo history restore skipped: ") + error.what());
    }
}

void EditorUndoHistory::leaveSavedHistoryOut(const std::string& why)
{
    documentCarriesHistory = false;
    undoManager.restoreCommandHistory(rebuildingAlongRows(true), rebuildingAlongRows(false), {}, {});
    debugPrint("Project undo history restore skipped: " + why);
}

EditorUndoManager::Decoder EditorUndoHistory::rebuildingAlongRows(bool undoing)
{
    // Starts at the project as it opened; each step rebuilt moves the rows
    // to where the next one further out finds them.
    return [this, undoing, rows = services.rowIds()](const ProjectUndoSnapshotRecord& record) mutable {
        struct Unset
        {
            const std::vector<std::int64_t>*& rows;
            ~Unset() { rows = nullptr; }
        };
        rowsOfRebuiltStep = &rows;
        auto action = [&] {
            const Unset unset { rowsOfRebuiltStep };
            return actionFromPersistedRecord(record);
        }();
        if (action != nullptr && record.command.has_value())
            moveRowsThroughSavedStep(*record.command, undoing, rows);
        return action;
    };
}

bool EditorUndoHistory::isRowIndexOfSavedStep(std::int64_t index) const
{
    if (rowsOfRebuiltStep == nullptr)
        return services.isValidRowIndex(index);
    return index >= 0 && index < static_cast<std::int64_t>(rowsOfRebuiltStep->size());
}

std::int64_t EditorUndoHistory::rowIndexOfSavedStep(std::int64_t rowId) const
{
    const auto rows = rowsOfRebuiltStep != nullptr ? *rowsOfRebuiltStep : services.rowIds();
    const auto found = std::find(rows.begin(), rows.end(), rowId);
    return found == rows.end() ? -1 : static_cast<std::int64_t>(found - rows.begin());
}

EditorUndoActionPtr EditorUndoHistory::actionFromPersistedRecord(const ProjectUndoSnapshotRecord& record) const
{
    if (! record.command.has_value())
        return nullptr;
    return actionFromPersistedCommand(*record.command, record.description);
}

EditorUndoActionPtr EditorUndoHistory::actionFromPersistedCommand(const Json& command,
                                                                   const std::string& fallbackDescription) const
{
    return commandReader.actionFromCommand(command, fallbackDescription);
}

} // namespace tramelo

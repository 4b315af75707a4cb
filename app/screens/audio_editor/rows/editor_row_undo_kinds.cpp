// The rows' persisted undo kinds: how their saved commands are rebuilt into
// steps when a project opens, and the restore of a row deletion read back
// from its saved snapshot.

#include "app/core/text_units.h"
#include "app/models/clip_id.h"
#include "app/screens/audio_editor/delete_row_action.h"
#include "app/screens/audio_editor/master_mix_undo_actions.h"
#include "app/screens/audio_editor/persisted_undo_snapshots.h"
#include "app/screens/audio_editor/persisted_undo_values.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/row_flag_undo_actions.h"
#include "app/screens/audio_editor/row_mix_undo_actions.h"
#include "app/screens/audio_editor/row_selection_undo_action.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "embedding/async/run_on_worker.h"

namespace tramelo
{

void EditorRows::registerPersistedUndoKinds()
{
    auto& reader = undoHistory.commands();

    reader.registerKind("deleteRow", [this](const Json& command, const std::string&) -> EditorUndoActionPtr {
        PersistedDeleteRowAction::Steps steps;
        steps.deleteRow = [this](std::int64_t rowId, std::int64_t fallbackIndex, bool closesMidiEditor) {
            return deletePersistedRowForUndo(rowId, fallbackIndex, closesMidiEditor);
        };
        steps.restoreRow = [this](Json snapshot) { return restoreDeletedRowFromPersistedSnapshot(std::move(snapshot)); };
        return std::make_shared<PersistedDeleteRowAction>(commandInt(command, "currentRowId").value_or(-1),
                                                          commandInt(command, "fallbackIndex").value_or(0),
                                                          commandMapAt(command, "snapshot"), std::move(steps));
    });

    reader.registerKind("rowLayout", [this](const Json& command, const std::string& fallback) -> EditorUndoActionPtr {
        return std::make_shared<RowLayoutSnapshotAction>(
            commandDescription(command, fallback), commandRowLayoutSnapshot(commandValueAt(command, "before")),
            commandRowLayoutSnapshot(commandValueAt(command, "after")),
            [this](const RowLayoutSnapshot& snapshot) {
                return applyRowLayoutSnapshot(withCurrentHostedInstrumentStates(snapshot, openProject.rows));
            });
    });

    // Mute and solo name their row by its stable id; a row that is gone gives no step.
    for (const bool solo : { false, true })
        reader.registerKind(solo ? "rowSolo" : "rowMute",
                            [this, solo](const Json& command, const std::string&) -> EditorUndoActionPtr {
                                const auto rowId = commandInt(command, "rowId");
                                if (! rowId.has_value() || rowIndexForId(*rowId) < 0)
                                    return nullptr;
                                const std::string flag = solo ? "Soloed" : "Muted";
                                auto apply = [this, solo](std::int64_t id, bool value, const std::string& groupId,
                                                          std::optional<bool> groupValue) {
                                    return applyRowFlagUndoState(solo, id, value, groupId, groupValue, lifetime);
                                };
                                const auto oldValue = commandBool(command, "old" + flag).value_or(false);
                                const auto newValue = commandBool(command, "new" + flag).value_or(false);
                                auto groupId = trimmed(commandText(command, "groupId"));
                                const auto oldGroup = commandBool(command, "oldGroup" + flag);
                                const auto newGroup = commandBool(command, "newGroup" + flag);
                                if (solo)
                                    return std::make_shared<RowSoloUndoAction>(*rowId, oldValue, newValue, std::move(groupId),
                                                                               oldGroup, newGroup, std::move(apply));
                                return std::make_shared<RowMuteUndoAction>(*rowId, oldValue, newValue, std::move(groupId),
                                                                           oldGroup, newGroup, std::move(apply));
                            });

    // A saved gain or pan step names its row by index and rebuilds without
    // the group bus: the value goes to the row.
    for (const bool pan : { false, true })
        reader.registerKind(pan ? "rowPan" : "rowGain", [this, pan](const Json& command, const std::string&) -> EditorUndoActionPtr {
            const auto row = commandInt(command, "row");
            if (! row.has_value() || ! isValidRowIndex(*row))
                return nullptr;
            const std::string key = pan ? "Pan" : "Gain";
            const auto fallback = pan ? 0.5 : 2.0;
            const auto oldValue = commandDouble(command, "old" + key).value_or(fallback);
            const auto newValue = commandDouble(command, "new" + key).value_or(fallback);
            auto show = [this, pan](std::int64_t index, double value) {
                if (! isValidRowIndex(index) || static_cast<std::size_t>(index) >= openProject.rowStates.size())
                    return;
                auto& mix = openProject.rowStates[static_cast<std::size_t>(index)];
                (pan ? mix.pan : mix.gain) = value;
                refreshAudioEditorView();
            };
            if (pan)
                return std::make_shared<SetRowPanAction>(*row, oldValue, newValue, std::move(show));
            return std::make_shared<SetRowGainAction>(*row, oldValue, newValue, std::move(show));
        });

    // The master bus's gain and pan steps; a missing value reads as unity or the centre.
    for (const bool pan : { false, true })
        reader.registerKind(pan ? "masterPan" : "masterGain", [this, pan](const Json& command, const std::string&) -> EditorUndoActionPtr {
            const std::string key = pan ? "Pan" : "Gain";
            const auto fallback = pan ? 0.5 : 2.0;
            const auto oldValue = commandDouble(command, "old" + key).value_or(fallback);
            const auto newValue = commandDouble(command, "new" + key).value_or(fallback);
            auto show = [this, pan](double value) {
                (pan ? openProject.masterPan : openProject.masterGain) = value;
                refreshAudioEditorView();
            };
            if (pan)
                return std::make_shared<SetMasterPanAction>(oldValue, newValue, std::move(show));
            return std::make_shared<SetMasterGainAction>(oldValue, newValue, std::move(show));
        });

    reader.registerKind("rowSelection", [this](const Json& command, const std::string&) -> EditorUndoActionPtr {
        const auto newRowId = commandInt(command, "newRowId");
        if (! newRowId.has_value())
            return nullptr;
        return std::make_shared<RowSelectionUndoAction>(
            commandInt(command, "previousRowId"), *newRowId,
            [this](std::optional<std::int64_t> rowId) { return applyRowSelectionUndoState(rowId); });
    });
}

async::Task<> EditorRows::deletePersistedRowForUndo(std::int64_t rowId, std::int64_t fallbackIndex, bool)
{
    // Closing the piano roll on a deleted row comes with the MIDI clip editor.
    return deleteRowForUndo(rowId, fallbackIndex);
}

async::Task<std::int64_t> EditorRows::restoreDeletedRowFromPersistedSnapshot(Json snapshot)
{
    // Reading the clips checks their files: on a worker.
    auto reading = async::runOnWorker("undo deleted row", [snapshot = std::move(snapshot), folder = openProject.projectFolder] {
        PersistedClipIdNormalizer ids;
        return std::make_shared<const DeletedRowSnapshot>(deletedRowSnapshotFromJson(
            snapshot, [&folder, &ids](const Json& payload) { return audioTrackFromUndoPayload(payload, folder, ids); }));
    });
    auto read = co_await reading;
    auto restoring = restoreDeletedRowFromSnapshot(std::move(read));
    co_return co_await restoring;
}

} // namespace tramelo

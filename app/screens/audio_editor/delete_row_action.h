#pragma once

#include "app/core/json_text.h"
#include "app/screens/audio_editor/editor_undo_action.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

struct DeletedRowSnapshot;

// Deleting a row: redo deletes the row under its current id and selects the
// row that follows; undo re-creates it from the step's snapshot, keeps the
// id the restore answered for the next redo and selects the row before. The
// clips the row held come back with it, so the step names their files.
class DeleteRowAction final : public EditorUndoAction
{
public:
    struct Steps
    {
        std::function<async::Task<>(std::int64_t rowId)> deleteRow;
        std::function<async::Task<std::int64_t>()> restoreRow;
        std::function<async::Task<>(std::optional<std::int64_t> rowId)> select;
    };

    // The snapshot is what the restore re-creates the row from; the step
    // keeps it to write it into its command.
    DeleteRowAction(std::shared_ptr<const DeletedRowSnapshot> snapshot, Steps steps);

    async::Task<> redo() override { return redoImpl(); }
    async::Task<> undo() override { return undoImpl(); }
    std::string description() const override { return "Delete row"; }
    // The clips the last deletion took: each redo takes the clips that went then.
    std::vector<std::string> restorableAudioFileNames() const override;
    // "deleteRow" with the row's id now, its index at deletion and the snapshot.
    std::optional<Json> toPersistedUndoCommand() const override;
    // Each redo takes the chain the row plays into the snapshot.
    bool commandFollowsRedo() const override { return true; }

    std::int64_t rowId() const noexcept { return currentRowId; }

private:
    async::Task<> redoImpl()
    {
        auto deleting = steps.deleteRow(currentRowId);
        co_await deleting;
        auto selecting = steps.select(nextSelected);
        co_await selecting;
    }

    async::Task<> undoImpl()
    {
        auto restoring = steps.restoreRow();
        currentRowId = co_await restoring;
        // The deleted row was selected: it is selected again under the id it came back with.
        const auto selected = previousSelected == deletedRowId ? std::optional(currentRowId) : previousSelected;
        auto selecting = steps.select(selected);
        co_await selecting;
    }

    std::shared_ptr<const DeletedRowSnapshot> snapshot;
    std::int64_t currentRowId;
    std::int64_t deletedRowId;
    std::optional<std::int64_t> previousSelected;
    std::optional<std::int64_t> nextSelected;
    Steps steps;
};

// A row deletion rebuilt from a saved history: it holds the snapshot map as
// read. Redo deletes the row under its current id (the saved index when no
// row has it); undo re-creates it from the map and keeps the id it came back
// with for the next redo.
class PersistedDeleteRowAction final : public EditorUndoAction
{
public:
    struct Steps
    {
        // Hands `keep` the chains the row played right before it went and the
        // clips that went with it, as the snapshot's entries they replace
        // ("rowEffects", and a lead's own chain, null when it plays none), each
        // as soon as it is known; an entry left out keeps the snapshot's.
        std::function<async::Task<>(std::int64_t rowId, std::int64_t fallbackIndex, bool closesMidiEditor,
                                    std::function<void(Json entries)> keep)>
            deleteRow;
        std::function<async::Task<std::int64_t>(Json snapshot)> restoreRow;
    };

    PersistedDeleteRowAction(std::int64_t rowId, std::int64_t fallbackIndex, Json snapshot, Steps steps)
        : currentRowId(rowId), fallbackIndex(fallbackIndex), snapshot(std::make_shared<Json>(std::move(snapshot))),
          steps(std::move(steps))
    {
    }

    async::Task<> redo() override { return redoImpl(); }
    async::Task<> undo() override { return undoImpl(); }
    std::string description() const override { return "Delete row"; }
    std::vector<std::string> restorableAudioFileNames() const override;
    std::optional<Json> toPersistedUndoCommand() const override;
    // Each redo takes the chain the row plays into the snapshot, as the step made in this session does.
    bool commandFollowsRedo() const override { return true; }

    std::int64_t rowId() const noexcept { return currentRowId; }
    // "closesMidiEditor" as a boolean, or its text "true".
    bool closesMidiEditor() const;

private:
    // Clips that left the project are named at once: a save while the
    // deletion still waits must keep their files. Shared, as the deletion
    // may run on after the redo that asked for it.
    async::Task<> redoImpl()
    {
        auto deleting = steps.deleteRow(currentRowId, fallbackIndex, closesMidiEditor(), [kept = snapshot](Json entries) {
            if (! entries.is_object() || ! kept->is_object())
                return;
            for (auto entry = entries.begin(); entry != entries.end(); ++entry)
                if (entry->is_null())
                    kept->erase(entry.key());
                else
                    (*kept)[entry.key()] = std::move(*entry);
        });
        co_await deleting;
    }

    async::Task<> undoImpl()
    {
        auto restoring = steps.restoreRow(*snapshot);
        currentRowId = co_await restoring;
    }

    std::int64_t currentRowId;
    std::int64_t fallbackIndex;
    std::shared_ptr<Json> snapshot;
    Steps steps;
};

} // namespace tramelo

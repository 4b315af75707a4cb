#pragma once

#include "app/screens/audio_editor/editor_undo_action.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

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

    DeleteRowAction(std::int64_t rowId, std::optional<std::int64_t> previousSelectedRowId,
                    std::optional<std::int64_t> nextSelectedRowId, const std::vector<EditorClip>& rowClips, Steps steps)
        : currentRowId(rowId), deletedRowId(rowId), previousSelected(previousSelectedRowId),
          nextSelected(nextSelectedRowId), audioFiles(audioFileNamesOf(rowClips)), steps(std::move(steps))
    {
    }

    async::Task<> redo() override { return redoImpl(); }
    async::Task<> undo() override { return undoImpl(); }
    std::string description() const override { return "Delete row"; }
    std::vector<std::string> restorableAudioFileNames() const override { return audioFiles; }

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

    std::int64_t currentRowId;
    std::int64_t deletedRowId;
    std::optional<std::int64_t> previousSelected;
    std::optional<std::int64_t> nextSelected;
    std::vector<std::string> audioFiles;
    Steps steps;
};

} // namespace tramelo

#pragma once

#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/editor_undo_action.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tramelo
{

// Duplicating rows: redo makes the copies and keeps their row ids; undo
// removes exactly those rows (by id, wherever they moved) and forgets them.
// A redo after an undo makes the copies again (the editor's create asks for
// the ids of the first run, so later steps still find them). A copy that could
// not be removed fails the undo and stays the step's, for the next undo. A
// redo brings clips of the sources' files back, so the step names them. Kept
// in memory only.
class DuplicateRowsAction final : public EditorUndoAction
{
public:
    using Create = std::function<async::Task<std::vector<std::int64_t>>()>;
    // Answers the rows it could not remove.
    using Remove = std::function<async::Task<std::vector<std::int64_t>>(std::vector<std::int64_t> rowIds)>;

    DuplicateRowsAction(std::string description, std::vector<std::string> sourceFiles, Create duplicateRows,
                        Remove removeRows)
        : text(std::move(description)), audioFiles(std::move(sourceFiles)), duplicateRows(std::move(duplicateRows)),
          removeRows(std::move(removeRows))
    {
    }

    async::Task<> redo() override { return redoImpl(); }
    async::Task<> undo() override { return undoImpl(); }
    std::string description() const override { return text; }
    // A run that made no copy (every one refused) is no step: it must not
    // empty the redo list for an edit that changed nothing.
    bool didChange() const override { return ! createdRowIds.empty(); }
    std::vector<std::string> restorableAudioFileNames() const override { return audioFiles; }

    const std::vector<std::int64_t>& createdRows() const noexcept { return createdRowIds; }

private:
    async::Task<> redoImpl()
    {
        auto creating = duplicateRows();
        createdRowIds = co_await creating;
    }

    async::Task<> undoImpl()
    {
        if (createdRowIds.empty())
            co_return;
        // Emptied first: a second undo while this one runs removes nothing.
        auto removing = removeRows(std::exchange(createdRowIds, {}));
        const auto left = co_await removing;
        if (left.empty())
            co_return;
        createdRowIds.insert(createdRowIds.end(), left.begin(), left.end());
        throw EditorStateError("row_delete_failed");
    }

    std::string text;
    std::vector<std::string> audioFiles;
    Create duplicateRows;
    Remove removeRows;
    std::vector<std::int64_t> createdRowIds;
};

} // namespace tramelo

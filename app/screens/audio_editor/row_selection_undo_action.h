#pragma once

#include "app/screens/audio_editor/editor_undo_action.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace tramelo
{

// A change of the selected row, by row id (none: no row selected). Made only
// when the selection changes.
class RowSelectionUndoAction final : public EditorUndoAction
{
public:
    using Apply = std::function<async::Task<>(std::optional<std::int64_t> rowId)>;

    RowSelectionUndoAction(std::optional<std::int64_t> previousRowId, std::int64_t newRowId, Apply applySelection)
        : previousRowId(previousRowId), newRowId(newRowId), applySelection(std::move(applySelection))
    {
    }

    async::Task<> redo() override { return applySelection(newRowId); }
    async::Task<> undo() override { return applySelection(previousRowId); }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }
    std::string description() const override { return "Select row"; }
    std::optional<Json> toPersistedUndoCommand() const override;

private:
    std::optional<std::int64_t> previousRowId;
    std::int64_t newRowId;
    Apply applySelection;
};

} // namespace tramelo

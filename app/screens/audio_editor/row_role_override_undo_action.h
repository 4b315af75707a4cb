/*
 * Keeps one change of a row's role override as two texts and replays it through the given
 * callback, redo with the new text and undo with the old one. The row goes by its id, not by its
 * place.
 */
#pragma once

#include "app/screens/audio_editor/editor_undo_action.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tramelo
{

// A row's role override (the empty text: none) before and after one change.
class RowRoleOverrideUndoAction final : public EditorUndoAction
{
public:
    using Apply = std::function<async::Task<>(std::int64_t rowId, std::string role)>;

    RowRoleOverrideUndoAction(std::int64_t rowId, std::string oldRole, std::string newRole, Apply applyRole)
        : rowId(rowId), oldRole(std::move(oldRole)), newRole(std::move(newRole)), applyRole(std::move(applyRole))
    {
    }

    async::Task<> redo() override { return applyRole(rowId, newRole); }
    async::Task<> undo() override { return applyRole(rowId, oldRole); }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }
    std::string description() const override
    {
        // The new text alone decides: from a role to the empty text reads as clearing, from one
        // role to another as setting.
        return newRole.empty() ? "Clear row role override" : "Set row role override";
    }
    std::optional<Json> toPersistedUndoCommand() const override;

private:
    std::int64_t rowId;
    std::string oldRole;
    std::string newRole;
    Apply applyRole;
};

} // namespace tramelo

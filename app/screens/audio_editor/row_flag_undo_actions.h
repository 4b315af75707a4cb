#pragma once

#include "app/screens/audio_editor/editor_undo_action.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tramelo
{

// A row's mute or solo flag, and the flag of the group bus the row leads
// (none when it leads no group), before and after one button press. The row
// is named by its stable id, so the step survives reopening.
class RowFlagUndoAction : public EditorUndoAction
{
public:
    using Apply = std::function<async::Task<>(std::int64_t rowId, bool value, const std::string& groupId,
                                              std::optional<bool> groupValue)>;

    RowFlagUndoAction(std::int64_t rowId, bool oldValue, bool newValue, std::string groupId,
                      std::optional<bool> oldGroupValue, std::optional<bool> newGroupValue, Apply apply)
        : rowId(rowId), oldValue(oldValue), newValue(newValue), groupId(std::move(groupId)),
          oldGroupValue(oldGroupValue), newGroupValue(newGroupValue), apply(std::move(apply))
    {
    }

    async::Task<> redo() override { return apply(rowId, newValue, groupId, newGroupValue); }
    async::Task<> undo() override { return apply(rowId, oldValue, groupId, oldGroupValue); }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

    bool newFlag() const noexcept { return newValue; }

protected:
    // The command of the kind with its flag keys ("old" + flag, "new" + flag,
    // "oldGroup" + flag, "newGroup" + flag).
    Json flagCommand(const char* type, const std::string& flag) const;

private:
    std::int64_t rowId;
    bool oldValue;
    bool newValue;
    std::string groupId;
    std::optional<bool> oldGroupValue;
    std::optional<bool> newGroupValue;
    Apply apply;
};

class RowMuteUndoAction final : public RowFlagUndoAction
{
public:
    using RowFlagUndoAction::RowFlagUndoAction;
    std::string description() const override { return newFlag() ? "Mute row" : "Unmute row"; }
    std::optional<Json> toPersistedUndoCommand() const override { return flagCommand("rowMute", "Muted"); }
};

class RowSoloUndoAction final : public RowFlagUndoAction
{
public:
    using RowFlagUndoAction::RowFlagUndoAction;
    std::string description() const override { return newFlag() ? "Solo row" : "Unsolo row"; }
    std::optional<Json> toPersistedUndoCommand() const override { return flagCommand("rowSolo", "Soloed"); }
};

} // namespace tramelo

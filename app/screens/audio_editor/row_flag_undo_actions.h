#pragma once

#include "app/screens/audio_editor/editor_undo_action.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace tramelo
{

// The own flag of a group's lead row, which a member's step takes off with
// the group's: the lead's header shows the whole group, so the lead's flag
// alone would be on with nothing lit.
struct LeadRowFlag
{
    std::int64_t rowId = -1;
    bool oldValue = false;
    bool newValue = false;
};

// A row's mute or solo flag, and the flag of the group bus the row leads or
// belongs to (none when the step leaves the bus alone), before and after one
// button press. The row is named by its stable id, so the step survives
// reopening.
class RowFlagUndoAction : public EditorUndoAction
{
public:
    // The lead row's id and its flag, when the step also sets that.
    using LeadValue = std::optional<std::pair<std::int64_t, bool>>;
    using Apply = std::function<async::Task<>(std::int64_t rowId, bool value, const std::string& groupId,
                                              std::optional<bool> groupValue, LeadValue lead)>;

    RowFlagUndoAction(std::int64_t rowId, bool oldValue, bool newValue, std::string groupId,
                      std::optional<bool> oldGroupValue, std::optional<bool> newGroupValue, Apply apply,
                      std::optional<LeadRowFlag> lead = std::nullopt)
        : rowId(rowId), oldValue(oldValue), newValue(newValue), groupId(std::move(groupId)),
          oldGroupValue(oldGroupValue), newGroupValue(newGroupValue), lead(lead), apply(std::move(apply))
    {
    }

    async::Task<> redo() override { return apply(rowId, newValue, groupId, newGroupValue, leadValue(true)); }
    async::Task<> undo() override { return apply(rowId, oldValue, groupId, oldGroupValue, leadValue(false)); }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

    bool newFlag() const noexcept { return newValue; }

protected:
    // The command of the kind with its flag keys ("old" + flag, "new" + flag,
    // "oldGroup" + flag, "newGroup" + flag, and with a lead row "leadRowId",
    // "oldLead" + flag, "newLead" + flag).
    Json flagCommand(const char* type, const std::string& flag) const;

private:
    LeadValue leadValue(bool redone) const
    {
        if (! lead.has_value())
            return std::nullopt;
        return std::pair(lead->rowId, redone ? lead->newValue : lead->oldValue);
    }

    std::int64_t rowId;
    bool oldValue;
    bool newValue;
    std::string groupId;
    std::optional<bool> oldGroupValue;
    std::optional<bool> newGroupValue;
    std::optional<LeadRowFlag> lead;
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

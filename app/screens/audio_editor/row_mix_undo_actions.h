#pragma once

#include "app/screens/audio_editor/editor_undo_action.h"
#include "embedding/async/cancellation_token.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tramelo
{

// A row's gain or pan before and after one fader gesture, the row named by
// its index. Redo and undo send the value to the engine, then show it: to
// the row itself, or through the engine step when the row leads a group
// (the value then belongs to the group's bus, which the step names so that
// it moves the bus again once read back from the saved history). A step
// that starts once its editor's lifetime token fired (a compound's later
// member after the close) sends nothing and ends Cancelled.
class RowMixValueUndoAction : public EditorUndoAction
{
public:
    using ShowValue = std::function<void(std::int64_t row, double value)>;
    using SendValue = std::function<async::Task<>(std::int64_t row, double value)>;

    RowMixValueUndoAction(std::int64_t row, double oldValue, double newValue, ShowValue onUiChanged,
                          async::CancellationToken alive, SendValue applyToEngine = {}, std::string busGroupId = {});

    async::Task<> redo() override { return applyValue(newValue); }
    async::Task<> undo() override { return applyValue(oldValue); }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

    std::int64_t row() const noexcept { return rowIndex; }
    double oldMixValue() const noexcept { return oldValue; }
    double newMixValue() const noexcept { return newValue; }

protected:
    // The row's own engine value, used when no engine step was given.
    virtual async::Task<> sendRowValue(std::int64_t row, double value) const = 0;
    // {"type", "row", "old" + key, "new" + key}, and "groupId" for a group's bus.
    Json valueCommand(const char* type, const std::string& key) const;

private:
    async::Task<> applyValue(double value);

    std::int64_t rowIndex;
    double oldValue;
    double newValue;
    ShowValue onUiChanged;
    async::CancellationToken alive;
    SendValue applyToEngine;
    std::string busGroupId;
};

class SetRowGainAction final : public RowMixValueUndoAction
{
public:
    using RowMixValueUndoAction::RowMixValueUndoAction;
    std::string description() const override { return "Change track gain"; }
    std::optional<Json> toPersistedUndoCommand() const override { return valueCommand("rowGain", "Gain"); }

private:
    async::Task<> sendRowValue(std::int64_t row, double value) const override;
};

class SetRowPanAction final : public RowMixValueUndoAction
{
public:
    using RowMixValueUndoAction::RowMixValueUndoAction;
    std::string description() const override { return "Change track pan"; }
    std::optional<Json> toPersistedUndoCommand() const override { return valueCommand("rowPan", "Pan"); }

private:
    async::Task<> sendRowValue(std::int64_t row, double value) const override;
};

} // namespace tramelo

#pragma once

#include "app/screens/audio_editor/editor_undo_action.h"
#include "embedding/async/cancellation_token.h"

#include <functional>
#include <string>
#include <vector>

namespace tramelo
{

// The master bus's gain (0..3, 2 is 0 dB) or pan (0..1) before and after one
// gesture. Redo and undo send the value to the engine, then show it; once
// the editor's lifetime token fired (a compound's later member starting
// after the close) they send nothing and end Cancelled.
class MasterMixValueUndoAction : public EditorUndoAction
{
public:
    using ShowValue = std::function<void(double value)>;

    MasterMixValueUndoAction(double oldValue, double newValue, ShowValue onUiChanged, async::CancellationToken alive);

    async::Task<> redo() override { return applyValue(newValue); }
    async::Task<> undo() override { return applyValue(oldValue); }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

    double oldMixValue() const noexcept { return oldValue; }
    double newMixValue() const noexcept { return newValue; }

protected:
    virtual async::Task<> sendValue(double value) const = 0;
    // {"type", "old" + key, "new" + key}.
    Json valueCommand(const char* type, const std::string& key) const;

private:
    async::Task<> applyValue(double value);

    double oldValue;
    double newValue;
    ShowValue onUiChanged;
    async::CancellationToken alive;
};

class SetMasterGainAction final : public MasterMixValueUndoAction
{
public:
    using MasterMixValueUndoAction::MasterMixValueUndoAction;
    std::string description() const override { return "Change master gain"; }
    std::optional<Json> toPersistedUndoCommand() const override { return valueCommand("masterGain", "Gain"); }

private:
    async::Task<> sendValue(double value) const override;
};

class SetMasterPanAction final : public MasterMixValueUndoAction
{
public:
    using MasterMixValueUndoAction::MasterMixValueUndoAction;
    std::string description() const override { return "Change master pan"; }
    std::optional<Json> toPersistedUndoCommand() const override { return valueCommand("masterPan", "Pan"); }

private:
    async::Task<> sendValue(double value) const override;
};

} // namespace tramelo

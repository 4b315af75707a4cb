#pragma once

// Undo steps of insert effects: bypass and parameter steps on a row's or the
// master chain, and whole-chain steps (presets, pasted or cleared chains).
// The engine keeps the chains; a step finds its slot again after other edits
// by the effect id, the engine instance id and the occurrence, so that it
// stays bound to its effect when the engine re-created it (a reload, an
// undone removal). The bypass and parameter steps take their editor's
// lifetime token and, once it fired, send the engine nothing more (as the
// chain steps do). Message thread only.

#include "app/models/master_effects_snapshot.h"
#include "app/models/row_effects_snapshot.h"
#include "app/screens/audio_editor/editor_undo_action.h"
#include "app/screens/audio_editor/persisted_undo_snapshots.h"
#include "embedding/async/cancellation_token.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// The slot of a chain that holds an effect: the slot with the instance id
// when that is not blank and the slot holds the effect id there, else the
// (occurrence + 1)-th slot with the effect id; -1 when none.
std::int64_t exactEffectSlot(const std::vector<std::string>& effectIds, const std::vector<std::string>& instanceIds,
                             std::string_view effectId, std::string_view instanceId, std::int64_t occurrence);

// The same over the row's chain as the engine reports it now.
async::Task<std::int64_t> resolveExactRowEffectInstance(std::string effectId, bool forceIndividualRow,
                                                        std::string instanceId, std::int64_t occurrence,
                                                        std::int64_t row, async::CancellationToken alive);

// Called after each apply, so the editor shows and saves the chain again.
using EffectStepChanged = std::function<void()>;

// A row effect's bypass by slot index.
class BypassEffectAction final : public EditorUndoAction
{
public:
    BypassEffectAction(std::int64_t row, std::int64_t effectIndex, bool oldState, bool newState,
                       EffectStepChanged onChanged, async::CancellationToken alive, bool forceIndividualRow = false);

    async::Task<> redo() override { return applyState(newState, alive); }
    async::Task<> undo() override { return applyState(oldState, alive); }
    std::string description() const override { return "Bypass track effect"; }
    std::optional<Json> toPersistedUndoCommand() const override;
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

    std::int64_t row() const noexcept { return rowIndex; }

private:
    async::Task<> applyState(bool bypassed, async::CancellationToken alive);

    std::int64_t rowIndex;
    std::int64_t effectIndex;
    bool oldState;
    bool newState;
    EffectStepChanged onChanged;
    async::CancellationToken alive;
    bool forceIndividualRow;
};

// A row effect's bypass by identity; the engine must report the state back.
class BypassEffectInstanceAction final : public EditorUndoAction
{
public:
    BypassEffectInstanceAction(std::int64_t row, std::string effectInstanceId, std::string effectId,
                               std::int64_t effectOccurrence, bool oldState, bool newState, EffectStepChanged onChanged,
                               async::CancellationToken alive, bool forceIndividualRow = false);

    async::Task<> redo() override { return apply(newState, alive); }
    async::Task<> undo() override { return apply(oldState, alive); }
    std::string description() const override { return "Set track effect bypass"; }
    std::optional<Json> toPersistedUndoCommand() const override;
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

    std::int64_t row() const noexcept { return rowIndex; }
    // The engine's instance id of the slot at the last apply.
    const std::string& instanceId() const noexcept { return effectInstanceId; }

private:
    async::Task<> apply(bool bypassed, async::CancellationToken alive);

    std::int64_t rowIndex;
    std::string effectInstanceId;
    std::string effectId;
    std::int64_t effectOccurrence;
    bool oldState;
    bool newState;
    EffectStepChanged onChanged;
    async::CancellationToken alive;
    bool forceIndividualRow;
};

// One parameter of a row effect. Values are kept as the JSON values they are
// (numbers, booleans or text) and written back unchanged.
class SetEffectParamAction final : public EditorUndoAction
{
public:
    struct Target
    {
        std::int64_t row = 0;
        std::int64_t effectIndex = 0;   // the slot when the step was made
        std::string effectId;           // blank: the step goes to effectIndex
        std::string effectInstanceId;   // blank: the step goes to effectIndex
        std::int64_t effectOccurrence = 0;
        std::string paramId;            // the parameter's id or display name
        bool forceIndividualRow = false;
    };

    SetEffectParamAction(Target target, Json oldValue, Json newValue, EffectStepChanged onChanged,
                         async::CancellationToken alive);

    async::Task<> redo() override { return applyValue(newValue, alive); }
    async::Task<> undo() override { return applyValue(oldValue, alive); }
    std::string description() const override { return "Set track effect parameter"; }
    std::optional<Json> toPersistedUndoCommand() const override;
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

    std::int64_t row() const noexcept { return target.row; }
    const std::string& instanceId() const noexcept { return target.effectInstanceId; }

private:
    async::Task<std::int64_t> currentEffectIndex(async::CancellationToken alive);
    async::Task<> applyValue(Json value, async::CancellationToken alive);

    Target target;
    Json oldValue;
    Json newValue;
    EffectStepChanged onChanged;
    async::CancellationToken alive;
};

// One parameter of a master effect; the master chain has no instance ids,
// so an effect id must name exactly one slot.
class SetMasterEffectParamAction final : public EditorUndoAction
{
public:
    SetMasterEffectParamAction(std::int64_t effectIndex, std::string effectId, std::string paramId, Json oldValue,
                               Json newValue, EffectStepChanged onChanged, async::CancellationToken alive);

    async::Task<> redo() override { return applyValue(newValue, alive); }
    async::Task<> undo() override { return applyValue(oldValue, alive); }
    std::string description() const override { return "Set master effect parameter"; }
    std::optional<Json> toPersistedUndoCommand() const override;
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

private:
    async::Task<std::int64_t> currentEffectIndex() const;
    async::Task<> applyValue(Json value, async::CancellationToken alive);

    std::int64_t effectIndex;
    std::string effectId;   // blank: the step goes to effectIndex
    std::string paramId;
    Json oldValue;
    Json newValue;
    EffectStepChanged onChanged;
    async::CancellationToken alive;
};

// A whole chain replaced by a saved one. With a graph step (a chain holding
// plug-ins this machine cannot load: the engine's chain lacks their slots),
// that step changes the engine first and the saved chain follows.
template <typename Snapshot>
class EffectChainChangeAction : public EditorUndoAction
{
public:
    using Apply = std::function<async::Task<>(const Snapshot& snapshot)>;

    EffectChainChangeAction(std::string description, Snapshot before, Snapshot after, Apply apply,
                            EffectStepChanged onChanged,
                            std::shared_ptr<NativeEffectGraphMutationAction> graphAction = nullptr);

    async::Task<> redo() override { return applySnapshot(after, true); }
    async::Task<> undo() override { return applySnapshot(before, false); }
    std::string description() const override { return stepDescription; }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

    const Snapshot& beforeSnapshot() const noexcept { return before; }
    const Snapshot& afterSnapshot() const noexcept { return after; }

protected:
    // {"type", "description", "before", "after"}.
    Json chainCommand(const char* type) const;

private:
    async::Task<> applySnapshot(Snapshot snapshot, bool forward);

    std::string stepDescription;
    Snapshot before;
    Snapshot after;
    Apply apply;
    EffectStepChanged onChanged;
    std::shared_ptr<NativeEffectGraphMutationAction> graphAction;
};

class TrackPresetChangeAction final : public EffectChainChangeAction<RowEffectsSnapshot>
{
public:
    using EffectChainChangeAction::EffectChainChangeAction;
    static constexpr const char* defaultDescription = "Load track preset";
    std::optional<Json> toPersistedUndoCommand() const override { return chainCommand("trackPreset"); }
    std::int64_t row() const noexcept { return afterSnapshot().row; }
};

class MasterPresetChangeAction final : public EffectChainChangeAction<MasterEffectsSnapshot>
{
public:
    using EffectChainChangeAction::EffectChainChangeAction;
    static constexpr const char* defaultDescription = "Load master preset";
    std::optional<Json> toPersistedUndoCommand() const override { return chainCommand("masterPreset"); }
};

// A pasted or cleared master chain ("Paste master effects", "Clear master effects").
class MasterEffectsSnapshotAction final : public EffectChainChangeAction<MasterEffectsSnapshot>
{
public:
    MasterEffectsSnapshotAction(std::string description, MasterEffectsSnapshot before, MasterEffectsSnapshot after,
                                Apply apply, EffectStepChanged onChanged);
    std::optional<Json> toPersistedUndoCommand() const override { return chainCommand("masterEffectsSnapshot"); }
};

// A row's chain with its automation, pasted or cleared ("Paste track
// effects", "Clear track effects"); the apply callback restores both.
class RowEffectsAutomationSnapshotAction final : public EditorUndoAction
{
public:
    using Apply = std::function<async::Task<>(const CopiedRowEffectsEntry& entry)>;

    RowEffectsAutomationSnapshotAction(std::string description, CopiedRowEffectsEntry before,
                                       CopiedRowEffectsEntry after, Apply apply);

    async::Task<> redo() override { return applyEntry(after); }
    async::Task<> undo() override { return applyEntry(before); }
    std::string description() const override { return stepDescription; }
    std::optional<Json> toPersistedUndoCommand() const override;
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

private:
    async::Task<> applyEntry(CopiedRowEffectsEntry entry);

    std::string stepDescription;
    CopiedRowEffectsEntry before;
    CopiedRowEffectsEntry after;
    Apply apply;
};

} // namespace tramelo

#pragma once

// Undo steps that change the shape of an effect chain: insert, remove and
// reorder on a row's or the master chain, and the master's bypass. Each talks
// to the engine alone and then calls its onApplied; the saved chain and the
// panels are the caller's. A removal keeps the removed slot (state or values,
// bypass) so that its undo brings the effect back as it was. Each step takes
// its editor's lifetime token: once the editor closed (a step resuming from
// an engine wait, or a compound's later member starting), it sends nothing
// more and ends Cancelled, since the engine session it would change has been
// shut down with the editor. Message thread.

#include "app/models/effect_snapshot.h"
#include "app/screens/audio_editor/editor_undo_action.h"
#include "embedding/async/cancellation_token.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tramelo
{

using EffectChainStepApplied = std::function<void()>;
// Moves the row's automation of an effect from its old instance id to the new one.
using RemapEffectAutomationInstance = std::function<async::Task<>(std::string oldInstanceId, std::string newInstanceId)>;

class InsertEffectAction final : public EditorUndoAction
{
public:
    InsertEffectAction(std::int64_t row, std::string pathOrName, EffectChainStepApplied onApplied,
                       async::CancellationToken alive, bool forceIndividualRow = false, bool inserted = false,
                       std::optional<std::int64_t> insertedIndex = std::nullopt);

    async::Task<> redo() override;
    async::Task<> undo() override;
    std::string description() const override { return "Insert track effect"; }
    // A refused insert changed nothing and takes no place in the history.
    bool didChange() const override { return inserted; }
    std::optional<Json> toPersistedUndoCommand() const override;
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

    std::int64_t row() const noexcept { return rowIndex; }
    bool wasInserted() const noexcept { return inserted; }
    std::optional<std::int64_t> index() const noexcept { return insertedIndex; }

private:
    async::Task<> insertNow(async::CancellationToken alive);
    async::Task<> removeInsertedNow(async::CancellationToken alive);

    std::int64_t rowIndex;
    std::string pathOrName;
    EffectChainStepApplied onApplied;
    async::CancellationToken alive;
    bool forceIndividualRow;
    bool inserted;
    std::optional<std::int64_t> insertedIndex;
};

// A plain removal by live index. The first redo keeps the slot as the engine
// had it; a step read from an old history without one brings the effect back
// with the engine's defaults.
class RemoveEffectAction final : public NativeEffectGraphMutationAction
{
public:
    RemoveEffectAction(std::int64_t row, std::int64_t effectIndex, std::string pathOrName,
                       EffectChainStepApplied onApplied, async::CancellationToken alive, bool forceIndividualRow = false,
                       std::optional<EffectSnapshot> removedEffect = std::nullopt,
                       RemapEffectAutomationInstance remapAutomationInstance = {});

    async::Task<> redo() override;
    async::Task<> undo() override;
    std::string description() const override { return "Remove track effect"; }
    std::optional<Json> toPersistedUndoCommand() const override;
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

    std::int64_t row() const noexcept { return rowIndex; }
    const std::optional<EffectSnapshot>& removed() const noexcept { return removedEffect; }

private:
    async::Task<> removeNow(async::CancellationToken alive);
    async::Task<> restoreNow(async::CancellationToken alive);

    std::int64_t rowIndex;
    std::int64_t effectIndex;
    std::string pathOrName;
    EffectChainStepApplied onApplied;
    async::CancellationToken alive;
    bool forceIndividualRow;
    std::optional<EffectSnapshot> removedEffect;
    RemapEffectAutomationInstance remapAutomationInstance;
};

// A removal that finds its effect again by instance identity.
class RemoveEffectInstanceAction final : public NativeEffectGraphMutationAction
{
public:
    RemoveEffectInstanceAction(std::int64_t row, std::int64_t effectIndex, std::string effectInstanceId,
                               std::int64_t effectOccurrence, EffectSnapshot removedEffect,
                               EffectChainStepApplied onApplied, async::CancellationToken alive,
                               RemapEffectAutomationInstance remapAutomationInstance, bool forceIndividualRow = false);

    async::Task<> redo() override;
    async::Task<> undo() override;
    std::string description() const override { return "Remove track effect instance"; }
    std::optional<Json> toPersistedUndoCommand() const override;
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

    std::int64_t row() const noexcept { return rowIndex; }
    const std::string& instanceId() const noexcept { return effectInstanceId; }

private:
    async::Task<> removeNow(async::CancellationToken alive);
    async::Task<> restoreNow(async::CancellationToken alive);

    std::int64_t rowIndex;
    std::int64_t effectIndex;
    std::string effectInstanceId;
    std::int64_t effectOccurrence;
    EffectSnapshot removedEffect;
    EffectChainStepApplied onApplied;
    async::CancellationToken alive;
    RemapEffectAutomationInstance remapAutomationInstance;
    bool forceIndividualRow;
};

class ReorderEffectAction final : public NativeEffectGraphMutationAction
{
public:
    ReorderEffectAction(std::int64_t row, std::int64_t from, std::int64_t to, EffectChainStepApplied onApplied,
                        async::CancellationToken alive, bool forceIndividualRow = false);

    async::Task<> redo() override { return move(from, to, alive); }
    async::Task<> undo() override { return move(to, from, alive); }
    std::string description() const override { return "Reorder track effect"; }
    std::optional<Json> toPersistedUndoCommand() const override;
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

    std::int64_t row() const noexcept { return rowIndex; }

private:
    async::Task<> move(std::int64_t a, std::int64_t b, async::CancellationToken alive);

    std::int64_t rowIndex;
    std::int64_t from;
    std::int64_t to;
    EffectChainStepApplied onApplied;
    async::CancellationToken alive;
    bool forceIndividualRow;
};

class InsertMasterEffectAction final : public EditorUndoAction
{
public:
    InsertMasterEffectAction(std::string pathOrName, EffectChainStepApplied onApplied, async::CancellationToken alive,
                             bool inserted = false, std::optional<std::int64_t> insertedIndex = std::nullopt);

    async::Task<> redo() override;
    async::Task<> undo() override;
    std::string description() const override { return "Insert master effect"; }
    bool didChange() const override { return inserted; }
    std::optional<Json> toPersistedUndoCommand() const override;
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

    bool wasInserted() const noexcept { return inserted; }
    std::optional<std::int64_t> index() const noexcept { return insertedIndex; }

private:
    async::Task<> insertNow(async::CancellationToken alive);
    async::Task<> removeInsertedNow(async::CancellationToken alive);

    std::string pathOrName;
    EffectChainStepApplied onApplied;
    async::CancellationToken alive;
    bool inserted;
    std::optional<std::int64_t> insertedIndex;
};

class RemoveMasterEffectAction final : public NativeEffectGraphMutationAction
{
public:
    RemoveMasterEffectAction(std::int64_t effectIndex, std::string pathOrName, EffectChainStepApplied onApplied,
                             async::CancellationToken alive, std::optional<EffectSnapshot> removedEffect = std::nullopt);

    async::Task<> redo() override;
    async::Task<> undo() override;
    std::string description() const override { return "Remove master effect"; }
    std::optional<Json> toPersistedUndoCommand() const override;
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

private:
    async::Task<> removeNow(async::CancellationToken alive);
    async::Task<> restoreNow(async::CancellationToken alive);

    std::int64_t effectIndex;
    std::string pathOrName;
    EffectChainStepApplied onApplied;
    async::CancellationToken alive;
    std::optional<EffectSnapshot> removedEffect;
};

class ReorderMasterEffectAction final : public NativeEffectGraphMutationAction
{
public:
    ReorderMasterEffectAction(std::int64_t from, std::int64_t to, EffectChainStepApplied onApplied,
                              async::CancellationToken alive);

    async::Task<> redo() override { return move(from, to, alive); }
    async::Task<> undo() override { return move(to, from, alive); }
    std::string description() const override { return "Reorder master effect"; }
    std::optional<Json> toPersistedUndoCommand() const override;
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

private:
    async::Task<> move(std::int64_t a, std::int64_t b, async::CancellationToken alive);

    std::int64_t from;
    std::int64_t to;
    EffectChainStepApplied onApplied;
    async::CancellationToken alive;
};

class BypassMasterEffectAction final : public EditorUndoAction
{
public:
    BypassMasterEffectAction(std::int64_t effectIndex, bool oldState, bool newState, EffectChainStepApplied onApplied,
                             async::CancellationToken alive);

    async::Task<> redo() override { return apply(newState, alive); }
    async::Task<> undo() override { return apply(oldState, alive); }
    std::string description() const override { return "Bypass master effect"; }
    std::optional<Json> toPersistedUndoCommand() const override;
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

private:
    async::Task<> apply(bool bypassed, async::CancellationToken alive);

    std::int64_t effectIndex;
    bool oldState;
    bool newState;
    EffectChainStepApplied onApplied;
    async::CancellationToken alive;
};

} // namespace tramelo

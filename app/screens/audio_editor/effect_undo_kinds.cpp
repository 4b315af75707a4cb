/*
 * Turns stored undo commands, read as JSON, back into undo steps for insert effects on rows and on
 * the master chain. Registration functions hand the reader one factory per kind name; a factory
 * runs later, when a command of its kind is read, checks the fields it needs and returns a step,
 * or null when a required one is missing or invalid. The callbacks into the refresh object, the
 * chains and the apply functions are bound to a cancellation token through whileAlive, while the
 * refresh object and the chains themselves are held by reference and have to outlive their use.
 * The last function tells the cache table which step types touch the master, one row or all rows.
 */
#include "app/screens/audio_editor/effect_undo_kinds.h"

#include "embedding/common/required_services.h"
#include "app/core/text_units.h"
#include "app/helpers/effect_chains/effect_chain_engine.h"
#include "app/screens/audio_editor/effects/editor_effect_chains.h"
#include "app/screens/audio_editor/effect_chain_undo_actions.h"
#include "app/screens/audio_editor/editor_while_alive.h"
#include "app/screens/audio_editor/effect_undo_actions.h"
#include "app/screens/audio_editor/persisted_undo_command_reader.h"
#include "app/screens/audio_editor/persisted_undo_snapshots.h"
#include "app/screens/audio_editor/persisted_undo_values.h"
#include "app/screens/audio_editor/undo/persisted_undo_effect_refresh.h"
#include "app/screens/audio_editor/undo/undo_effect_cache_table.h"

#include <optional>

namespace tramelo
{
namespace
{

// Joins a missing number and a negative one into the same empty result, so callers need one test:
// -1 gives none, 0 gives 0. There is no upper bound here; an index past the end of the chain still
// passes.
std::optional<std::int64_t> nonNegative(const Json& command, std::string_view key)
{
    const auto value = commandInt(command, key);
    if (! value.has_value() || *value < 0)
        return std::nullopt;
    return value;
}

// A command without the flag reads as false, so the flag's absence does not reject a command.
bool forceFlag(const Json& command)
{
    return commandBool(command, "forceIndividualRow").value_or(false);
}

// A record that reads whole, or none: a preset's "after" names the row the
// step changes, and an unreadable one must not default to row 0; a removed
// slot that does not read whole cannot come back.
template <typename Record>
std::optional<Record> readWhole(const Json& value)
{
    // Missing or null values end here, before fromJson sees them; the try block below is for
    // objects whose fields cannot be read.
    if (! value.is_object())
        return std::nullopt;
    try
    {
        // Only exceptions derived from std::exception become an empty result; anything else thrown
        // leaves this function.
        return Record::fromJson(value);
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

// The chains' restores answer what they could not restore; the steps go
// on either way (the chains keep those effects and report them themselves).
template <typename Result>
async::Task<> completion(async::Task<Result> restoring)
{
    // The result is dropped on purpose, which turns a Task with a result into the plain Task<>
    // that the steps' Apply type returns. The task is a by-value parameter, so the coroutine frame
    // keeps it until the wait ends.
    co_await restoring;
}

} // namespace

// Packs the chain operations the preset and snapshot kinds need into a copyable set of callbacks.
// They refer to the chains by reference and copy nothing of them, so the token has to fire before
// the chains are destroyed.
EffectChainRestores effectChainRestoresOf(EditorEffectChains& chains, async::CancellationToken alive)
{
    // A step runs its restore after the waits of the steps before it, and the
    // rebuild asks about each effect after engine waits of its own.
    EffectChainRestores restores;
    restores.restoreSavedRowEffects = whileAlive(alive, [&chains](const RowEffectsSnapshot& snapshot) {
        return completion(chains.restoreSavedRowEffects(snapshot));
    });
    restores.restoreSavedMasterEffects = whileAlive(alive, [&chains](const MasterEffectsSnapshot& snapshot) {
        return completion(chains.restoreSavedMasterEffects(snapshot));
    });
    // Unlike the two restores this one is not wrapped in completion: its caller uses the returned
    // value at once, as the "before" snapshot of a step.
    restores.retainSavedRowEffects = whileAlive(alive, [&chains](const RowEffectsSnapshot& snapshot) {
        return chains.retainSavedRowEffects(snapshot);
    });
    return restores;
}

// Registers the bypass and parameter kinds. The factories outlive this call, so the helpers and
// the token are captured by copy and only the refresh object by reference.
void registerEffectUndoKinds(PersistedUndoCommandReader& reader, PersistedUndoEffectRefresh& refresh,
                             std::function<bool(std::int64_t row)> isValidRowIndex, async::CancellationToken alive)
{
    // Checked before registering, because calling an empty std::function throws, and that would
    // otherwise show up only when a stored command is read.
    requireServices("The effect undo kinds", { { static_cast<bool>(isValidRowIndex), "isValidRowIndex" } });
    // The row of a row command, when it is a row of the open project.
    const auto validRow = [isValidRowIndex](const Json& command) -> std::optional<std::int64_t> {
        const auto row = commandInt(command, "row");
        if (! row.has_value() || ! isValidRowIndex(*row))
            return std::nullopt;
        return row;
    };
    // Builds the change callback for one row and does not run it. The row is copied into the inner
    // callback, since the step calls it after each apply, long after the factory has returned.
    const auto rowChanged = [&refresh, alive](std::int64_t row) {
        return whileAlive(alive, [&refresh, row] { refresh.handleRowEffectUndo(row); });
    };

    // Bypass by slot index alone: no effect id is read, so the step goes to whatever sits at that
    // index. A missing state reads as false; with only "newState": true stored, redo applies true
    // and undo applies false.
    reader.registerKind("rowEffectBypass", [validRow, rowChanged, alive](const Json& command, const std::string&) -> EditorUndoActionPtr {
        const auto row = validRow(command);
        const auto effectIndex = nonNegative(command, "effectIndex");
        if (! row.has_value() || ! effectIndex.has_value())
            return nullptr;
        return std::make_shared<BypassEffectAction>(*row, *effectIndex, commandBool(command, "oldState").value_or(false),
                                                    commandBool(command, "newState").value_or(false), rowChanged(*row), alive,
                                                    forceFlag(command));
    });

    // Bypass by identity. The effect id and the occurrence are required, but the instance id may
    // be blank, as the slot can then be found by counting. For a chain with the ids eq, comp, eq,
    // the effect id eq and occurrence 1 lead to slot 2.
    reader.registerKind("rowEffectInstanceBypass",
                        [validRow, rowChanged, alive](const Json& command, const std::string&) -> EditorUndoActionPtr {
                            const auto row = validRow(command);
                            // Trimmed before the test below, so an id of spaces alone counts as
                            // blank and rejects the command.
                            auto effectId = trimmed(commandText(command, "effectId"));
                            const auto occurrence = nonNegative(command, "effectOccurrence");
                            if (! row.has_value() || effectId.empty() || ! occurrence.has_value())
                                return nullptr;
                            return std::make_shared<BypassEffectInstanceAction>(
                                *row, trimmed(commandText(command, "effectInstanceId")), std::move(effectId), *occurrence,
                                commandBool(command, "oldState").value_or(false),
                                commandBool(command, "newState").value_or(false), rowChanged(*row), alive, forceFlag(command));
                        });

    // The index is required even when the command carries ids: it is the slot used when either id
    // is blank, and the refresh callback takes it too.
    reader.registerKind("rowEffectParam", [validRow, &refresh, alive](const Json& command, const std::string&) -> EditorUndoActionPtr {
        const auto row = validRow(command);
        const auto effectIndex = nonNegative(command, "effectIndex");
        auto paramId = trimmed(commandText(command, "paramId"));
        if (! row.has_value() || ! effectIndex.has_value() || paramId.empty())
            return nullptr;
        SetEffectParamAction::Target target;
        target.row = *row;
        target.effectIndex = *effectIndex;
        // Both ids may stay blank here, unlike in the instance bypass kind; a blank one sends the
        // step to effectIndex and does not reject the command.
        target.effectId = trimmed(commandText(command, "effectId"));
        target.effectInstanceId = trimmed(commandText(command, "effectInstanceId"));
        // A missing occurrence reads as 0, the first slot with the effect id.
        target.effectOccurrence = commandInt(command, "effectOccurrence").value_or(0);
        // Copied and not moved, because the refresh callback below takes its own copy of the
        // parameter id.
        target.paramId = paramId;
        target.forceIndividualRow = forceFlag(command);
        // The values are handed on as raw JSON, without a conversion to a number, so a boolean or
        // text parameter goes back in the type it was stored with.
        return std::make_shared<SetEffectParamAction>(
            std::move(target), commandValueAt(command, "oldValue"), commandValueAt(command, "newValue"),
            whileAlive(alive, [&refresh, index = *effectIndex, paramId, row = *row] {
                refresh.handleRowEffectParamUndo(index, paramId, row);
            }),
            alive);
    });

    // The master counterpart of the row parameter kind. It has no row to validate and reads
    // neither an instance id nor an occurrence, since the master chain is searched by effect id
    // only.
    reader.registerKind("masterEffectParam", [&refresh, alive](const Json& command, const std::string&) -> EditorUndoActionPtr {
        const auto effectIndex = nonNegative(command, "effectIndex");
        auto paramId = trimmed(commandText(command, "paramId"));
        if (! effectIndex.has_value() || paramId.empty())
            return nullptr;
        auto effectId = trimmed(commandText(command, "effectId"));
        // A step found by its effect id refreshes the master; one by index also
        // moves the parameter's automation baseline.
        EffectStepChanged changed = whileAlive(alive, [&refresh] { refresh.handleMasterEffectUndo(); });
        // This choice has to come before the step is built, as effectId and paramId are moved into
        // it below; the callback copies paramId for that reason. A blank id with index 3 gives a
        // step for slot 3 and a refresh call with 3 and the parameter id.
        if (effectId.empty())
            changed = whileAlive(alive, [&refresh, index = *effectIndex, paramId] {
                refresh.handleMasterEffectParamUndo(index, paramId);
            });
        return std::make_shared<SetMasterEffectParamAction>(*effectIndex, std::move(effectId), std::move(paramId),
                                                            commandValueAt(command, "oldValue"),
                                                            commandValueAt(command, "newValue"), std::move(changed), alive);
    });
}

// Registers the kinds that replace a whole chain. The restores are copied into the factories, so
// the caller's set need not stay alive, but the objects its callbacks refer to must.
void registerEffectChainUndoKinds(PersistedUndoCommandReader& reader, PersistedUndoEffectRefresh& refresh,
                                  std::function<bool(std::int64_t row)> isValidRowIndex, EffectChainRestores restores,
                                  async::CancellationToken alive)
{
    requireServices("The effect chain undo kinds",
                    { { static_cast<bool>(isValidRowIndex), "isValidRowIndex" },
                      { static_cast<bool>(restores.restoreSavedRowEffects), "restoreSavedRowEffects" },
                      { static_cast<bool>(restores.restoreSavedMasterEffects), "restoreSavedMasterEffects" },
                      { static_cast<bool>(restores.retainSavedRowEffects), "retainSavedRowEffects" } });
    // One callback serves both master kinds; each step gets its own copy.
    const auto masterChanged = whileAlive(alive, [&refresh] { refresh.handleMasterEffectUndo(); });

    // The row comes from the "after" snapshot, not from a "row" field, so that snapshot has to
    // read whole and name a valid row. "before" goes through the more lenient command reader and
    // cannot reject the command.
    reader.registerKind("trackPreset", [isValidRowIndex, restores, &refresh, alive](const Json& command,
                                                                             const std::string&) -> EditorUndoActionPtr {
        auto after = readWhole<RowEffectsSnapshot>(commandValueAt(command, "after"));
        if (! after.has_value() || ! isValidRowIndex(after->row))
            return nullptr;
        // Copied out first, because the snapshot is moved into the step in the same call that
        // builds the refresh callback, and the order in which arguments are evaluated is not
        // fixed.
        const auto row = after->row;
        // Runs while the command is being read, not when the step is undone; what it returns
        // becomes the chain that undo restores. The step gets no graph action, so undo and redo
        // work through restoreSavedRowEffects alone.
        auto before = restores.retainSavedRowEffects(commandRowEffectsSnapshot(commandValueAt(command, "before")));
        return std::make_shared<TrackPresetChangeAction>(
            commandDescription(command, TrackPresetChangeAction::defaultDescription), std::move(before),
            std::move(*after), restores.restoreSavedRowEffects,
            whileAlive(alive, [&refresh, row] { refresh.handleRowEffectUndo(row); }));
    });

    // Kept as the master's saved chain, as the step made in the session does:
    // an engine-only rebuild would leave the slots of plug-ins this machine
    // cannot load to the chain it replaced, and a save would move or drop them.
    reader.registerKind("masterPreset", [restores, masterChanged](const Json& command,
                                                                  const std::string&) -> EditorUndoActionPtr {
        // This factory has no null result: there is no row to check, and both snapshots come from
        // the command reader's own conversion.
        return std::make_shared<MasterPresetChangeAction>(
            commandDescription(command, MasterPresetChangeAction::defaultDescription),
            commandMasterEffectsSnapshot(commandValueAt(command, "before")),
            commandMasterEffectsSnapshot(commandValueAt(command, "after")), restores.restoreSavedMasterEffects,
            masterChanged);
    });

    // Covers pasted and cleared chains alike, so there is no single default text; a command
    // without a description takes the fallback the reader passes in.
    reader.registerKind("masterEffectsSnapshot", [restores, masterChanged](const Json& command,
                                                                           const std::string& fallback) -> EditorUndoActionPtr {
        return std::make_shared<MasterEffectsSnapshotAction>(
            commandDescription(command, fallback), commandMasterEffectsSnapshot(commandValueAt(command, "before")),
            commandMasterEffectsSnapshot(commandValueAt(command, "after")), restores.restoreSavedMasterEffects,
            masterChanged);
    });

}

// Registers the kinds that insert, remove or move a single effect, and the master bypass. The
// factories capture with [=], which copies the helpers below into each one; references to these
// locals would dangle once this function returns.
void registerEffectChainEditUndoKinds(PersistedUndoCommandReader& reader, PersistedUndoEffectRefresh& refresh,
                                      std::function<bool(std::int64_t row)> isValidRowIndex,
                                      RemapRowEffectAutomationInstance remapAutomationInstance,
                                      async::CancellationToken alive)
{
    requireServices("The effect chain edit undo kinds",
                    { { static_cast<bool>(isValidRowIndex), "isValidRowIndex" },
                      { static_cast<bool>(remapAutomationInstance), "remapAutomationInstance" } });
    const auto validRow = [isValidRowIndex](const Json& command) -> std::optional<std::int64_t> {
        const auto row = commandInt(command, "row");
        if (! row.has_value() || ! isValidRowIndex(*row))
            return std::nullopt;
        return row;
    };
    const auto rowChanged = [&refresh, alive](std::int64_t row) {
        return whileAlive(alive, [&refresh, row] { refresh.handleRowEffectUndo(row); });
    };
    const auto masterChanged = whileAlive(alive, [&refresh] { refresh.handleMasterEffectUndo(); });
    // The move empties the parameter, so it has to follow the service check above; from here on
    // only remapInstance is usable.
    const auto remapInstance = whileAlive(alive, std::move(remapAutomationInstance));
    const auto pathOrName = [](const Json& command) { return trimmed(commandText(command, "pathOrName")); };
    const auto insertedIndex = [](const Json& command) { return nonNegative(command, "insertedIndex"); };
    // Both ends of the move are needed; with either one missing the result is empty and the
    // reorder kinds return null.
    const auto moveOf = [](const Json& command) -> std::optional<std::pair<std::int64_t, std::int64_t>> {
        const auto from = commandInt(command, "from");
        const auto to = commandInt(command, "to");
        if (! from.has_value() || ! to.has_value())
            return std::nullopt;
        return std::pair { *from, *to };
    };
    // Gives an empty result for a slot that is missing or unreadable. The kinds below treat that
    // differently: the removals by index still build their step, the removal by instance does not.
    const auto removedSlot = [](const Json& value) { return readWhole<EffectSnapshot>(value); };

    // A missing "inserted" reads as true, so the step counts as already done. The inserted index
    // is optional as well and is passed on empty when it is absent or negative.
    reader.registerKind("rowEffectInsert", [=](const Json& command, const std::string&) -> EditorUndoActionPtr {
        const auto row = validRow(command);
        auto effect = pathOrName(command);
        if (! row.has_value() || effect.empty())
            return nullptr;
        return std::make_shared<InsertEffectAction>(*row, std::move(effect), rowChanged(*row), alive, forceFlag(command),
                                                    commandBool(command, "inserted").value_or(true), insertedIndex(command));
    });
    reader.registerKind("rowEffectRemove", [=](const Json& command, const std::string&) -> EditorUndoActionPtr {
        const auto row = validRow(command);
        auto effect = pathOrName(command);
        const auto effectIndex = nonNegative(command, "effectIndex");
        if (! row.has_value() || effect.empty() || ! effectIndex.has_value())
            return nullptr;
        // The step reports only the old and the new instance id; the row is bound here, so the
        // remap callback knows whose automation is meant.
        return std::make_shared<RemoveEffectAction>(
            *row, *effectIndex, std::move(effect), rowChanged(*row), alive, forceFlag(command),
            removedSlot(commandValueAt(command, "removedEffect")),
            [remapInstance, row = *row](std::string oldId, std::string newId) {
                return remapInstance(row, std::move(oldId), std::move(newId));
            });
    });
    // Needs no pathOrName: the removed slot's snapshot stands for the effect and is therefore
    // mandatory, together with the index and the occurrence. Only the instance id may be blank.
    reader.registerKind("rowEffectInstanceRemove", [=](const Json& command, const std::string&) -> EditorUndoActionPtr {
        const auto row = validRow(command);
        const auto effectIndex = nonNegative(command, "effectIndex");
        const auto occurrence = nonNegative(command, "effectOccurrence");
        auto removed = removedSlot(commandValueAt(command, "removedEffect"));
        if (! row.has_value() || ! effectIndex.has_value() || ! occurrence.has_value() || ! removed.has_value())
            return nullptr;
        return std::make_shared<RemoveEffectInstanceAction>(
            *row, *effectIndex, trimmed(commandText(command, "effectInstanceId")), *occurrence, std::move(*removed),
            rowChanged(*row), alive,
            [remapInstance, row = *row](std::string oldId, std::string newId) {
                return remapInstance(row, std::move(oldId), std::move(newId));
            },
            forceFlag(command));
    });
    reader.registerKind("rowEffectReorder", [=](const Json& command, const std::string&) -> EditorUndoActionPtr {
        const auto row = validRow(command);
        const auto move = moveOf(command);
        if (! row.has_value() || ! move.has_value())
            return nullptr;
        return std::make_shared<ReorderEffectAction>(*row, move->first, move->second, rowChanged(*row), alive, forceFlag(command));
    });
    // The master kinds from here on have no row to validate and share the one masterChanged
    // callback. "inserted" and the index default as in the row insert.
    reader.registerKind("masterEffectInsert", [=](const Json& command, const std::string&) -> EditorUndoActionPtr {
        auto effect = pathOrName(command);
        if (effect.empty())
            return nullptr;
        return std::make_shared<InsertMasterEffectAction>(std::move(effect), masterChanged, alive,
                                                          commandBool(command, "inserted").value_or(true), insertedIndex(command));
    });
    // Takes no remap callback, unlike the row removals. An unreadable "removedEffect" is passed on
    // as empty and does not reject the command.
    reader.registerKind("masterEffectRemove", [=](const Json& command, const std::string&) -> EditorUndoActionPtr {
        auto effect = pathOrName(command);
        const auto effectIndex = nonNegative(command, "effectIndex");
        if (effect.empty() || ! effectIndex.has_value())
            return nullptr;
        return std::make_shared<RemoveMasterEffectAction>(*effectIndex, std::move(effect), masterChanged, alive,
                                                          removedSlot(commandValueAt(command, "removedEffect")));
    });
    reader.registerKind("masterEffectReorder", [=](const Json& command, const std::string&) -> EditorUndoActionPtr {
        const auto move = moveOf(command);
        if (! move.has_value())
            return nullptr;
        return std::make_shared<ReorderMasterEffectAction>(move->first, move->second, masterChanged, alive);
    });
    // By slot index only, like the plain row bypass, and with the same default of false for a
    // missing state.
    reader.registerKind("masterEffectBypass", [=](const Json& command, const std::string&) -> EditorUndoActionPtr {
        const auto effectIndex = nonNegative(command, "effectIndex");
        if (! effectIndex.has_value())
            return nullptr;
        return std::make_shared<BypassMasterEffectAction>(*effectIndex, commandBool(command, "oldState").value_or(false),
                                                          commandBool(command, "newState").value_or(false), masterChanged, alive);
    });
}

// Registers the step that replaces a row's chain together with its automation. It takes no refresh
// object, and the step has no change callback: everything that follows from an apply is up to the
// callback passed in.
void registerRowEffectsSnapshotUndoKind(PersistedUndoCommandReader& reader,
                                        std::function<bool(std::int64_t row)> isValidRowIndex,
                                        ApplyCopiedRowEffectsEntry applyCopiedRowEffectsEntry,
                                        async::CancellationToken alive)
{
    requireServices("The row effects snapshot undo kind",
                    { { static_cast<bool>(isValidRowIndex), "isValidRowIndex" },
                      { static_cast<bool>(applyCopiedRowEffectsEntry), "applyCopiedRowEffectsEntry" } });
    // The apply function is wrapped once, and the factory keeps the wrapped copy; each step then
    // takes a copy of its own.
    reader.registerKind("rowEffectsSnapshot", [isValidRowIndex, apply = whileAlive(alive, applyCopiedRowEffectsEntry)](
                                                  const Json& command, const std::string& fallback) -> EditorUndoActionPtr {
        const auto row = commandInt(command, "row");
        if (! row.has_value() || ! isValidRowIndex(*row))
            return nullptr;
        // The step knows no row. Its Apply type takes only the entry, so the row is bound into the
        // callback here and is the same for undo and redo, whatever the two entries hold.
        return std::make_shared<RowEffectsAutomationSnapshotAction>(
            commandDescription(command, fallback), commandCopiedRowEffectsEntry(commandValueAt(command, "before")),
            commandCopiedRowEffectsEntry(commandValueAt(command, "after")),
            [apply, row = *row](const CopiedRowEffectsEntry& entry) { return apply(row, entry); });
    });
}

// Sorts the step types by what they touch, with an accessor for the row where a step concerns one
// row. The entries are made per type, so a new kind of effect step needs its own line.
void registerEffectUndoCacheSteps(UndoEffectCacheTable& table)
{
    table.addMasterStep<InsertMasterEffectAction>();
    table.addMasterStep<RemoveMasterEffectAction>();
    table.addMasterStep<ReorderMasterEffectAction>();
    table.addMasterStep<BypassMasterEffectAction>();
    table.addRowStep<InsertEffectAction>([](const InsertEffectAction& a) { return a.row(); });
    table.addRowStep<RemoveEffectAction>([](const RemoveEffectAction& a) { return a.row(); });
    table.addRowStep<RemoveEffectInstanceAction>([](const RemoveEffectInstanceAction& a) { return a.row(); });
    table.addRowStep<ReorderEffectAction>([](const ReorderEffectAction& a) { return a.row(); });
    table.addMasterStep<MasterEffectsSnapshotAction>();
    table.addMasterStep<MasterPresetChangeAction>();
    table.addMasterStep<SetMasterEffectParamAction>();
    // The row is that of the "after" snapshot, the same one the reader validated for this kind.
    table.addRowStep<TrackPresetChangeAction>([](const TrackPresetChangeAction& a) { return a.row(); });
    // Listed for all rows because this step has no row() to ask: its row exists only inside its
    // apply callback.
    table.addAllRowsStep<RowEffectsAutomationSnapshotAction>();
    table.addRowStep<SetEffectParamAction>([](const SetEffectParamAction& a) { return a.row(); });
    table.addRowStep<BypassEffectInstanceAction>([](const BypassEffectInstanceAction& a) { return a.row(); });
    table.addRowStep<BypassEffectAction>([](const BypassEffectAction& a) { return a.row(); });
}

} // namespace tramelo

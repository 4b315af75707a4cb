/*
 * Runs the undo and redo steps of row and master effect chains as coroutines on the engine, and
 * describes each step as a JSON command. A step body first checks the editor's lifetime token,
 * then changes the chain, and calls onApplied last, so a step that throws does not report itself
 * applied. An inserted effect is taken to land at the end of its chain: a restore counts the slots
 * first, inserts, moves the new slot from that count to the old index, and then puts back state or
 * values and bypass. The actions keep indexes, snapshots and instance ids between runs, so steps
 * must run in history order for these to match the chain.
 */
#include "app/screens/audio_editor/effect_chain_undo_actions.h"

#include "app/core/text_units.h"
#include "app/helpers/effect_chains/effect_chain_engine.h"
#include "app/helpers/effect_chains/effect_parameter_value.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/effect_undo_actions.h"
#include "embedding/common/required_services.h"
#include "tramelo_engine/tramelo_engine.h"

#include <stdexcept>

namespace tramelo
{
namespace
{

// Checks of the chain after a re-insert before going on anyway.
constexpr int reinsertChecks = 12;

// The key is left out when the flag is false, so its absence in a command stands for false.
void writeForceIndividualRow(Json& command, bool forceIndividualRow)
{
    if (forceIndividualRow)
        command["forceIndividualRow"] = true;
}

// An empty index becomes JSON null, which keeps the key in the command.
Json insertedIndexJson(const std::optional<std::int64_t>& index)
{
    return index.has_value() ? Json(*index) : Json(nullptr);
}

// The count is the chain length before an insert, so the answer turns true once the engine lists
// one more slot.
async::Task<bool> rowChainLongerThan(std::int64_t row, std::size_t count, bool forceIndividualRow)
{
    auto reading = TrameloEngine::getTrackEffectsForRow(row, forceIndividualRow);
    co_return (co_await reading).size() > count;
}

async::Task<> setRowEffectValues(std::int64_t row, std::int64_t index, const EffectSnapshot& effect, bool forceIndividualRow,
                                 async::CancellationToken)
{
    // When the snapshot yields no object of parameters there is nothing to write, and the effect
    // stays as the engine made it.
    const auto values = restorableEffectSnapshotParams(effect);
    if (! values.is_object())
        co_return;
    // Values that effectParameterValue turns down are skipped. Each write is awaited before the
    // next, so they reach the engine one at a time in the order of the object.
    for (const auto& [key, value] : values.items())
        if (const auto sent = effectParameterValue(value))
        {
            auto setting = TrameloEngine::setTrackEffect(row, index, key, *sent, forceIndividualRow);
            co_await setting;
        }
}

// Gives a re-inserted row effect its saved state or values and its bypass.
async::Task<> applyRowEffectSettings(std::int64_t row, std::int64_t index, const EffectSnapshot& effect,
                                     bool forceIndividualRow, async::CancellationToken alive)
{
    // The saved state comes first. Single values are only the fallback, for a snapshot with blank
    // state or when the engine answers false to the state.
    bool stateRestored = false;
    if (const auto state = trimmed(effect.stateBase64); ! state.empty())
    {
        auto restoring = TrameloEngine::setTrackEffectState(row, index, state, forceIndividualRow);
        stateRestored = co_await restoring;
    }
    if (! stateRestored)
    {
        auto setting = setRowEffectValues(row, index, effect, forceIndividualRow, alive);
        co_await setting;
    }
    // Sent only for a bypassed effect, so an active one relies on a freshly inserted slot not
    // being bypassed. The master counterpart sends the flag either way.
    if (effect.bypassed)
    {
        auto bypassing = TrameloEngine::bypassRowEffect(row, index, true, forceIndividualRow);
        co_await bypassing;
    }
}

// Gives a re-inserted master effect its saved state or values and its bypass.
async::Task<> applyMasterEffectSettings(std::int64_t index, const EffectSnapshot& effect, async::CancellationToken alive)
{
    bool stateRestored = false;
    // The row path takes any state that is not blank; here shouldRestoreEffectStateChunk decides.
    // A state it turns down is handled like one the engine refused, by writing the values.
    if (shouldRestoreEffectStateChunk(effect))
    {
        auto restoring = TrameloEngine::setMasterEffectState(index, trimmed(effect.stateBase64));
        stateRestored = co_await restoring;
    }
    if (! stateRestored)
    {
        const auto values = restorableEffectSnapshotParams(effect);
        // Comes before the first write and is given the values about to be sent. The row path
        // writes its values without this wait.
        auto waiting = waitForMasterEffectParameters(index, values, alive);
        co_await waiting;
        if (values.is_object())
            for (const auto& [key, value] : values.items())
                if (const auto sent = effectParameterValue(value))
                {
                    auto setting = TrameloEngine::setMasterEffect(index, key, *sent);
                    co_await setting;
                }
    }
    auto bypassing = TrameloEngine::bypassMasterEffect(index, effect.bypassed);
    co_await bypassing;
}

// True when the wanted slot lies beyond a chain that has shrunk since the
// removal and the re-inserted effect still sits where it was appended.
bool landedShortOfSlot(const std::vector<std::string>& ids, std::int64_t wanted, std::int64_t appended,
                       const std::string& effectId)
{
    // With a removed slot 3 and a chain that has since shrunk to one effect, the insert lands at 1
    // and the chain has two ids. 3 is past the end and ids[1] is the effect, so the answer is
    // true. Both bounds on appended are tested before it is used as an index.
    return wanted >= static_cast<std::int64_t>(ids.size()) && appended >= 0
           && appended < static_cast<std::int64_t>(ids.size()) && ids[static_cast<std::size_t>(appended)] == effectId;
}

// Puts a removed row effect back at its live index with its state or values
// and its bypass; answers the new instance id (trimmed, never blank).
async::Task<std::string> restoreRemovedRowEffect(std::int64_t row, std::int64_t index, EffectSnapshot effect,
                                                 bool forceIndividualRow, async::CancellationToken alive)
{
    auto readingNames = TrameloEngine::getTrackEffectsForRow(row, forceIndividualRow);
    // Must be read before the insert: it is both the length the wait compares with and the index
    // at which the new slot is expected.
    const auto count = (co_await readingNames).size();
    auto inserting = TrameloEngine::insertTrackEffect(row, effect.effectId, forceIndividualRow);
    if (! co_await inserting)
        throw EditorStateError("effect_instance_restore_insert_failed");
    // The slot is addressed by index from here on, so the engine gets time to list it first. The
    // count is passed on by value, and each check reads the chain afresh.
    auto waiting = waitUntilAsync([row, count, forceIndividualRow] { return rowChainLongerThan(row, count, forceIndividualRow); },
                                  reinsertChecks, effectChainPollInterval, alive);
    co_await waiting;

    const auto appended = static_cast<std::int64_t>(count);
    // An effect that was last in the chain already sits in its place after the insert, so it is
    // neither moved nor checked for order.
    if (index != appended)
    {
        auto reordering = TrameloEngine::reorderTrackEffects(row, appended, index, forceIndividualRow);
        co_await reordering;
        // The ids are read again after the move, because only they show whether it took effect. An
        // index past the end of a shorter chain also fails here.
        auto readingIds = TrameloEngine::getTrackEffectIdsForRow(row, false, forceIndividualRow);
        const auto ids = co_await readingIds;
        if (index < 0 || static_cast<std::size_t>(index) >= ids.size() || ids[static_cast<std::size_t>(index)] != effect.effectId)
        {
            // The step fails and leaves the history; the effect that did come
            // back keeps its settings rather than the engine's defaults.
            if (landedShortOfSlot(ids, index, appended, effect.effectId))
            {
                // Uses the appended index, not the wanted one, since that is where the effect was
                // found.
                auto settling = applyRowEffectSettings(row, appended, effect, forceIndividualRow, alive);
                co_await settling;
            }
            throw EditorStateError("effect_instance_restore_order_failed");
        }
    }

    auto settling = applyRowEffectSettings(row, index, effect, forceIndividualRow, alive);
    co_await settling;
    // Only a bypass that was asked for is read back; if the engine does not report it, the step
    // fails.
    if (effect.bypassed)
    {
        auto reading = TrameloEngine::getRowEffectBypassState(row, index, forceIndividualRow);
        if (! co_await reading)
            throw EditorStateError("effect_instance_restore_bypass_failed");
    }

    // Read after the move, so that the final index picks out this effect's id. A blank or missing
    // id is an error because the callers need it to carry automation over to the new instance.
    auto readingInstances = TrameloEngine::getTrackEffectInstanceIdsForRow(row, forceIndividualRow);
    const auto instances = co_await readingInstances;
    if (index >= 0 && static_cast<std::size_t>(index) < instances.size())
        if (auto instance = trimmed(instances[static_cast<std::size_t>(index)]); ! instance.empty())
            co_return instance;
    throw EditorStateError("effect_instance_restore_identity_missing");
}

// Does nothing without a remap function, without an old id, or when the id has not changed. The
// ids are taken by value, so the coroutine owns them across its wait.
async::Task<> remapped(const RemapEffectAutomationInstance& remap, std::string oldId, std::string newId)
{
    if (! remap || oldId.empty() || oldId == newId)
        co_return;
    auto remapping = remap(std::move(oldId), std::move(newId));
    co_await remapping;
}

} // namespace

// ---- Row insert

InsertEffectAction::InsertEffectAction(std::int64_t row, std::string pathOrName, EffectChainStepApplied onApplied,
                                       async::CancellationToken alive, bool forceIndividualRow, bool inserted,
                                       std::optional<std::int64_t> insertedIndex)
    : rowIndex(row),
      pathOrName(std::move(pathOrName)),
      onApplied(std::move(onApplied)),
      alive(std::move(alive)),
      forceIndividualRow(forceIndividualRow),
      inserted(inserted),
      insertedIndex(insertedIndex)
{
}

async::Task<> InsertEffectAction::redo()
{
    // A plain function that hands on the body's task. The token goes in as an argument although
    // the body can read the member.
    return insertNow(alive);
}

async::Task<> InsertEffectAction::undo()
{
    return removeInsertedNow(alive);
}

// Each body takes the editor's lifetime token, so that every wait of it ends
// it Cancelled once the editor closed; its first check covers a compound's
// later member that starts after the close.
async::Task<> InsertEffectAction::insertNow(async::CancellationToken)
{
    alive.throwIfCancelled();
    auto reading = TrameloEngine::getTrackEffectsForRow(rowIndex, forceIndividualRow);
    // The length before the insert is the index of the new slot: in a chain of three effects it
    // lands at 3.
    const auto count = static_cast<std::int64_t>((co_await reading).size());
    auto inserting = TrameloEngine::insertTrackEffect(rowIndex, pathOrName, forceIndividualRow);
    inserted = co_await inserting;
    // Worked out again on each run. A refused insert clears the index, which turns the undo into a
    // no-op and keeps the step out of the persisted commands; onApplied is still called.
    insertedIndex = inserted ? std::optional<std::int64_t>(count) : std::nullopt;
    onApplied();
}

async::Task<> InsertEffectAction::removeInsertedNow(async::CancellationToken)
{
    alive.throwIfCancelled();
    // Nothing was inserted, so the chain is left alone and onApplied is not called.
    if (! insertedIndex.has_value())
        co_return;
    // Removes by position alone, so any later change to the order of this chain must have been
    // undone first. The index is kept afterwards, and the next redo replaces it.
    auto removing = TrameloEngine::removeTrackEffect(rowIndex, *insertedIndex, forceIndividualRow);
    co_await removing;
    onApplied();
}

std::optional<Json> InsertEffectAction::toPersistedUndoCommand() const
{
    // Empty when the insert has not run or was refused; there would be nothing to undo.
    if (! insertedIndex.has_value())
        return std::nullopt;
    Json command = Json::object();
    command["type"] = "rowEffectInsert";
    command["row"] = rowIndex;
    command["pathOrName"] = pathOrName;
    command["inserted"] = inserted;
    command["insertedIndex"] = insertedIndexJson(insertedIndex);
    writeForceIndividualRow(command, forceIndividualRow);
    return command;
}

// ---- Row removal by index

RemoveEffectAction::RemoveEffectAction(std::int64_t row, std::int64_t effectIndex, std::string pathOrName,
                                       EffectChainStepApplied onApplied, async::CancellationToken alive,
                                       bool forceIndividualRow, std::optional<EffectSnapshot> removedEffect,
                                       RemapEffectAutomationInstance remapAutomationInstance)
    : rowIndex(row),
      effectIndex(effectIndex),
      pathOrName(std::move(pathOrName)),
      onApplied(std::move(onApplied)),
      alive(std::move(alive)),
      forceIndividualRow(forceIndividualRow),
      removedEffect(std::move(removedEffect)),
      remapAutomationInstance(std::move(remapAutomationInstance))
{
}

async::Task<> RemoveEffectAction::redo()
{
    return removeNow(alive);
}

async::Task<> RemoveEffectAction::undo()
{
    return restoreNow(alive);
}

async::Task<> RemoveEffectAction::removeNow(async::CancellationToken)
{
    alive.throwIfCancelled();
    // The snapshot has to be taken before the removal, while the effect can still be read. One
    // that was passed in or taken by an earlier run is kept and not captured again.
    if (! removedEffect.has_value())
    {
        auto capturing = captureRowSnapshot(rowIndex, -1, forceIndividualRow, alive);
        const auto captured = co_await capturing;
        // An index outside the captured chain leaves the snapshot empty, and the removal still
        // goes ahead. The undo then takes the path that knows only pathOrName.
        if (captured.has_value() && effectIndex >= 0 && static_cast<std::size_t>(effectIndex) < captured->effects.size())
            removedEffect = captured->effects[static_cast<std::size_t>(effectIndex)];
    }
    auto removing = TrameloEngine::removeTrackEffect(rowIndex, effectIndex, forceIndividualRow);
    co_await removing;
    onApplied();
}

async::Task<> RemoveEffectAction::restoreNow(async::CancellationToken)
{
    alive.throwIfCancelled();
    if (removedEffect.has_value())
    {
        auto restoring = restoreRemovedRowEffect(rowIndex, effectIndex, *removedEffect, forceIndividualRow, alive);
        auto instance = co_await restoring;
        // The remap needs the old id, so it has to run before the snapshot takes the new one. A
        // first undo moves automation from a to b; after a redo, the next undo starts from b and
        // moves it to c.
        auto remapping = remapped(remapAutomationInstance, trimmed(removedEffect->runtimeInstanceId), instance);
        co_await remapping;
        removedEffect->runtimeInstanceId = std::move(instance);
        onApplied();
        co_return;
    }
    // An old history's step knows only the effect's id.
    auto reading = TrameloEngine::getTrackEffectsForRow(rowIndex, forceIndividualRow);
    // Taken before the insert, as the index the new slot is expected to have.
    const auto count = static_cast<std::int64_t>((co_await reading).size());
    auto inserting = TrameloEngine::insertTrackEffect(rowIndex, pathOrName, forceIndividualRow);
    // The insert is awaited before the comparison. A refused insert must not lead to a move, since
    // the slot at count would not exist; an effect that belongs at the end needs none.
    if (co_await inserting && effectIndex != count)
    {
        auto reordering = TrameloEngine::reorderTrackEffects(rowIndex, count, effectIndex, forceIndividualRow);
        co_await reordering;
    }
    onApplied();
}

std::optional<Json> RemoveEffectAction::toPersistedUndoCommand() const
{
    Json command = Json::object();
    command["type"] = "rowEffectRemove";
    command["row"] = rowIndex;
    command["effectIndex"] = effectIndex;
    command["pathOrName"] = pathOrName;
    // Without this key the command carries only pathOrName and the index, enough to put the effect
    // back but not its settings.
    if (removedEffect.has_value())
        command["removedEffect"] = removedEffect->toJson();
    writeForceIndividualRow(command, forceIndividualRow);
    return command;
}

// ---- Row removal by identity

RemoveEffectInstanceAction::RemoveEffectInstanceAction(std::int64_t row, std::int64_t effectIndex,
                                                       std::string effectInstanceId, std::int64_t effectOccurrence,
                                                       EffectSnapshot removedEffect, EffectChainStepApplied onApplied,
                                                       async::CancellationToken alive,
                                                       RemapEffectAutomationInstance remapAutomationInstance,
                                                       bool forceIndividualRow)
    : rowIndex(row),
      effectIndex(effectIndex),
      effectInstanceId(std::move(effectInstanceId)),
      effectOccurrence(effectOccurrence),
      removedEffect(std::move(removedEffect)),
      onApplied(std::move(onApplied)),
      alive(std::move(alive)),
      remapAutomationInstance(std::move(remapAutomationInstance)),
      forceIndividualRow(forceIndividualRow)
{
    // The restored effect always comes back under a new id; without the remap
    // its automation would stay on the old one.
    requireServices("RemoveEffectInstanceAction", { { static_cast<bool>(this->remapAutomationInstance), "remapAutomationInstance" } });
}

async::Task<> RemoveEffectInstanceAction::redo()
{
    return removeNow(alive);
}

async::Task<> RemoveEffectInstanceAction::undo()
{
    return restoreNow(alive);
}

async::Task<> RemoveEffectInstanceAction::removeNow(async::CancellationToken)
{
    alive.throwIfCancelled();
    // The slot is looked up on each run instead of using effectIndex, so the effect can be found
    // after it has moved within the row.
    auto resolving = resolveExactRowEffectInstance(removedEffect.effectId, forceIndividualRow, effectInstanceId,
                                                   effectOccurrence, rowIndex, alive);
    const auto slot = co_await resolving;
    // A negative slot means that no match was found, and the step fails before it changes the
    // chain.
    if (slot < 0)
        throw EditorStateError("effect_instance_missing");
    auto removing = TrameloEngine::removeTrackEffect(rowIndex, slot, forceIndividualRow);
    co_await removing;
    // Reads the chain back to confirm the removal: if the id is still listed, the step fails. With
    // an empty id there is nothing to compare, so the check passes.
    auto reading = TrameloEngine::getTrackEffectInstanceIdsForRow(rowIndex, forceIndividualRow);
    for (const auto& instance : co_await reading)
        if (! effectInstanceId.empty() && instance == effectInstanceId)
            throw EditorStateError("effect_instance_remove_failed");
    onApplied();
}

async::Task<> RemoveEffectInstanceAction::restoreNow(async::CancellationToken)
{
    alive.throwIfCancelled();
    // Unlike the removal, the restore goes by effectIndex, the place the effect is to return to.
    auto restoring = restoreRemovedRowEffect(rowIndex, effectIndex, removedEffect, forceIndividualRow, alive);
    auto instance = co_await restoring;
    // Runs while effectInstanceId still holds the old id. Only afterwards is the new id stored, so
    // that the next redo looks for the instance that now exists; if the remap throws, the old id
    // stays.
    auto remapping = remapAutomationInstance(effectInstanceId, instance);
    co_await remapping;
    effectInstanceId = std::move(instance);
    onApplied();
}

std::optional<Json> RemoveEffectInstanceAction::toPersistedUndoCommand() const
{
    Json command = Json::object();
    command["type"] = "rowEffectInstanceRemove";
    command["row"] = rowIndex;
    command["effectIndex"] = effectIndex;
    // This is the current id, so after an undo the command holds the one the restored effect was
    // given.
    command["effectInstanceId"] = effectInstanceId;
    command["effectOccurrence"] = effectOccurrence;
    command["removedEffect"] = removedEffect.toJson();
    writeForceIndividualRow(command, forceIndividualRow);
    return command;
}

// ---- Row reorder

ReorderEffectAction::ReorderEffectAction(std::int64_t row, std::int64_t from, std::int64_t to,
                                         EffectChainStepApplied onApplied, async::CancellationToken alive,
                                         bool forceIndividualRow)
    : rowIndex(row),
      from(from),
      to(to),
      onApplied(std::move(onApplied)),
      alive(std::move(alive)),
      forceIndividualRow(forceIndividualRow)
{
}

// The positions come in as arguments, so the same body serves a move in either direction: a is
// where the effect sits now and b is where it goes.
async::Task<> ReorderEffectAction::move(std::int64_t a, std::int64_t b, async::CancellationToken)
{
    alive.throwIfCancelled();
    auto reordering = TrameloEngine::reorderTrackEffects(rowIndex, a, b, forceIndividualRow);
    co_await reordering;
    onApplied();
}

std::optional<Json> ReorderEffectAction::toPersistedUndoCommand() const
{
    Json command = Json::object();
    command["type"] = "rowEffectReorder";
    command["row"] = rowIndex;
    // Written as the step was created, whichever direction ran last.
    command["from"] = from;
    command["to"] = to;
    writeForceIndividualRow(command, forceIndividualRow);
    return command;
}

// ---- Master insert

InsertMasterEffectAction::InsertMasterEffectAction(std::string pathOrName, EffectChainStepApplied onApplied,
                                                   async::CancellationToken alive, bool inserted,
                                                   std::optional<std::int64_t> insertedIndex)
    : pathOrName(std::move(pathOrName)),
      onApplied(std::move(onApplied)),
      alive(std::move(alive)),
      inserted(inserted),
      insertedIndex(insertedIndex)
{
}

async::Task<> InsertMasterEffectAction::redo()
{
    return insertNow(alive);
}

async::Task<> InsertMasterEffectAction::undo()
{
    return removeInsertedNow(alive);
}

async::Task<> InsertMasterEffectAction::insertNow(async::CancellationToken)
{
    alive.throwIfCancelled();
    auto reading = TrameloEngine::getMasterEffects();
    // As for rows, the length before the insert becomes the index of the new slot, so it must be
    // read first.
    const auto count = static_cast<std::int64_t>((co_await reading).size());
    auto inserting = TrameloEngine::insertMasterEffect(pathOrName);
    inserted = co_await inserting;
    // A refused insert leaves no index, so the undo and the persisted command both find nothing to
    // act on.
    insertedIndex = inserted ? std::optional<std::int64_t>(count) : std::nullopt;
    onApplied();
}

async::Task<> InsertMasterEffectAction::removeInsertedNow(async::CancellationToken)
{
    alive.throwIfCancelled();
    // Returns before onApplied, as the chain has not changed.
    if (! insertedIndex.has_value())
        co_return;
    // Goes by position, so the slot must still be where the insert left it.
    auto removing = TrameloEngine::removeMasterEffect(*insertedIndex);
    co_await removing;
    onApplied();
}

std::optional<Json> InsertMasterEffectAction::toPersistedUndoCommand() const
{
    // A step without an inserted slot is not persisted.
    if (! insertedIndex.has_value())
        return std::nullopt;
    Json command = Json::object();
    command["type"] = "masterEffectInsert";
    command["pathOrName"] = pathOrName;
    command["inserted"] = inserted;
    command["insertedIndex"] = insertedIndexJson(insertedIndex);
    return command;
}

// ---- Master removal

RemoveMasterEffectAction::RemoveMasterEffectAction(std::int64_t effectIndex, std::string pathOrName,
                                                   EffectChainStepApplied onApplied, async::CancellationToken alive,
                                                   std::optional<EffectSnapshot> removedEffect)
    : effectIndex(effectIndex),
      pathOrName(std::move(pathOrName)),
      onApplied(std::move(onApplied)),
      alive(std::move(alive)),
      removedEffect(std::move(removedEffect))
{
}

async::Task<> RemoveMasterEffectAction::redo()
{
    return removeNow(alive);
}

async::Task<> RemoveMasterEffectAction::undo()
{
    return restoreNow(alive);
}

async::Task<> RemoveMasterEffectAction::removeNow(async::CancellationToken)
{
    alive.throwIfCancelled();
    // Stricter than the row removal: a failed capture counts as an empty chain, and an index
    // outside the chain throws before anything is removed. A master effect is therefore not
    // removed without a snapshot to restore it from.
    if (! removedEffect.has_value())
    {
        auto capturing = captureMasterSnapshot(alive);
        const auto captured = co_await capturing;
        const auto size = captured.has_value() ? captured->effects.size() : 0;
        if (effectIndex < 0 || static_cast<std::size_t>(effectIndex) >= size)
            throw std::out_of_range("master effect index outside the chain");
        removedEffect = captured->effects[static_cast<std::size_t>(effectIndex)];
    }
    auto removing = TrameloEngine::removeMasterEffect(effectIndex);
    co_await removing;
    onApplied();
}

async::Task<> RemoveMasterEffectAction::restoreNow(async::CancellationToken)
{
    alive.throwIfCancelled();
    // There is no fallback to pathOrName here; the restore works from the snapshot alone.
    if (! removedEffect.has_value())
        throw EditorStateError("master_effect_remove_snapshot_missing");
    // Refers into the action across the waits below, so removedEffect must not be replaced and the
    // action must stay alive until the task ends.
    const auto& effect = *removedEffect;
    auto reading = TrameloEngine::getMasterEffects();
    const auto count = static_cast<std::int64_t>((co_await reading).size());
    auto inserting = TrameloEngine::insertMasterEffect(effect.effectId);
    if (! co_await inserting)
        throw EditorStateError("master_effect_restore_insert_failed");
    // The new slot is expected at count, so one that belongs at the end is left where it is.
    if (effectIndex != count)
    {
        auto reordering = TrameloEngine::reorderMasterEffects(count, effectIndex);
        co_await reordering;
    }
    // Checked even when no move was needed, which the row path does not do. This path does not
    // poll after the insert, so a slot the engine does not list yet also fails here.
    auto readingIds = TrameloEngine::getMasterEffectIds();
    const auto ids = co_await readingIds;
    if (effectIndex < 0 || static_cast<std::size_t>(effectIndex) >= ids.size()
        || ids[static_cast<std::size_t>(effectIndex)] != effect.effectId)
    {
        // The step fails and leaves the history; the effect that did come
        // back keeps its settings rather than the engine's defaults.
        if (landedShortOfSlot(ids, effectIndex, count, effect.effectId))
        {
            // Settings go to count, where the effect was found, because effectIndex lies past the
            // end of the shorter chain.
            auto settling = applyMasterEffectSettings(count, effect, alive);
            co_await settling;
        }
        throw EditorStateError("master_effect_restore_identity_failed");
    }
    auto settling = applyMasterEffectSettings(effectIndex, effect, alive);
    co_await settling;
    onApplied();
}

std::optional<Json> RemoveMasterEffectAction::toPersistedUndoCommand() const
{
    Json command = Json::object();
    command["type"] = "masterEffectRemove";
    command["effectIndex"] = effectIndex;
    command["pathOrName"] = pathOrName;
    // The key is present only once a snapshot was passed in or captured. A step restored without
    // one has to capture it in a redo before it can be undone.
    if (removedEffect.has_value())
        command["removedEffect"] = removedEffect->toJson();
    return command;
}

// ---- Master reorder and bypass

ReorderMasterEffectAction::ReorderMasterEffectAction(std::int64_t from, std::int64_t to, EffectChainStepApplied onApplied,
                                                     async::CancellationToken alive)
    : from(from), to(to), onApplied(std::move(onApplied)), alive(std::move(alive))
{
}

// Like the row move, takes both positions as arguments and leaves the from and to members as they
// were.
async::Task<> ReorderMasterEffectAction::move(std::int64_t a, std::int64_t b, async::CancellationToken)
{
    alive.throwIfCancelled();
    auto reordering = TrameloEngine::reorderMasterEffects(a, b);
    co_await reordering;
    onApplied();
}

std::optional<Json> ReorderMasterEffectAction::toPersistedUndoCommand() const
{
    return Json { { "type", "masterEffectReorder" }, { "from", from }, { "to", to } };
}

BypassMasterEffectAction::BypassMasterEffectAction(std::int64_t effectIndex, bool oldState, bool newState,
                                                   EffectChainStepApplied onApplied, async::CancellationToken alive)
    : effectIndex(effectIndex), oldState(oldState), newState(newState), onApplied(std::move(onApplied)), alive(std::move(alive))
{
}

// Sets the given state instead of toggling, so the result does not depend on what the engine held
// before.
async::Task<> BypassMasterEffectAction::apply(bool bypassed, async::CancellationToken)
{
    alive.throwIfCancelled();
    auto bypassing = TrameloEngine::bypassMasterEffect(effectIndex, bypassed);
    co_await bypassing;
    onApplied();
}

std::optional<Json> BypassMasterEffectAction::toPersistedUndoCommand() const
{
    // Both states are stored because the step does not require them to be opposites.
    return Json { { "type", "masterEffectBypass" }, { "effectIndex", effectIndex }, { "oldState", oldState }, { "newState", newState } };
}

} // namespace tramelo

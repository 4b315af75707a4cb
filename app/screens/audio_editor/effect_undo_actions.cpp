/*
 * Carries out and serialises undo steps for effect bypass, effect parameters and whole effect
 * chains. A bypass or parameter step first checks its editor's token, settles which slot to
 * address, awaits the engine call and then runs onChanged, so an exception on the way leaves the
 * callback unrun. Row steps that carry an instance id look the slot up again through
 * exactEffectSlot and then store the id the engine now reports there, which later runs and the
 * persisted command use. Chain steps run an optional engine graph step before handing a snapshot
 * to the caller's apply function.
 */
#include "app/screens/audio_editor/effect_undo_actions.h"

#include "app/core/text_units.h"
#include "app/helpers/effect_chains/effect_parameter_value.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "tramelo_engine/tramelo_engine.h"

#include <optional>

namespace tramelo
{
namespace
{

// The trimmed entry at the index, or empty when there is none.
std::string trimmedEntryAt(const std::vector<std::string>& entries, std::int64_t index)
{
    // The sign is tested before the cast to an unsigned type. With three entries, index 3 and
    // index -1 both give an empty string.
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size())
        return {};
    // A blank entry comes out the same as a missing one, so callers need a single empty() test.
    return trimmed(entries[static_cast<std::size_t>(index)]);
}

// The key is written for true alone, so a command without it stands for false.
void writeForceFlag(Json& command, bool forceIndividualRow)
{
    if (forceIndividualRow)
        command["forceIndividualRow"] = true;
}

} // namespace

// Finds a slot in two passes: by instance id, then by counting slots with the same effect id. The
// occurrence is zero-based: with effect ids eq, comp, eq and no matching instance id, eq with
// occurrence 1 gives slot 2, and occurrence 2 gives -1. Both lists are indexed by slot, so they
// must describe the same chain.
std::int64_t exactEffectSlot(const std::vector<std::string>& effectIds, const std::vector<std::string>& instanceIds,
                             std::string_view effectId, std::string_view instanceId, std::int64_t occurrence)
{
    const auto slotCount = static_cast<std::int64_t>(effectIds.size());
    if (! instanceId.empty())
        for (std::int64_t slot = 0; slot < static_cast<std::int64_t>(instanceIds.size()); ++slot)
            if (instanceIds[static_cast<std::size_t>(slot)] == instanceId)
            {
                // The instance lists may be longer than the effect list, hence the bound check
                // before indexing. The effect id must agree too, so an instance id that now
                // belongs to another effect is not accepted.
                if (slot < slotCount && effectIds[static_cast<std::size_t>(slot)] == effectId)
                    return slot;
                // The first slot with this instance id settles the pass; if its effect differs,
                // the search goes on by occurrence.
                break;
            }
    std::int64_t seen = 0;
    // The counter moves just on slots whose effect id matches, because && skips seen++ otherwise.
    // Swapping the operands would count unrelated effects as occurrences.
    for (std::int64_t slot = 0; slot < slotCount; ++slot)
        if (effectIds[static_cast<std::size_t>(slot)] == effectId && seen++ == occurrence)
            return slot;
    return -1;
}

// The strings are taken by value so that they live in the coroutine's frame across both engine
// waits. A result of -1 means that neither identity nor occurrence matched; callers must test for
// it before using the slot.
async::Task<std::int64_t> resolveExactRowEffectInstance(std::string effectId, bool forceIndividualRow,
                                                        std::string instanceId, std::int64_t occurrence,
                                                        std::int64_t row, async::CancellationToken)
{
    auto readingInstances = TrameloEngine::getTrackEffectInstanceIdsForRow(row, forceIndividualRow);
    const auto instanceIds = co_await readingInstances;
    auto readingIds = TrameloEngine::getTrackEffectIdsForRow(row, false, forceIndividualRow);
    const auto effectIds = co_await readingIds;
    co_return exactEffectSlot(effectIds, instanceIds, effectId, instanceId, occurrence);
}

// ---- Bypass by index

BypassEffectAction::BypassEffectAction(std::int64_t row, std::int64_t effectIndex, bool oldState, bool newState,
                                       EffectStepChanged onChanged, async::CancellationToken alive, bool forceIndividualRow)
    : rowIndex(row),
      effectIndex(effectIndex),
      oldState(oldState),
      newState(newState),
      onChanged(std::move(onChanged)),
      alive(std::move(alive)),
      forceIndividualRow(forceIndividualRow)
{
}

// Addresses the effect by its recorded index with no lookup, so the chain must have the same order
// as when the step was made.
async::Task<> BypassEffectAction::applyState(bool bypassed, async::CancellationToken)
{
    // The check uses the member token, not the unnamed parameter, and comes before the engine call
    // so that a closed editor sends nothing.
    alive.throwIfCancelled();
    auto bypassing = TrameloEngine::bypassRowEffect(rowIndex, effectIndex, bypassed, forceIndividualRow);
    co_await bypassing;
    onChanged();
}

std::optional<Json> BypassEffectAction::toPersistedUndoCommand() const
{
    Json command = Json::object();
    command["type"] = "rowEffectBypass";
    command["row"] = rowIndex;
    command["effectIndex"] = effectIndex;
    command["oldState"] = oldState;
    command["newState"] = newState;
    writeForceFlag(command, forceIndividualRow);
    return command;
}

// ---- Bypass by identity

BypassEffectInstanceAction::BypassEffectInstanceAction(std::int64_t row, std::string effectInstanceId,
                                                       std::string effectId, std::int64_t effectOccurrence,
                                                       bool oldState, bool newState, EffectStepChanged onChanged,
                                                       async::CancellationToken alive, bool forceIndividualRow)
    : rowIndex(row),
      effectInstanceId(std::move(effectInstanceId)),
      effectId(std::move(effectId)),
      effectOccurrence(effectOccurrence),
      oldState(oldState),
      newState(newState),
      onChanged(std::move(onChanged)),
      alive(std::move(alive)),
      forceIndividualRow(forceIndividualRow)
{
}

// Resolves the slot afresh on each run, so the effect may have moved since the step was recorded.
// After the engine call it reads the state back and throws if it differs: asked for true and
// reading false ends in effect_instance_bypass_failed, with the stored id unchanged and onChanged
// not called.
async::Task<> BypassEffectInstanceAction::apply(bool bypassed, async::CancellationToken)
{
    alive.throwIfCancelled();
    auto resolving = resolveExactRowEffectInstance(effectId, forceIndividualRow, effectInstanceId, effectOccurrence,
                                                   rowIndex, alive);
    const auto slot = co_await resolving;
    if (slot < 0)
        throw EditorStateError("effect_instance_missing");
    auto bypassing = TrameloEngine::bypassRowEffect(rowIndex, slot, bypassed, forceIndividualRow);
    co_await bypassing;
    auto reading = TrameloEngine::getRowEffectBypassState(rowIndex, slot, forceIndividualRow);
    if (co_await reading != bypassed)
        throw EditorStateError("effect_instance_bypass_failed");
    // The slot may have been found by occurrence, under an instance id other than the stored one.
    // Taking over the current id lets the next undo or redo match by identity; a blank entry keeps
    // the old id.
    auto readingInstances = TrameloEngine::getTrackEffectInstanceIdsForRow(rowIndex, forceIndividualRow);
    if (auto current = trimmedEntryAt(co_await readingInstances, slot); ! current.empty())
        effectInstanceId = std::move(current);
    onChanged();
}

std::optional<Json> BypassEffectInstanceAction::toPersistedUndoCommand() const
{
    Json command = Json::object();
    command["type"] = "rowEffectInstanceBypass";
    command["row"] = rowIndex;
    command["effectInstanceId"] = effectInstanceId;
    command["effectId"] = effectId;
    command["effectOccurrence"] = effectOccurrence;
    command["oldState"] = oldState;
    command["newState"] = newState;
    writeForceFlag(command, forceIndividualRow);
    return command;
}

// ---- Row effect parameters

SetEffectParamAction::SetEffectParamAction(Target target, Json oldValue, Json newValue, EffectStepChanged onChanged,
                                           async::CancellationToken alive)
    : target(std::move(target)),
      oldValue(std::move(oldValue)),
      newValue(std::move(newValue)),
      onChanged(std::move(onChanged)),
      alive(std::move(alive))
{
}

// Without both an instance id and an effect id the recorded index is used as it is. Once both are
// present there is no fall back to that index: a failed lookup, or a blank instance entry at the
// slot found, throws instead of changing a different effect.
async::Task<std::int64_t> SetEffectParamAction::currentEffectIndex(async::CancellationToken)
{
    const auto instance = trimmed(target.effectInstanceId);
    const auto effect = trimmed(target.effectId);
    if (instance.empty() || effect.empty())
        co_return target.effectIndex;
    auto resolving = resolveExactRowEffectInstance(effect, target.forceIndividualRow, instance, target.effectOccurrence,
                                                   target.row, alive);
    const auto slot = co_await resolving;
    if (slot >= 0)
    {
        auto readingInstances = TrameloEngine::getTrackEffectInstanceIdsForRow(target.row, target.forceIndividualRow);
        if (auto current = trimmedEntryAt(co_await readingInstances, slot); ! current.empty())
        {
            // Updates the id alone; target.effectIndex keeps the recorded position, and later runs
            // look the slot up again.
            target.effectInstanceId = std::move(current);
            co_return slot;
        }
    }
    throw EditorStateError("row_effect_identity_missing");
}

async::Task<> SetEffectParamAction::applyValue(Json value, async::CancellationToken)
{
    alive.throwIfCancelled();
    auto resolving = currentEffectIndex(alive);
    const auto slot = co_await resolving;
    // The slot is resolved before this test, so a missing effect throws even when the value
    // converts to nothing. In that case no engine call is made, yet onChanged still runs.
    if (const auto sent = effectParameterValue(value))
    {
        auto setting = TrameloEngine::setTrackEffect(target.row, slot, target.paramId, *sent, target.forceIndividualRow);
        co_await setting;
    }
    onChanged();
}

// Empty ids are left out of the command. The instance id written is the latest one taken over by
// currentEffectIndex, while effectIndex is the recorded one.
std::optional<Json> SetEffectParamAction::toPersistedUndoCommand() const
{
    Json command = Json::object();
    command["type"] = "rowEffectParam";
    command["row"] = target.row;
    command["effectIndex"] = target.effectIndex;
    if (! target.effectId.empty())
        command["effectId"] = target.effectId;
    if (! target.effectInstanceId.empty())
        command["effectInstanceId"] = target.effectInstanceId;
    command["effectOccurrence"] = target.effectOccurrence;
    command["paramId"] = target.paramId;
    command["oldValue"] = oldValue;
    command["newValue"] = newValue;
    writeForceFlag(command, target.forceIndividualRow);
    return command;
}

// ---- Master effect parameters

SetMasterEffectParamAction::SetMasterEffectParamAction(std::int64_t effectIndex, std::string effectId,
                                                       std::string paramId, Json oldValue, Json newValue,
                                                       EffectStepChanged onChanged, async::CancellationToken alive)
    : effectIndex(effectIndex),
      effectId(std::move(effectId)),
      paramId(std::move(paramId)),
      oldValue(std::move(oldValue)),
      newValue(std::move(newValue)),
      onChanged(std::move(onChanged)),
      alive(std::move(alive))
{
}

// Master effects are matched by effect id alone, with no instance id or occurrence to tell
// duplicates apart, so the id must occur exactly once. With ids eq, comp, eq, looking for comp
// gives 1, while looking for eq throws at slot 2. A blank stored id falls back to the recorded
// index.
async::Task<std::int64_t> SetMasterEffectParamAction::currentEffectIndex() const
{
    const auto wanted = trimmed(effectId);
    if (wanted.empty())
        co_return effectIndex;
    auto reading = TrameloEngine::getMasterEffectIds();
    const auto ids = co_await reading;
    std::int64_t found = -1;
    for (std::size_t slot = 0; slot < ids.size(); ++slot)
    {
        if (ids[slot] != wanted)
            continue;
        // The loop runs on after a first match in order to detect a second one; returning early
        // would pick the first duplicate silently.
        if (found >= 0)
            throw EditorStateError("master_effect_identity_missing_or_ambiguous");
        found = static_cast<std::int64_t>(slot);
    }
    if (found < 0)
        throw EditorStateError("master_effect_identity_missing_or_ambiguous");
    co_return found;
}

async::Task<> SetMasterEffectParamAction::applyValue(Json value, async::CancellationToken)
{
    alive.throwIfCancelled();
    auto resolving = currentEffectIndex();
    const auto slot = co_await resolving;
    if (const auto sent = effectParameterValue(value))
    {
        auto setting = TrameloEngine::setMasterEffect(slot, paramId, *sent);
        co_await setting;
    }
    onChanged();
}

std::optional<Json> SetMasterEffectParamAction::toPersistedUndoCommand() const
{
    Json command = Json::object();
    command["type"] = "masterEffectParam";
    command["effectIndex"] = effectIndex;
    if (! effectId.empty())
        command["effectId"] = effectId;
    command["paramId"] = paramId;
    command["oldValue"] = oldValue;
    command["newValue"] = newValue;
    return command;
}

// ---- Whole chains

template <typename Snapshot>
EffectChainChangeAction<Snapshot>::EffectChainChangeAction(std::string description, Snapshot before, Snapshot after,
                                                           Apply apply, EffectStepChanged onChanged,
                                                           std::shared_ptr<NativeEffectGraphMutationAction> graphAction)
    : stepDescription(std::move(description)),
      before(std::move(before)),
      after(std::move(after)),
      apply(std::move(apply)),
      onChanged(std::move(onChanged)),
      graphAction(std::move(graphAction))
{
}

// The direction matters to the graph step alone; the caller passes the snapshot that belongs to
// it. If the graph step throws, apply is not reached and the saved chain stays as it was.
template <typename Snapshot>
async::Task<> EffectChainChangeAction<Snapshot>::applySnapshot(Snapshot snapshot, bool forward)
{
    // The engine's chain changes first, then the saved chain with every slot follows it.
    if (graphAction != nullptr)
    {
        auto graph = forward ? graphAction->redo() : graphAction->undo();
        co_await graph;
    }
    auto applying = apply(snapshot);
    co_await applying;
    onChanged();
}

// Shared body for the persisted commands of both snapshot types, which differ by the type string
// and by what their toJson() writes.
template <typename Snapshot>
Json EffectChainChangeAction<Snapshot>::chainCommand(const char* type) const
{
    Json command = Json::object();
    command["type"] = type;
    command["description"] = stepDescription;
    command["before"] = before.toJson();
    command["after"] = after.toJson();
    return command;
}

// The template's members are defined in a .cpp file, so other translation units rely on these
// instantiations. A further snapshot type needs its own line here, or its use fails to link.
template class EffectChainChangeAction<RowEffectsSnapshot>;
template class EffectChainChangeAction<MasterEffectsSnapshot>;

// Passes no graph action, leaving that base parameter at its default.
MasterEffectsSnapshotAction::MasterEffectsSnapshotAction(std::string description, MasterEffectsSnapshot before,
                                                         MasterEffectsSnapshot after, Apply apply,
                                                         EffectStepChanged onChanged)
    : EffectChainChangeAction(std::move(description), std::move(before), std::move(after), std::move(apply),
                              std::move(onChanged))
{
}

RowEffectsAutomationSnapshotAction::RowEffectsAutomationSnapshotAction(std::string description,
                                                                       CopiedRowEffectsEntry before,
                                                                       CopiedRowEffectsEntry after, Apply apply)
    : stepDescription(std::move(description)), before(std::move(before)), after(std::move(after)), apply(std::move(apply))
{
}

// Has neither a token check nor a changed callback of its own; the whole effect of the step lies
// in the supplied apply function.
async::Task<> RowEffectsAutomationSnapshotAction::applyEntry(CopiedRowEffectsEntry entry)
{
    auto applying = apply(entry);
    co_await applying;
}

std::optional<Json> RowEffectsAutomationSnapshotAction::toPersistedUndoCommand() const
{
    Json command = Json::object();
    command["type"] = "rowEffectsSnapshot";
    command["description"] = stepDescription;
    // The row is read from the after entry, so both entries are expected to describe the same row.
    command["row"] = after.effects.row;
    command["before"] = before.toJson();
    command["after"] = after.toJson();
    return command;
}

} // namespace tramelo

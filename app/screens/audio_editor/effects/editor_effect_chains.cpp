/*
 * Moves effect chains between the engine and the project's saved state, for rows, for lead rows'
 * own chains and for the master. A read takes the engine's chain and merges back saved slots that
 * are unavailable and not live; without a reply the saved chain stands in. A restore stores the
 * snapshot, registers pending ledger entries, rebuilds the engine's chain or just pairs it with
 * live instance ids, then copies those ids into the stored slots and settles the ledger. Refreshes
 * and restores run in turns, one queue per row id and one for the master. Bodies that wait take
 * the editor's lifetime token as a parameter.
 */
#include "app/screens/audio_editor/effects/editor_effect_chains.h"

#include "embedding/common/required_services.h"
#include "app/core/text_units.h"
#include "app/screens/audio_editor/access/editor_access_hooks.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/editor_while_alive.h"
#include "app/screens/audio_editor/effect_chain_merge.h"
#include "app/screens/audio_editor/load/editor_load.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/save/editor_save_hooks.h"
#include "embedding/async/when_all.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <unordered_set>

namespace tramelo
{
namespace
{

constexpr const char* waitingMessage = "Waiting to restore this plugin from the saved project.";
constexpr const char* restoredMessage = "Restored successfully.";
constexpr const char* approximateMessage = "Restored approximately: the plugin did not list every saved setting in time.";
constexpr const char* chainChangedError = "Effect chain changed during editing";
// Written by hostedRowEffectRestoreKey and tested by removeEntries, which tells a lead row's two
// chains apart by this prefix alone. Keys of the other chain begin with "rowFx|", which does not
// match it.
constexpr const char* leadOwnKeyPrefix = "rowOwnFx|";

using Status = HostedPluginRestoreStatus;
using Scope = HostedPluginRestoreScope;

// Rows are counted from one in titles: index 0 reads "Row 1 FX: ...".
std::string rowTitle(std::int64_t rowIndex, const EffectSnapshot& effect)
{
    return "Row " + std::to_string(rowIndex + 1) + " FX: " + effectSnapshotName(effect);
}

// The indexes are positions in the saved chain, missing slots included, not in the engine's
// shorter one.
std::set<std::int64_t> failedIndexesOf(const EffectRestoreResult& result)
{
    std::set<std::int64_t> failed;
    for (const auto& failure : result.failures)
        failed.insert(failure.index);
    return failed;
}

// Tells a restore whether it has to wait for the plug-in list. An empty origin is passed as none,
// which leaves the id alone to decide.
bool holdsHostedPlugin(const EffectChain& effects)
{
    return std::any_of(effects.begin(), effects.end(), [](const EffectSnapshot& effect) {
        return isThirdPartyPluginId(effect.effectId, effect.pluginOrigin.empty() ? std::nullopt
                                                                                 : std::optional<std::string_view>(effect.pluginOrigin));
    });
}

} // namespace

// The slot index keeps two copies of one plug-in in a chain apart. Slot 2 of row id 7 with effect
// "abc" gives "rowFx|rowId:7|2|abc"; with no id, row index 0 gives "rowFx|row:0|2|abc".
// Registering an entry and updating it must build the key from the same snapshot, or the update
// finds nothing.
std::string hostedRowEffectRestoreKey(std::size_t slotIndex, const EffectSnapshot& effect, std::int64_t rowIndex,
                                      std::int64_t rowId, RowChain chain)
{
    const auto row = rowId >= 0 ? "rowId:" + std::to_string(rowId) : "row:" + std::to_string(rowIndex);
    const std::string prefix = chain == RowChain::leadOwn ? leadOwnKeyPrefix : "rowFx|";
    return prefix + row + "|" + std::to_string(slotIndex) + "|" + trimmed(effect.effectId);
}

std::string hostedMasterEffectRestoreKey(std::size_t slotIndex, const EffectSnapshot& effect)
{
    return "masterFx|" + std::to_string(slotIndex) + "|" + trimmed(effect.effectId);
}

// The services are checked through the member, as the parameter has been moved from by then.
// engineRunning is called later without a test of its own.
EditorEffectChains::EditorEffectChains(Session session, Services servicesToUse)
    : project(session.project), fields(session.fields), objects(session.objects), load(session.load), alive(session.alive),
      services(std::move(servicesToUse))
{
    requireServices("EditorEffectChains", { { static_cast<bool>(services.engineRunning), "engineRunning" },
                                            { static_cast<bool>(services.hostedPluginListReady), "hostedPluginListReady" } });
}

// ---- Unavailability

// The rebuild asks between its engine waits, which the editor may not outlive.
EffectUnavailablePredicate EditorEffectChains::unavailableWhileAlive(async::CancellationToken alive) const
{
    return whileAlive(std::move(alive), [this](const EffectSnapshot& effect) { return effectUnavailable(effect); });
}

bool EditorEffectChains::effectUnavailable(const EffectSnapshot& effect) const
{
    // A slot recorded as failed by a restore stays unavailable whatever its origin and whatever
    // the catalogue says, until a later restore of its chain clears the record. The catalogue is
    // asked just for slots whose origin is "third_party".
    if (objects.unavailableEffectSnapshots.contains(effect))
        return true;
    return effect.pluginOrigin == "third_party" && pluginUnavailable(effect.effectId);
}

bool EditorEffectChains::pluginUnavailable(const std::string& pluginId) const
{
    // This list wins over the catalogue: an id in it is unavailable even when the scan found the
    // plug-in.
    if (fields.startup.unavailablePluginIds.contains(pluginId))
        return true;
    // Without hosting or before a catalogue is known nothing hosted can load.
    if (objects.platformCapabilities.externalPluginHosting && fields.desktopPlugins.desktopPluginsScanned)
        return ! isKnownDesktopPluginId(pluginId, fields.desktopPlugins.desktopPlugins);
    return true;
}

// ---- Saved captures

std::int64_t EditorEffectChains::rowIdAt(std::int64_t rowIndex) const
{
    // -1 stands for no row. It travels on in snapshots, and the code that stores a chain checks
    // for a negative id first.
    if (rowIndex < 0 || rowIndex >= static_cast<std::int64_t>(project.rows.size()))
        return -1;
    return project.rows[static_cast<std::size_t>(rowIndex)].rowId;
}

// The snapshot's own id wins over its index, because the index names whatever row stands there
// now. The index is a fallback and can itself give -1.
std::int64_t EditorEffectChains::resolvedRowId(const RowEffectsSnapshot& snapshot) const
{
    return snapshot.rowId >= 0 ? snapshot.rowId : rowIdAt(snapshot.row);
}

EffectUnavailablePredicate EditorEffectChains::notLiveAndUnavailable(const EffectChain& live) const
{
    // Merged back as missing, a slot the engine holds would be saved twice,
    // once more at every refresh.
    return unavailableUnlessLive(live, [this](const EffectSnapshot& effect) { return effectUnavailable(effect); });
}

// With A, X, B saved and A, B read from the engine, X counts as missing only if it is unavailable
// and not among the live effects. The predicate must be built from the same live chain that is
// merged. A row with no saved chain merges against an empty one.
RowEffectsSnapshot EditorEffectChains::retainSavedRowEffects(const RowEffectsSnapshot& fresh) const
{
    const auto found = project.rowEffects.find(resolvedRowId(fresh));
    const auto saved = found != project.rowEffects.end() ? found->second : EffectChain {};
    return { fresh.row, fresh.rowId, retainUnavailableEffects(saved, fresh.effects, notLiveAndUnavailable(fresh.effects)) };
}

MasterEffectsSnapshot EditorEffectChains::retainSavedMasterEffects(const MasterEffectsSnapshot& fresh) const
{
    return { retainUnavailableEffects(project.masterEffects, fresh.effects, notLiveAndUnavailable(fresh.effects)) };
}

// The engine's chain with the capture's adjustments; none while a stopped
// engine would answer every read with an empty chain, or its reply is not
// trusted. The token ends it as Cancelled if the editor went during the read.
async::Task<std::optional<RowEffectsSnapshot>> EditorEffectChains::engineRowChain(std::int64_t rowIndex, std::int64_t rowId,
                                                                                  bool forceIndividualRow, async::CancellationToken)
{
    if (! services.engineRunning())
        co_return std::nullopt;
    auto capturing = captureRowSnapshot(rowIndex, rowId, forceIndividualRow);
    auto fresh = co_await capturing;
    // Runs on the engine's chain before saved slots are merged in, so the adjuster sees live
    // effects only. Its first argument is false for a row and true for the master.
    if (fresh && adjustCapturedEffects)
        adjustCapturedEffects(false, fresh->effects);
    co_return fresh;
}

async::Task<std::optional<MasterEffectsSnapshot>> EditorEffectChains::engineMasterChain(async::CancellationToken)
{
    if (! services.engineRunning())
        co_return std::nullopt;
    auto capturing = captureMasterSnapshot();
    auto fresh = co_await capturing;
    if (fresh && adjustCapturedEffects)
        adjustCapturedEffects(true, fresh->effects);
    co_return fresh;
}

// Returns a copy, and an empty chain for an id that has none saved.
EffectChain EditorEffectChains::savedRowChain(std::int64_t rowId) const
{
    const auto found = project.rowEffects.find(rowId);
    return found != project.rowEffects.end() ? found->second : EffectChain {};
}

// Not a coroutine itself: it hands the member token over as an argument, so the body below owns a
// copy from its start. The other capture wrappers do the same.
async::Task<RowEffectsSnapshot> EditorEffectChains::captureSavedRowEffects(std::int64_t rowIndex, bool forceIndividualRow)
{
    return savedRowEffectsNow(rowIndex, forceIndividualRow, alive);
}

async::Task<RowEffectsSnapshot> EditorEffectChains::savedRowEffectsNow(std::int64_t rowIndex, bool forceIndividualRow,
                                                                       async::CancellationToken)
{
    // Resolved before the wait, so the result belongs to the row that was asked for even if rows
    // move while the engine answers.
    const auto rowId = rowIdAt(rowIndex);
    auto capturing = engineRowChain(rowIndex, rowId, forceIndividualRow, alive);
    const auto fresh = co_await capturing;
    // Without a reply the saved chain is returned unchanged, looked up after the wait. A refresh
    // with a stopped engine therefore writes back what was already saved instead of emptying the
    // row.
    co_return fresh ? retainSavedRowEffects(*fresh) : RowEffectsSnapshot { rowIndex, rowId, savedRowChain(rowId) };
}

async::Task<MasterEffectsSnapshot> EditorEffectChains::captureSavedMasterEffects()
{
    return savedMasterEffectsNow(alive);
}

async::Task<MasterEffectsSnapshot> EditorEffectChains::savedMasterEffectsNow(async::CancellationToken)
{
    auto capturing = engineMasterChain(alive);
    const auto fresh = co_await capturing;
    co_return fresh ? retainSavedMasterEffects(*fresh) : MasterEffectsSnapshot { project.masterEffects };
}

async::Task<EffectChain> EditorEffectChains::captureRowChain(std::int64_t rowIndex, std::int64_t rowId)
{
    return rowChainNow(rowIndex, rowId, alive);
}

// Unlike savedRowEffectsNow this merges nothing: a reply from the engine is returned without the
// saved missing slots. Just the fallback, the saved chain, can contain them.
async::Task<EffectChain> EditorEffectChains::rowChainNow(std::int64_t rowIndex, std::int64_t rowId, async::CancellationToken)
{
    auto capturing = engineRowChain(rowIndex, rowId, false, alive);
    auto fresh = co_await capturing;
    co_return fresh ? std::move(fresh->effects) : savedRowChain(rowId);
}

async::Task<EffectChain> EditorEffectChains::captureMasterChain()
{
    return masterChainNow(alive);
}

// The master's counterpart of rowChainNow, again without the merge of missing slots.
async::Task<EffectChain> EditorEffectChains::masterChainNow(async::CancellationToken)
{
    auto capturing = engineMasterChain(alive);
    auto fresh = co_await capturing;
    co_return fresh ? std::move(fresh->effects) : project.masterEffects;
}

// ---- Refreshes

async::Task<> EditorEffectChains::refreshPersistedEffectSnapshotForRow(std::int64_t rowIndex, bool forceIndividualRow)
{
    // An index without a row ends here, before a turn is asked for it; turnsOf would otherwise
    // create a queue under id -1.
    if (rowIndex < 0 || rowIndex >= static_cast<std::int64_t>(project.rows.size()))
        return async::Task<>::completed();
    // The capture reads the chain slot by slot: an edit landing between its
    // reads would mix two chains into the saved one.
    return onChainTurn<void>(rowIndex, [this, rowIndex, forceIndividualRow] {
        return refreshRowNow(rowIndex, forceIndividualRow, alive);
    });
}

async::Task<> EditorEffectChains::refreshRowNow(std::int64_t rowIndex, bool forceIndividualRow, async::CancellationToken)
{
    // Checked again because rows may have been removed while this waited for its turn.
    if (rowIndex < 0 || rowIndex >= static_cast<std::int64_t>(project.rows.size()))
        co_return;
    // The capture takes no turn of its own, so it can be called from inside the row's turn.
    auto capturing = captureSavedRowEffects(rowIndex, forceIndividualRow);
    auto snapshot = co_await capturing;
    if (snapshot.rowId < 0)
        co_return;
    // Stored by row id, not by index, so a row moved during the read still gets its own chain.
    project.rowEffects[snapshot.rowId] = std::move(snapshot.effects);
    if (forceIndividualRow)
        co_return;
    // A lead row's calls reach its group's chain, held above; its own chain
    // plays on and is kept beside it.
    const auto rowId = snapshot.rowId;
    // A row that leads no group has one chain. An own chain kept from when it led one is dropped
    // here, or it would stay in the project beside the row's chain.
    if (trackGroupLedBy(project.trackGroups, rowId) == nullptr)
    {
        project.leadRowOwnEffects.erase(rowId);
        co_return;
    }
    auto reading = leadOwnChainNow(rowIndex, alive);
    auto own = co_await reading;
    // An empty own chain is kept as no entry at all, which leadOwnChainNow reads back as an empty
    // chain.
    if (own.effects.empty())
        project.leadRowOwnEffects.erase(rowId);
    else
        project.leadRowOwnEffects[rowId] = std::move(own.effects);
}

async::Task<RowEffectsSnapshot> EditorEffectChains::captureLeadRowOwnEffects(std::int64_t rowIndex)
{
    return leadOwnChainNow(rowIndex, alive);
}

// Reads with forceIndividualRow set, which reaches the lead's own chain instead of the group's,
// and merges against leadRowOwnEffects instead of rowEffects. The saved chain is copied before the
// wait, so the merge starts from what was saved when the read began.
async::Task<RowEffectsSnapshot> EditorEffectChains::leadOwnChainNow(std::int64_t rowIndex, async::CancellationToken)
{
    const auto rowId = rowIdAt(rowIndex);
    const auto found = project.leadRowOwnEffects.find(rowId);
    auto saved = found != project.leadRowOwnEffects.end() ? found->second : EffectChain {};
    auto reading = engineRowChain(rowIndex, rowId, true, alive);
    const auto own = co_await reading;
    if (! own)
        co_return RowEffectsSnapshot { rowIndex, rowId, std::move(saved) };
    co_return RowEffectsSnapshot { rowIndex, rowId, retainUnavailableEffects(saved, own->effects, notLiveAndUnavailable(own->effects)) };
}

async::Task<> EditorEffectChains::refreshPersistedMasterEffectSnapshot()
{
    // No row index selects the master's queue, so this waits behind edits of the master and not
    // behind those of rows.
    return onChainTurn<void>(std::nullopt, [this] { return refreshMasterNow(alive); });
}

async::Task<> EditorEffectChains::refreshMasterNow(async::CancellationToken)
{
    auto capturing = captureSavedMasterEffects();
    auto snapshot = co_await capturing;
    project.masterEffects = std::move(snapshot.effects);
}

// Brings both row books in line with the rows by id and reads nothing from the engine. With rows 4
// and 9 and saved chains for 4 and 5, the chain of 5 goes, 4 keeps its own and 9 gets an empty
// one.
void EditorEffectChains::syncEffectSnapshotCacheToCurrentRows()
{
    std::set<std::int64_t> current;
    for (const auto& row : project.rows)
        current.insert(row.rowId);
    std::erase_if(project.rowEffects, [&current](const auto& entry) { return ! current.contains(entry.first); });
    std::erase_if(project.leadRowOwnEffects, [&current](const auto& entry) { return ! current.contains(entry.first); });
    // try_emplace leaves an existing chain untouched. The lead rows' own chains get no empty
    // entries, since a missing one already means empty.
    for (const auto& row : project.rows)
        project.rowEffects.try_emplace(row.rowId);
}

async::Task<> EditorEffectChains::refreshAllPersistedEffectSnapshots()
{
    // Drops the chains of removed rows first: the walk below visits current rows only and would
    // leave those entries in place.
    syncEffectSnapshotCacheToCurrentRows();
    // The row count is read at every step: a row removed while the engine answers ends the walk.
    for (std::int64_t rowIndex = 0; rowIndex < static_cast<std::int64_t>(project.rows.size()); ++rowIndex)
    {
        // Each row is refreshed in its own turn and awaited before the next one starts, so edits
        // of other chains can run between two steps.
        auto refreshing = refreshPersistedEffectSnapshotForRow(rowIndex);
        co_await refreshing;
    }
    auto master = refreshPersistedMasterEffectSnapshot();
    co_await master;

    std::unordered_set<EffectSlotIdentity> inUse;
    // Pointers into the project's chains. They hold because no wait and no change of a chain comes
    // between here and their last use; a co_await added below would break that.
    std::vector<const EffectSnapshot*> used;
    const auto collect = [&](const EffectChain& chain) {
        for (const auto& effect : chain)
        {
            inUse.insert(effect.identity);
            used.push_back(&effect);
        }
    };
    for (const auto& [rowId, chain] : project.rowEffects)
        collect(chain);
    for (const auto& [rowId, chain] : project.leadRowOwnEffects)
        collect(chain);
    collect(project.masterEffects);
    // Group chains are counted as well, or a missing slot that stands just in a group would lose
    // its unavailable record below.
    for (const auto& group : project.trackGroups)
        collect(group.effects);
    // Forgets the records of slots that no chain holds any more, so the set does not grow with
    // removed effects.
    objects.unavailableEffectSnapshots.retainIdentities([&inUse](EffectSlotIdentity identity) { return inUse.contains(identity); });

    // A blank id or an instrument that needs no external plug-in does not count, whatever the
    // catalogue says.
    const auto unhostedInstrument = [this](const std::string& instrumentId) {
        return ! trimmed(instrumentId).empty() && load.instrumentIdUsesExternalPlugin(instrumentId) && pluginUnavailable(instrumentId);
    };
    // Three looks, each skipped once an earlier one has found something: effects in chains,
    // instruments of MIDI clips, instruments of rows.
    bool needsUnhosted = std::any_of(used.begin(), used.end(), [this](const EffectSnapshot* effect) { return effectUnavailable(*effect); });
    if (! needsUnhosted)
        needsUnhosted = std::any_of(project.clips.begin(), project.clips.end(),
                               [&](const EditorClip& clip) { return clip->isMidi() && unhostedInstrument(clip->instrumentId); });
    if (! needsUnhosted)
        needsUnhosted = std::any_of(project.rows.begin(), project.rows.end(),
                               [&](const TimelineRow& row) { return unhostedInstrument(row.instrumentId); });
    // Worked out afresh at every full refresh, so it falls back to false when the last plug-in
    // that cannot load has left the project.
    fields.provenance.sourceRequiresUnhostedPlugins = needsUnhosted;
}

// ---- Restores with their ledger

void EditorEffectChains::removeEntries(HostedPluginRestoreScope scope, std::int64_t rowId, RowChain chain)
{
    // Clears the old entries before a rebuild registers new ones. Keys carry the slot index and
    // effect id, so entries of a chain that was since reordered or shortened would not be
    // overwritten and would linger.
    load.removeHostedPluginRestoreEntries([scope, rowId, chain](const HostedPluginRestoreEntry& entry) {
        if (entry.scope != scope)
            return false;
        // The master has a single chain: its whole scope goes and rowId is ignored, which is why
        // its caller can pass -1.
        if (scope != Scope::rowEffect)
            return true;
        // A lead row's two chains are rebuilt apart: each keeps the other's entries.
        return entry.rowId == rowId && entry.key.starts_with(leadOwnKeyPrefix) == (chain == RowChain::leadOwn);
    });
}

// Returns the map itself, keyed by row id. Indexing it with an id that has no entry creates one,
// so callers check the id or use find.
std::map<std::int64_t, EffectChain>& EditorEffectChains::storedRowChains(RowChain chain)
{
    return chain == RowChain::leadOwn ? project.leadRowOwnEffects : project.rowEffects;
}

// One pending entry per slot, built-in effects included. The final status is set later through the
// same key, so the snapshot's row, id and order of effects must not change in between.
void EditorEffectChains::registerPendingRowEffectRestores(const RowEffectsSnapshot& snapshot, RowChain chain)
{
    for (std::size_t i = 0; i < snapshot.effects.size(); ++i)
    {
        const auto& effect = snapshot.effects[i];
        HostedPluginRestoreEntry entry;
        entry.key = hostedRowEffectRestoreKey(i, effect, snapshot.row, snapshot.rowId, chain);
        entry.scope = Scope::rowEffect;
        entry.status = Status::pending;
        entry.title = rowTitle(snapshot.row, effect);
        entry.message = waitingMessage;
        entry.rowIndex = snapshot.row;
        entry.rowId = snapshot.rowId;
        entry.slotIndex = static_cast<std::int64_t>(i);
        entry.pluginId = trimmed(effect.effectId);
        load.setHostedPluginRestoreEntry(std::move(entry));
    }
}

void EditorEffectChains::registerPendingMasterEffectRestores(const MasterEffectsSnapshot& snapshot)
{
    for (std::size_t i = 0; i < snapshot.effects.size(); ++i)
    {
        const auto& effect = snapshot.effects[i];
        HostedPluginRestoreEntry entry;
        entry.key = hostedMasterEffectRestoreKey(i, effect);
        entry.scope = Scope::masterEffect;
        entry.status = Status::pending;
        entry.title = "Master FX: " + effectSnapshotName(effect);
        entry.message = waitingMessage;
        entry.slotIndex = static_cast<std::int64_t>(i);
        entry.pluginId = trimmed(effect.effectId);
        load.setHostedPluginRestoreEntry(std::move(entry));
    }
}

void EditorEffectChains::updateHostedPluginRestoreStatus(const std::string& key, const std::string& message, HostedPluginRestoreStatus status)
{
    // A key without an entry is ignored instead of creating one, so a late result cannot bring
    // back an entry that was removed meanwhile.
    if (const auto* entry = load.hostedPluginRestoreEntries().find(key))
        load.setHostedPluginRestoreEntry(entry->copyWith(message, status));
}

// Matches by slot identity and not by position, so a stored chain that changed during the rebuild
// still gets the right ids. A slot with no counterpart keeps the id it had.
void EditorEffectChains::rebindStoredSlots(EffectChain& stored, const EffectChain& bound) const
{
    for (auto& slot : stored)
        for (const auto& restored : bound)
            if (sameSlotIdentity(slot, restored))
                slot.runtimeInstanceId = restored.runtimeInstanceId;
}

async::Task<EffectRestoreResult> EditorEffectChains::retainNativeEffectChainMetadata(EffectChain saved,
                                                                                    async::Task<std::vector<std::string>> liveIds)
{
    // Pairs a saved chain with the instances the engine already plays, without rebuilding
    // anything. The slots that cannot load are collected before the wait, so the editor's state is
    // not read after it.
    EffectRestoreResult result;
    for (std::size_t j = 0; j < saved.size(); ++j)
    {
        const auto& effect = saved[j];
        if (objects.unavailableEffectSnapshots.contains(effect)
            || (effect.pluginOrigin == "third_party" && pluginUnavailable(effect.effectId)))
            result.failures.push_back({ effect.effectId, effectSnapshotName(effect), effectUnavailableReason, static_cast<std::int64_t>(j) });
    }
    const auto ids = co_await liveIds;
    // The engine must hold one instance per loadable slot: four saved with one unavailable expects
    // three ids, and two would throw. An empty list is let through whatever the count.
    if (! ids.empty() && ids.size() != saved.size() - result.failures.size())
        throw EditorStateError(chainChangedError);
    // The failed indexes go along because the ids cover just the remaining slots: position in the
    // id list and position in the saved chain differ after the first missing one.
    bindRestoredEffectInstances(saved, ids, failedIndexesOf(result));
    result.effects = std::move(saved);
    co_return result;
}

// Exactly one of row and master is given and the other is null. Row is used when present;
// otherwise master is dereferenced without a test.
void EditorEffectChains::applyEffectRestoreResultToLedger(const MasterEffectsSnapshot* master, const EffectRestoreResult& result,
                                                          const RowEffectsSnapshot* row, RowChain chain)
{
    const auto& entries = row != nullptr ? row->effects : master->effects;
    // All slots are cleared before the failures are marked, so one that failed last time and has
    // loaded now becomes available again.
    for (const auto& effect : entries)
        objects.unavailableEffectSnapshots.erase(effect);
    for (const auto& failure : result.failures)
        if (failure.index >= 0 && failure.index < static_cast<std::int64_t>(entries.size()))
            objects.unavailableEffectSnapshots.insert(entries[static_cast<std::size_t>(failure.index)]);

    const auto keyOf = [&](std::size_t i) {
        return row != nullptr ? hostedRowEffectRestoreKey(i, entries[i], row->row, row->rowId, chain)
                              : hostedMasterEffectRestoreKey(i, entries[i]);
    };
    const auto failed = failedIndexesOf(result);
    // The order matters, as the last status written stands: all slots become loaded, then
    // approximate ones partial, then failures failed. With three slots, approximate index 1 and
    // failure index 2, the result is loaded, partial, failed.
    for (std::size_t i = 0; i < entries.size(); ++i)
        updateHostedPluginRestoreStatus(keyOf(i), restoredMessage, Status::loaded);
    // Values sent to a plug-in that had not listed them may have been dropped.
    for (const auto index : result.approximateIndexes)
        if (index >= 0 && index < static_cast<std::int64_t>(entries.size()) && ! failed.contains(index))
            updateHostedPluginRestoreStatus(keyOf(static_cast<std::size_t>(index)), approximateMessage, Status::partial);
    for (const auto& failure : result.failures)
        if (failure.index >= 0 && failure.index < static_cast<std::int64_t>(entries.size()))
            updateHostedPluginRestoreStatus(keyOf(static_cast<std::size_t>(failure.index)), failure.reason, Status::failed);
}

SerialTaskQueue& EditorEffectChains::turnsOf(std::optional<std::int64_t> rowIndex)
{
    // Keyed by row id, so a row keeps its queue when it moves. A queue is created on first use,
    // and holdsTurn compares queue addresses, so the container must not move its elements.
    return rowIndex.has_value() ? rowTurns[rowIdAt(*rowIndex)] : masterTurns;
}

// Looks in the current task context for the turns held by the calling task, and compares queues by
// address.
bool EditorEffectChains::holdsTurn(const SerialTaskQueue& turns) const
{
    const auto held = heldTurns.current();
    return held.has_value() && *held != nullptr && std::find((*held)->begin(), (*held)->end(), &turns) != (*held)->end();
}

async::TaskContext::Scope EditorEffectChains::holdTurn(const SerialTaskQueue& turns) const
{
    // Copies the outer list instead of adding to it: the list is shared through the context, and a
    // push into it would make the outer task appear to hold this turn too.
    auto held = std::make_shared<std::vector<const SerialTaskQueue*>>();
    if (const auto outer = heldTurns.current(); outer.has_value() && *outer != nullptr)
        *held = **outer;
    held->push_back(&turns);
    return heldTurns.bind(std::move(held));
}

// Leaves out the queues whose turn the caller is in: such a turn ends after the caller does, so
// waiting for it here would never finish. Queues created after this call are not covered.
async::Task<> EditorEffectChains::chainTurnsSettled()
{
    std::vector<async::Task<>> settling;
    if (! holdsTurn(masterTurns))
        settling.push_back(masterTurns.settled());
    for (auto& [rowId, turns] : rowTurns)
        if (! holdsTurn(turns))
            settling.push_back(turns.settled());
    return async::whenAll(std::move(settling));
}

async::Task<EffectRestoreResult> EditorEffectChains::restoreSavedRowEffects(RowEffectsSnapshot snapshot, RestoreOptions options)
{
    // The rebuild addresses the engine's slots by count and index: an edit
    // landing between its calls would take another effect's settings.
    const auto row = snapshot.row;
    // The row index is read out beforehand because the same call moves the snapshot into the
    // closure, and the order in which arguments are evaluated is not fixed. The body takes both
    // values as its own copies, so it does not depend on the closure during its waits.
    return onChainTurn<EffectRestoreResult>(row, [this, snapshot = std::move(snapshot), options = std::move(options)] {
        return restoreRowNow(snapshot, options, alive);
    });
}

async::Task<EffectRestoreResult> EditorEffectChains::restoreLeadRowOwnEffects(RowEffectsSnapshot snapshot, RestoreOptions options)
{
    const auto row = snapshot.row;
    // Uses the row's ordinary queue, so a lead's own chain and the chain its row calls reach are
    // not rebuilt at the same time.
    return onChainTurn<EffectRestoreResult>(row, [this, snapshot = std::move(snapshot), options = std::move(options)] {
        return restoreRowNow(snapshot, options, alive, RowChain::leadOwn);
    });
}

async::Task<EffectRestoreResult> EditorEffectChains::restoreSavedMasterEffects(MasterEffectsSnapshot snapshot, RestoreOptions options)
{
    return onChainTurn<EffectRestoreResult>(std::nullopt, [this, snapshot = std::move(snapshot), options = std::move(options)] {
        return restoreMasterNow(snapshot, options, alive);
    });
}

// The token is the editor's lifetime taken before the waits: the member is
// gone with the editor by the time a reply comes back after it closed.
async::Task<EffectRestoreResult> EditorEffectChains::restoreRowNow(RowEffectsSnapshot snapshot, RestoreOptions options,
                                                                   async::CancellationToken alive, RowChain chain)
{
    const auto rowId = resolvedRowId(snapshot);
    const bool ownChain = chain == RowChain::leadOwn;
    std::optional<EffectRestoreResult> bound;
    // Until a catalogue is known, pluginUnavailable reports hosted plug-ins as unavailable.
    // Rebuilding before the list is ready would mark them failed although they may be installed.
    // Chains without hosted plug-ins skip the wait.
    if (! options.metadataOnly && holdsHostedPlugin(snapshot.effects))
    {
        auto listing = hostedPluginListReady();
        co_await listing;
        alive.throwIfCancelled();
    }
    // metadataOnly leaves the engine's chain as it is. It fills bound here, which makes the code
    // below skip the rebuild.
    if (options.metadataOnly)
    {
        // Checked before anything is stored: a chain that does not fit leaves the books as they were.
        auto binding =
            retainNativeEffectChainMetadata(snapshot.effects, TrameloEngine::getTrackEffectInstanceIdsForRow(snapshot.row, ownChain));
        bound = co_await binding;
        alive.throwIfCancelled();
    }
    // Stored before the rebuild, so the project already holds the new chain during the waits; the
    // instance ids follow once they are known. Without an id nothing is stored, as indexing would
    // create an entry under -1.
    if (rowId >= 0)
        storedRowChains(chain)[rowId] = snapshot.effects;
    removeEntries(Scope::rowEffect, rowId, chain);
    registerPendingRowEffectRestores(snapshot, chain);

    if (! bound)
    {
        // A predicate from the caller replaces the default one entirely.
        auto predicate = options.isUnavailable ? options.isUnavailable : unavailableWhileAlive(alive);
        auto restoring = restoreRowSnapshot(snapshot, std::move(predicate), std::move(options.logger), alive, ownChain);
        bound = co_await restoring;
        alive.throwIfCancelled();
    }
    // Looked up again after the wait instead of keeping a reference, since the entry may have been
    // replaced or erased meanwhile. A row without an id finds nothing here.
    auto& stored = storedRowChains(chain);
    if (const auto found = stored.find(rowId); found != stored.end())
        rebindStoredSlots(found->second, bound->effects);
    // The local copy gets the ids too, because the ledger step marks unavailable slots from it.
    rebindStoredSlots(snapshot.effects, bound->effects);
    applyEffectRestoreResultToLedger(nullptr, *bound, &snapshot, chain);
    co_return std::move(*bound);
}

// Same order as restoreRowNow: wait for the list, bind when metadataOnly, store, reset the ledger,
// rebuild, rebind, settle. There is no row id to resolve, so the chain is stored unconditionally.
async::Task<EffectRestoreResult> EditorEffectChains::restoreMasterNow(MasterEffectsSnapshot snapshot, RestoreOptions options,
                                                                      async::CancellationToken alive)
{
    std::optional<EffectRestoreResult> bound;
    if (! options.metadataOnly && holdsHostedPlugin(snapshot.effects))
    {
        auto listing = hostedPluginListReady();
        co_await listing;
        alive.throwIfCancelled();
    }
    if (options.metadataOnly)
    {
        auto binding = retainNativeEffectChainMetadata(snapshot.effects, TrameloEngine::getMasterEffectInstanceIds());
        bound = co_await binding;
        alive.throwIfCancelled();
    }
    // Comes after the metadataOnly binding, which throws on a chain that does not fit and so
    // leaves masterEffects and the ledger untouched.
    project.masterEffects = snapshot.effects;
    removeEntries(Scope::masterEffect, -1);
    registerPendingMasterEffectRestores(snapshot);

    if (! bound)
    {
        auto predicate = options.isUnavailable ? options.isUnavailable : unavailableWhileAlive(alive);
        auto restoring = restoreMasterSnapshot(snapshot, std::move(predicate), std::move(options.logger), alive);
        bound = co_await restoring;
        alive.throwIfCancelled();
    }
    rebindStoredSlots(project.masterEffects, bound->effects);
    rebindStoredSlots(snapshot.effects, bound->effects);
    applyEffectRestoreResultToLedger(&snapshot, *bound, nullptr);
    co_return std::move(*bound);
}

// Turns a result into load issues. A failure carries its own name and reason and needs no lookup,
// while an approximate index is looked up in the result's effects and is range-checked first. A
// slot in both lists is reported once, as missing.
void EditorEffectChains::recordEffectRestoreIssues(const EffectRestoreResult& result, const std::string& scopeLabel)
{
    const auto failed = failedIndexesOf(result);
    for (const auto& failure : result.failures)
        load.addLoadIssue({ ProjectLoadIssueType::missingPlugin, scopeLabel + " Missing Plugin",
                            failure.name + " (" + failure.effectId + ")\n" + failure.reason });
    for (const auto index : result.approximateIndexes)
    {
        if (failed.contains(index) || index < 0 || index >= static_cast<std::int64_t>(result.effects.size()))
            continue;
        const auto& effect = result.effects[static_cast<std::size_t>(index)];
        load.addLoadIssue({ ProjectLoadIssueType::partialPluginRestore, scopeLabel + " Restored Approximately",
                            effectSnapshotName(effect) + " (" + effect.effectId + ")\n" + approximateMessage });
    }
}

// The hooks capture a plain pointer, so chains must outlive every call made through save and
// access.
void bindEffectChainHooks(EditorEffectChains& chains, EditorSaveHooks& save, EditorAccessHooks& access)
{
    auto* bound = &chains;
    save.refreshAllPersistedEffectSnapshots = [bound] { return bound->refreshAllPersistedEffectSnapshots(); };
    // The work is done at once; the completed task just fits the hook's asynchronous signature.
    save.syncEffectSnapshotCacheToCurrentRows = [bound] {
        bound->syncEffectSnapshotCacheToCurrentRows();
        return async::Task<>::completed();
    };
    access.captureRowChain = [bound](std::int64_t rowIndex, std::int64_t rowId) { return bound->captureRowChain(rowIndex, rowId); };
    access.captureMasterChain = [bound] { return bound->captureMasterChain(); };
    access.effectUnavailable = [bound](const EffectSnapshot& effect) { return bound->effectUnavailable(effect); };
}

} // namespace tramelo

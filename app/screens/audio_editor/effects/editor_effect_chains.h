#pragma once

// The editor's saved effect chains: one snapshot per row id and one for the
// master, kept current from the engine (captures merged with the saved slots
// of plug-ins this device cannot load, so those survive every re-capture at
// their places), rebuilt into the engine when a chain is put back, and the
// books of every rebuild: restore entries for the recovery views, the set of
// saved slots that are not live, and the project load's issues; and the
// turns every edit and rebuild of one chain takes, so none of them lands
// between another's engine calls. Message thread; made with the editor and
// reached through EditorStateObjects.

#include "app/helpers/effect_chains/effect_chain_engine.h"
#include "app/models/master_effects_snapshot.h"
#include "app/models/row_effects_snapshot.h"
#include "app/core/serial_task_queue.h"
#include "app/screens/audio_editor/hosted_plugin_restore.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/context_key.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

class EditorLoad;
struct EditorAccessHooks;
struct EditorSaveHooks;
struct EditorStateFields;
struct EditorStateObjects;
struct ProjectModel;

// "rowFx|rowId:<id>|<n>|<effect id>" (or "row:<index>" when the snapshot
// knows no row id) and "masterFx|<n>|<effect id>".
// Which of a row's chains: the one its row calls reach (its group's once
// it leads a group), or a group lead's own chain beside it.
enum class RowChain
{
    called,
    leadOwn,
};

// A lead's own chain keys its slots under "rowOwnFx|" in place of "rowFx|",
// apart from its group's slots of the same row.
std::string hostedRowEffectRestoreKey(std::size_t slotIndex, const EffectSnapshot& effect, std::int64_t rowIndex,
                                      std::int64_t rowId, RowChain chain = RowChain::called);
std::string hostedMasterEffectRestoreKey(std::size_t slotIndex, const EffectSnapshot& effect);

struct EffectRestoreOptions
{
    EffectUnavailablePredicate isUnavailable {};   // unset: the editor's effectUnavailable
    NativeOperationLogger logger {};
    // The engine chain was already changed by the caller and holds the
    // available entries in saved order: only bind them.
    bool metadataOnly = false;
};

class EditorEffectChains
{
public:
    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
        EditorStateObjects& objects;
        EditorLoad& load;   // the restore entries and the load's issues
        async::CancellationToken alive;
    };

    struct Services
    {
        // Required: a missing one throws std::invalid_argument.
        // The engine is started and not shut down: only then is an empty
        // chain read from it a real empty chain.
        std::function<bool()> engineRunning;
        // Ends once the engine's plug-in list can be loaded from in this process.
        std::function<async::Task<>()> hostedPluginListReady;
    };

    EditorEffectChains(Session session, Services services);

    // Adjusts a fresh capture before it is kept (the global effect bypass
    // puts back the flags the effects had before it); unset leaves it as read.
    std::function<void(bool master, EffectChain& captured)> adjustCapturedEffects;

    // ---- Unavailability
    // A saved slot that is not live: in the unavailable set, or a hosted
    // plug-in this device cannot load.
    bool effectUnavailable(const EffectSnapshot& effect) const;
    bool pluginUnavailable(const std::string& pluginId) const;
    // What a hosted plug-in's load waits for first.
    async::Task<> hostedPluginListReady() const { return services.hostedPluginListReady(); }

    // ---- Saved captures: the engine's chain with the saved unavailable slots merged back
    RowEffectsSnapshot retainSavedRowEffects(const RowEffectsSnapshot& fresh) const;
    MasterEffectsSnapshot retainSavedMasterEffects(const MasterEffectsSnapshot& fresh) const;
    // While the engine's chain cannot be trusted (not running, an untrusted
    // reply) the saved chain comes back unchanged.
    async::Task<RowEffectsSnapshot> captureSavedRowEffects(std::int64_t rowIndex, bool forceIndividualRow = false);
    async::Task<MasterEffectsSnapshot> captureSavedMasterEffects();
    // Plain captures (no merge), as private recovery takes them; the saved
    // chain while the engine's cannot be trusted.
    async::Task<EffectChain> captureRowChain(std::int64_t rowIndex, std::int64_t rowId);
    // A group lead's own chain as it plays, with its saved unavailable slots;
    // the saved one while the engine's cannot be trusted.
    async::Task<RowEffectsSnapshot> captureLeadRowOwnEffects(std::int64_t rowIndex);
    async::Task<EffectChain> captureMasterChain();

    // ---- Refreshes of the saved snapshots
    async::Task<> refreshPersistedEffectSnapshotForRow(std::int64_t rowIndex, bool forceIndividualRow = false);
    async::Task<> refreshPersistedMasterEffectSnapshot();
    // Every row in index order, then the master; drops unavailable slots no
    // snapshot names and updates whether the project needs unhosted plug-ins.
    async::Task<> refreshAllPersistedEffectSnapshots();
    // Drops the snapshots of rows that are gone; an empty one for each row without one.
    void syncEffectSnapshotCacheToCurrentRows();

    // ---- Turns: the edits and rebuilds of one chain run one after another,
    // a row's by its row id (the row index when it is taken), the master's
    // (no row) apart. Work started inside a turn of the chain runs at once
    // within it: a step's rebuild inside the edit that executes the step.
    template <typename T>
    async::Task<T> onChainTurn(std::optional<std::int64_t> rowIndex, std::function<async::Task<T>()> work);
    // Ends once every turn taken so far on any chain has ended, apart from
    // the caller's own.
    async::Task<> chainTurnsSettled();

    // ---- Restores with their ledger, each in a turn of its chain
    using RestoreOptions = EffectRestoreOptions;
    async::Task<EffectRestoreResult> restoreSavedRowEffects(RowEffectsSnapshot snapshot, RestoreOptions options = {});
    async::Task<EffectRestoreResult> restoreSavedMasterEffects(MasterEffectsSnapshot snapshot, RestoreOptions options = {});
    // A group lead's own chain, which its row calls do not reach, into the engine and the project.
    async::Task<EffectRestoreResult> restoreLeadRowOwnEffects(RowEffectsSnapshot snapshot, RestoreOptions options = {});

    void registerPendingRowEffectRestores(const RowEffectsSnapshot& snapshot, RowChain chain = RowChain::called);
    void registerPendingMasterEffectRestores(const MasterEffectsSnapshot& snapshot);
    // Sets an existing entry's message and status; nothing when there is none.
    void updateHostedPluginRestoreStatus(const std::string& key, const std::string& message, HostedPluginRestoreStatus status);
    // The result's failures (and approximate restores) as project-load issues.
    void recordEffectRestoreIssues(const EffectRestoreResult& result, const std::string& scopeLabel);

private:
    // The turns the running task holds.
    using HeldTurns = std::shared_ptr<const std::vector<const SerialTaskQueue*>>;
    SerialTaskQueue& turnsOf(std::optional<std::int64_t> rowIndex);
    bool holdsTurn(const SerialTaskQueue& turns) const;
    async::TaskContext::Scope holdTurn(const SerialTaskQueue& turns) const;
    async::Task<EffectRestoreResult> restoreRowNow(RowEffectsSnapshot snapshot, RestoreOptions options, async::CancellationToken alive,
                                                   RowChain chain = RowChain::called);
    async::Task<EffectRestoreResult> restoreMasterNow(MasterEffectsSnapshot snapshot, RestoreOptions options,
                                                      async::CancellationToken alive);
    // The saved captures and refreshes read and write the project after the
    // engine's reply: the token ends them as Cancelled if the editor went meanwhile.
    async::Task<RowEffectsSnapshot> savedRowEffectsNow(std::int64_t rowIndex, bool forceIndividualRow, async::CancellationToken alive);
    async::Task<MasterEffectsSnapshot> savedMasterEffectsNow(async::CancellationToken alive);
    async::Task<EffectChain> rowChainNow(std::int64_t rowIndex, std::int64_t rowId, async::CancellationToken alive);
    async::Task<EffectChain> masterChainNow(async::CancellationToken alive);
    async::Task<> refreshRowNow(std::int64_t rowIndex, bool forceIndividualRow, async::CancellationToken alive);
    async::Task<RowEffectsSnapshot> leadOwnChainNow(std::int64_t rowIndex, async::CancellationToken alive);
    async::Task<> refreshMasterNow(async::CancellationToken alive);

    async::Task<std::optional<RowEffectsSnapshot>> engineRowChain(std::int64_t rowIndex, std::int64_t rowId, bool forceIndividualRow,
                                                                  async::CancellationToken alive);
    async::Task<std::optional<MasterEffectsSnapshot>> engineMasterChain(async::CancellationToken alive);
    EffectChain savedRowChain(std::int64_t rowId) const;
    async::Task<EffectRestoreResult> retainNativeEffectChainMetadata(EffectChain saved, async::Task<std::vector<std::string>> liveIds);
    void applyEffectRestoreResultToLedger(const MasterEffectsSnapshot* master, const EffectRestoreResult& result,
                                          const RowEffectsSnapshot* row, RowChain chain = RowChain::called);
    // Gives the stored slots the instance ids the restore bound to them.
    void rebindStoredSlots(EffectChain& stored, const EffectChain& bound) const;
    void removeEntries(HostedPluginRestoreScope scope, std::int64_t rowId, RowChain chain = RowChain::called);
    // The project's saved chains of that kind, by row id.
    std::map<std::int64_t, EffectChain>& storedRowChains(RowChain chain);
    // Unavailable, and not one of the live chain's instances.
    EffectUnavailablePredicate notLiveAndUnavailable(const EffectChain& live) const;
    // effectUnavailable for a rebuild that outlives the editor: ends it Cancelled.
    EffectUnavailablePredicate unavailableWhileAlive(async::CancellationToken alive) const;
    std::int64_t rowIdAt(std::int64_t rowIndex) const;
    std::int64_t resolvedRowId(const RowEffectsSnapshot& snapshot) const;

    ProjectModel& project;
    EditorStateFields& fields;
    EditorStateObjects& objects;
    EditorLoad& load;
    async::CancellationToken alive;
    Services services;
    std::map<std::int64_t, SerialTaskQueue> rowTurns;   // by row id
    SerialTaskQueue masterTurns;
    const async::ContextKey<HeldTurns> heldTurns;
};

template <typename T>
async::Task<T> EditorEffectChains::onChainTurn(std::optional<std::int64_t> rowIndex, std::function<async::Task<T>()> work)
{
    auto& turns = turnsOf(rowIndex);
    // Waiting behind its own turn would never end.
    if (holdsTurn(turns))
        return work();
    return turns.template enqueue<T>(
        [this, &turns, work = std::move(work)] {
            const auto held = holdTurn(turns);
            return work();
        },
        alive);
}

// Points the save's effect refreshes and private recovery's chain captures at the chains.
void bindEffectChainHooks(EditorEffectChains& chains, EditorSaveHooks& save, EditorAccessHooks& access);

} // namespace tramelo

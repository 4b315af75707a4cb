#pragma once

// How saved effect steps are rebuilt into live ones when a project opens,
// and which saved effect snapshots each effect step makes stale. The editor
// registers both once. The rebuilt steps call into the editor after their
// engine waits only while its lifetime token (alive) has not fired; else they
// end Cancelled. Message thread only.

#include "app/models/master_effects_snapshot.h"
#include "app/models/row_effects_snapshot.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tramelo
{

class EditorEffectChains;
class PersistedUndoCommandReader;
class PersistedUndoEffectRefresh;
class UndoEffectCacheTable;
struct CopiedRowEffectsEntry;

// The parameter and bypass kinds: "rowEffectBypass", "rowEffectInstanceBypass",
// "rowEffectParam" and "masterEffectParam".
void registerEffectUndoKinds(PersistedUndoCommandReader& reader, PersistedUndoEffectRefresh& refresh,
                             std::function<bool(std::int64_t row)> isValidRowIndex, async::CancellationToken alive);

// The editor's operations that put a whole saved chain back. Required: a
// missing one throws std::invalid_argument.
struct EffectChainRestores
{
    // Makes the row's chain in the engine the snapshot's and keeps it as the row's saved chain.
    std::function<async::Task<>(const RowEffectsSnapshot& snapshot)> restoreSavedRowEffects;
    // The same for the master chain.
    std::function<async::Task<>(const MasterEffectsSnapshot& snapshot)> restoreSavedMasterEffects;
    // The snapshot with the row's saved effects that cannot load on this machine kept in place.
    std::function<RowEffectsSnapshot(const RowEffectsSnapshot& snapshot)> retainSavedRowEffects;
};

// The restores as the editor's effect chains make them.
EffectChainRestores effectChainRestoresOf(EditorEffectChains& chains, async::CancellationToken alive);

// The whole-chain kinds: "trackPreset", "masterPreset" and "masterEffectsSnapshot".
void registerEffectChainUndoKinds(PersistedUndoCommandReader& reader, PersistedUndoEffectRefresh& refresh,
                                  std::function<bool(std::int64_t row)> isValidRowIndex, EffectChainRestores restores,
                                  async::CancellationToken alive);

// Moves a row's automation of an effect from its old instance id to its new one.
using RemapRowEffectAutomationInstance
    = std::function<async::Task<>(std::int64_t row, std::string oldInstanceId, std::string newInstanceId)>;

// The chain edit kinds: "rowEffectInsert", "rowEffectRemove",
// "rowEffectInstanceRemove", "rowEffectReorder", "masterEffectInsert",
// "masterEffectRemove", "masterEffectReorder" and "masterEffectBypass".
void registerEffectChainEditUndoKinds(PersistedUndoCommandReader& reader, PersistedUndoEffectRefresh& refresh,
                                      std::function<bool(std::int64_t row)> isValidRowIndex,
                                      RemapRowEffectAutomationInstance remapAutomationInstance,
                                      async::CancellationToken alive);

// "rowEffectsSnapshot": a row's chain with its automation, put back by the
// given applier (which replaces the row's chain, automation lanes and clips).
using ApplyCopiedRowEffectsEntry = std::function<async::Task<>(std::int64_t row, const CopiedRowEffectsEntry& entry)>;
void registerRowEffectsSnapshotUndoKind(PersistedUndoCommandReader& reader,
                                        std::function<bool(std::int64_t row)> isValidRowIndex,
                                        ApplyCopiedRowEffectsEntry applyCopiedRowEffectsEntry,
                                        async::CancellationToken alive);

// Each effect step class with the snapshot it makes stale: the master
// chain's, its row's, or every row's.
void registerEffectUndoCacheSteps(UndoEffectCacheTable& table);

} // namespace tramelo

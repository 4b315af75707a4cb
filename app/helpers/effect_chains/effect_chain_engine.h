#pragma once

// An effect chain between the editor's saved snapshots and the engine: read
// out of the engine (capture) and rebuilt in it (restore). The engine chain
// holds only what it could load, addressed by index and instance id; the
// saved chain keeps every slot. Message thread; each engine call is awaited
// before the next, and a whole rebuild runs inside one graph-mutation batch
// whose end is sent on every path.

#include "app/helpers/effect_chains/timed_native_operation.h"
#include "app/models/master_effects_snapshot.h"
#include "app/models/row_effects_snapshot.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tramelo
{

// ---- Capture

// The row's chain as the engine holds it; none when the reply cannot be
// trusted (ids and names of different lengths: a hosted plug-in would be
// saved under its display name and never load again). Given a lifetime
// token, the reads stop with Cancelled once it fired.
async::Task<std::optional<RowEffectsSnapshot>> captureRowSnapshot(std::int64_t rowIndex, std::int64_t rowId,
                                                                  bool forceIndividualRow = false,
                                                                  async::CancellationToken alive = {});
async::Task<std::optional<MasterEffectsSnapshot>> captureMasterSnapshot(async::CancellationToken alive = {});

// ---- Restore

inline constexpr const char* effectUnavailableReason
    = "This plugin is unavailable on this device. Its settings are kept; audio passes through without it.";
inline constexpr const char* effectQuarantinedReason
    = "Plugin is quarantined after a previous crash during load. Use Retry to attempt loading it again.";
inline constexpr const char* effectInstantiationReason = "The plugin could not be instantiated on this computer.";

struct EffectRestoreFailure
{
    std::string effectId;
    std::string name;
    std::string reason;
    std::int64_t index = 0;   // in the saved list

    bool operator==(const EffectRestoreFailure&) const = default;
};

struct EffectRestoreResult
{
    std::vector<EffectRestoreFailure> failures;   // in saved order
    // Rebuilt slots whose parameters the engine had not listed in time: the
    // values were sent, but may not all have been taken.
    std::vector<std::int64_t> approximateIndexes;
    // The saved entries with their new runtime instance ids (empty for the
    // failed ones); the same identities as the entries restored.
    EffectChain effects;

    bool hasFailures() const noexcept { return ! failures.empty(); }
};

using EffectUnavailablePredicate = std::function<bool(const EffectSnapshot& effect)>;

// Empties the engine chain and inserts the saved entries in order: state
// block or exposed parameter values, then bypass. A slot that is not rebuilt
// is a failure of the result, never an error; an error raised anyway ends
// the batch and reaches the caller. Once the lifetime token fired, only the
// batch's end is sent and the restore ends Cancelled.
async::Task<EffectRestoreResult> restoreRowSnapshot(RowEffectsSnapshot snapshot, EffectUnavailablePredicate isUnavailable = {},
                                                    NativeOperationLogger logger = {}, async::CancellationToken alive = {},
                                                    bool forceIndividualRow = false);
async::Task<EffectRestoreResult> restoreMasterSnapshot(MasterEffectsSnapshot snapshot,
                                                       EffectUnavailablePredicate isUnavailable = {},
                                                       NativeOperationLogger logger = {},
                                                       async::CancellationToken alive = {});

// The trimmed display name, else the trimmed effect id.
std::string effectSnapshotName(const EffectSnapshot& effect);
// A saved state block is applied only to effects outside the exposure table.
bool shouldRestoreEffectStateChunk(const EffectSnapshot& effect);
// The saved values the engine is given back (exposed ones, in table order).
Json restorableEffectSnapshotParams(const EffectSnapshot& effect);

// How often a wait on the engine's chains looks again.
inline constexpr std::chrono::milliseconds effectChainPollInterval { 80 };

// Up to `tries` checks, each failed one followed by the poll interval; the
// last check's answer. Running out is not an error; the token firing ends
// it Cancelled.
async::Task<bool> waitUntilAsync(std::function<async::Task<bool>()> check, int tries,
                                 std::chrono::milliseconds interval = effectChainPollInterval,
                                 async::CancellationToken alive = {});
// Until the engine lists every key of the values among the master slot's parameters.
async::Task<bool> waitForMasterEffectParameters(std::int64_t effectIndex, Json values, async::CancellationToken alive);

// Gives each rebuilt entry the live instance id at its place (empty beyond
// the list), each failed one an empty id.
void bindRestoredEffectInstances(EffectChain& saved, const std::vector<std::string>& liveInstanceIds,
                                 const std::set<std::int64_t>& failedIndexes);

} // namespace tramelo

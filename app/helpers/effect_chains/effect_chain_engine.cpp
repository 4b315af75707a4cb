/*
 * Reads an effect chain from the engine into a snapshot and rebuilds a chain from one, for a row
 * or the master. ChainAddress picks the matching engine call, so capture and restore share one
 * path for both. A restore opens a graph mutation batch, empties the chain, inserts the saved
 * effects in order with their state or parameters, ends the batch and binds the live instance ids.
 * An effect that cannot be rebuilt is recorded as a failure and skipped, so later effects move up
 * and saved positions can differ from engine positions.
 */
#include "app/helpers/effect_chains/effect_chain_engine.h"

#include "app/core/text_units.h"
#include "app/helpers/effect_chains/effect_parameter_exposure.h"
#include "app/helpers/effect_chains/effect_parameter_value.h"
#include "embedding/async/waits.h"
#include "tramelo_engine/reply_values.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>

namespace tramelo
{
namespace
{

using embedding::EncodableMap;
using embedding::EncodableValue;
using Ms = std::chrono::milliseconds;

constexpr Ms insertTimeout { 18000 };
constexpr Ms stateTimeout { 12000 };
constexpr Ms pollInterval = effectChainPollInterval;
// The three counts below are numbers of polls for waitUntilAsync, not durations; each failed poll
// is followed by one pollInterval.
constexpr int appearTries = 8;
constexpr int parameterTries = 20;
constexpr int clearTries = 20;

// A row's chain (the chain of its group unless forced) or the master's.
struct ChainAddress
{
    std::optional<std::int64_t> row;   // none: the master
    // Has no effect on the master, whose calls take no such argument.
    bool forceIndividualRow = false;

    async::Task<std::vector<std::string>> names() const
    {
        return row ? TrameloEngine::getTrackEffectsForRow(*row, forceIndividualRow) : TrameloEngine::getMasterEffects();
    }
    async::Task<std::vector<std::string>> ids() const
    {
        return row ? TrameloEngine::getTrackEffectIdsForRow(*row, false, forceIndividualRow) : TrameloEngine::getMasterEffectIds();
    }
    async::Task<std::vector<std::string>> instanceIds() const
    {
        return row ? TrameloEngine::getTrackEffectInstanceIdsForRow(*row, forceIndividualRow)
                   : TrameloEngine::getMasterEffectInstanceIds();
    }
    async::Task<std::vector<EncodableMap>> parameters(std::int64_t index) const
    {
        return row ? TrameloEngine::getTrackPluginParameters(*row, index, forceIndividualRow)
                   : TrameloEngine::getMasterPluginParameters(index);
    }
    async::Task<bool> bypassState(std::int64_t index) const
    {
        return row ? TrameloEngine::getRowEffectBypassState(*row, index, forceIndividualRow)
                   : TrameloEngine::getMasterEffectBypassState(index);
    }
    async::Task<std::string> state(std::int64_t index) const
    {
        return row ? TrameloEngine::getTrackEffectState(*row, index, forceIndividualRow) : TrameloEngine::getMasterEffectState(index);
    }
    async::Task<> remove(std::int64_t index) const
    {
        return row ? TrameloEngine::removeTrackEffect(*row, index, forceIndividualRow) : TrameloEngine::removeMasterEffect(index);
    }
    async::Task<bool> insert(const std::string& effectId) const
    {
        return row ? TrameloEngine::insertTrackEffect(*row, effectId, forceIndividualRow) : TrameloEngine::insertMasterEffect(effectId);
    }
    async::Task<bool> setState(std::int64_t index, const std::string& stateBase64) const
    {
        return row ? TrameloEngine::setTrackEffectState(*row, index, stateBase64, forceIndividualRow) : TrameloEngine::setMasterEffectState(index, stateBase64);
    }
    async::Task<> setParameter(std::int64_t index, const std::string& id, const EncodableValue& value) const
    {
        return row ? TrameloEngine::setTrackEffect(*row, index, id, value, forceIndividualRow) : TrameloEngine::setMasterEffect(index, id, value);
    }
    // Can only switch bypass on, so the rebuild calls it just for effects saved as bypassed.
    async::Task<> bypass(std::int64_t index) const
    {
        return row ? TrameloEngine::bypassRowEffect(*row, index, true, forceIndividualRow) : TrameloEngine::bypassMasterEffect(index, true);
    }
    // Rows are counted from zero in the engine calls but from one in the label: row 0 reads "Row 1
    // FX".
    std::string label() const { return row ? "Row " + std::to_string(*row + 1) + " FX" : std::string("Master FX"); }
};


// Yields nothing when ids and names cannot be paired slot by slot; an empty chain is a valid
// capture and yields an empty list.
async::Task<std::optional<EffectChain>> captureChain(ChainAddress address, async::CancellationToken)
{
    auto readingIds = address.ids();
    auto ids = co_await readingIds;
    auto readingNames = address.names();
    const auto names = co_await readingNames;
    // Ids and names come from two separate calls, and the chain may change in between. With
    // differing lengths, an id could be saved under another effect's name.
    if (ids.size() != names.size())
        co_return std::nullopt;
    auto readingInstances = address.instanceIds();
    const auto instanceIds = co_await readingInstances;

    EffectChain effects;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        const auto index = static_cast<std::int64_t>(i);
        auto readingParameters = address.parameters(index);
        const auto parameters = co_await readingParameters;
        auto readingBypass = address.bypassState(index);
        const bool bypassed = co_await readingBypass;
        auto readingState = address.state(index);
        auto state = co_await readingState;
        // The raw parameter list is reduced, by effect name, to the values worth saving.
        auto values = savedEffectParameterValues(names[i], effectParameterDescriptionsJson(parameters));
        // Effects with canonical exposed parameters are saved without their state block, because
        // shouldRestoreEffectStateChunk would pass over it and the restore sends their parameter
        // values instead.
        auto effect = EffectSnapshot::make(ids[i], bypassed, std::move(values), names[i], {},
                                           hasCanonicalExposedEffectParameters(names[i]) ? std::string() : std::move(state));
        // A shorter instance list does not void the capture; the effects beyond its end get an
        // empty instance id.
        effect.runtimeInstanceId = i < instanceIds.size() ? instanceIds[i] : std::string();
        effects.push_back(std::move(effect));
    }
    co_return effects;
}

// Collects ids and names into one set, so a saved value counts as listed whichever of the two it
// is keyed by. Blank and non-text fields are left out.
std::set<std::string> pluginParameterKeys(const std::vector<EncodableMap>& parameters)
{
    std::set<std::string> keys;
    for (const auto& parameter : parameters)
        for (const auto* field : { "id", "name" })
        {
            const auto& value = reply::entry(parameter, field);
            auto text = value.is<std::string>() ? trimmed(value.as<std::string>()) : std::string();
            if (! text.empty())
                keys.insert(std::move(text));
        }
    return keys;
}

// True once every saved key is among the listed parameters; extra parameters do not matter. The
// arguments are taken by value because a coroutine can outlive the caller's variables.
async::Task<bool> parametersListed(ChainAddress address, std::int64_t index, Json values)
{
    auto reading = address.parameters(index);
    const auto parameters = co_await reading;
    // An empty list is read as a plug-in that has not published its parameters yet, so the poll
    // goes on.
    if (parameters.empty())
        co_return false;
    const auto keys = pluginParameterKeys(parameters);
    for (const auto& [key, value] : values.items())
        if (! keys.contains(key))
            co_return false;
    co_return true;
}

async::Task<bool> waitForEffectParameters(ChainAddress address, std::int64_t index, Json values,
                                          async::CancellationToken alive = {})
{
    // With nothing saved there is nothing to wait for, and the engine is not asked.
    if (! values.is_object() || values.empty())
        co_return true;
    auto waiting = waitUntilAsync([address, index, values] { return parametersListed(address, index, values); }, parameterTries,
                                  pollInterval, alive);
    co_return co_await waiting;
}

// More than count names means that the slot with index count exists: with count 2, a third effect
// has to be listed.
async::Task<bool> chainLongerThan(ChainAddress address, std::size_t count)
{
    auto reading = address.names();
    co_return (co_await reading).size() > count;
}

async::Task<bool> chainEmpty(ChainAddress address)
{
    auto reading = address.names();
    co_return (co_await reading).empty();
}

// A late insert can still land after its time-out: whatever lies beyond the
// slots rebuilt so far goes, so later state blocks reach the right index.
async::Task<> removeBeyond(ChainAddress address, std::size_t count, async::CancellationToken)
{
    auto reading = address.names();
    const auto names = co_await reading;
    // Removing from the end leaves the lower indexes unchanged. With five effects and count 3,
    // index 4 goes first, then 3.
    for (auto index = names.size(); index-- > count;)
    {
        auto removing = address.remove(static_cast<std::int64_t>(index));
        co_await removing;
    }
}

// The index is the effect's position in the saved chain, which restoreChain later uses to leave
// failed effects out of the binding.
EffectRestoreFailure failureOf(const EffectSnapshot& effect, std::int64_t index, const char* reason)
{
    return { effect.effectId, effectSnapshotName(effect), reason, index };
}

// Fills the caller's result as it goes, so result must stay alive until the task has finished.
async::Task<> rebuildChain(ChainAddress address, EffectChain saved, EffectUnavailablePredicate isUnavailable,
                           NativeOperationLogger logger, bool waitForClear, EffectRestoreResult& result,
                           async::CancellationToken alive)
{
    auto readingLive = address.names();
    const auto live = co_await readingLive;
    // Clears the old chain from last to first, so that each index read at the start still fits
    // when its turn comes.
    for (auto index = live.size(); index-- > 0;)
    {
        auto removing = address.remove(static_cast<std::int64_t>(index));
        co_await removing;
    }
    // New effects are recognised by the length of the chain counted from zero, so an old effect
    // still listed would pass for a new one.
    if (waitForClear && ! live.empty())
    {
        auto clearing = waitUntilAsync([address] { return chainEmpty(address); }, clearTries, pollInterval, alive);
        co_await clearing;
    }

    std::size_t next = 0;   // the engine index the next rebuilt effect takes
    // After a timed-out insert the plug-in may still land at the end of the
    // chain: until the rebuild ends, whatever lies beyond goes first.
    bool lateInsertPossible = false;
    for (std::size_t j = 0; j < saved.size(); ++j)
    {
        if (lateInsertPossible)
        {
            auto trimming = removeBeyond(address, next, alive);
            co_await trimming;
        }
        const auto& effect = saved[j];
        // Failures and approximate indexes use the saved position, engine calls use next. If the
        // second of three effects fails, the third is saved index 2 but engine index 1.
        const auto savedIndex = static_cast<std::int64_t>(j);
        // An empty predicate rules nothing out. This check and the quarantine check come before
        // the insert, so a rejected effect leaves nothing to remove.
        if (isUnavailable && isUnavailable(effect))
        {
            result.failures.push_back(failureOf(effect, savedIndex, effectUnavailableReason));
            continue;
        }
        auto quarantine = TrameloEngine::isPluginQuarantined(effect.effectId);
        if (co_await quarantine)
        {
            result.failures.push_back(failureOf(effect, savedIndex, effectQuarantinedReason));
            continue;
        }

        const auto name = effectSnapshotName(effect);
        const auto tIndex = static_cast<std::int64_t>(next);
        // The cleanup callback marks that a late insert is possible and trims the chain back to
        // next slots. It takes next by value, so it keeps the slot count of this insert even after
        // the loop has moved on.
        auto inserting = runTimedNativeOperation<bool>(
            address.label() + " insert " + name, [address, id = effect.effectId] { return address.insert(id); }, logger,
            insertTimeout, [address, next, late = &lateInsertPossible, alive] {
                *late = true;
                return removeBeyond(address, next, alive);
            });
        // No answer counts the same as a refusal.
        bool appeared = (co_await inserting).value_or(false);
        if (appeared)
        {
            // A successful insert may not be listed yet, and the state and parameter calls below
            // address the effect by its index, so the slot must exist first.
            auto showing = waitUntilAsync([address, next] { return chainLongerThan(address, next); }, appearTries, pollInterval,
                                          alive);
            appeared = co_await showing;
        }
        if (! appeared)
        {
            result.failures.push_back(failureOf(effect, savedIndex, effectInstantiationReason));
            continue;
        }

        // Saved state and parameter values are alternatives: the values are sent only when no
        // state block was restored.
        const bool wantsChunk = shouldRestoreEffectStateChunk(effect);
        bool chunkRestored = false;
        if (wantsChunk)
        {
            auto applying = runTimedNativeOperation<bool>(
                address.label() + " state " + name,
                [address, tIndex, state = trimmed(effect.stateBase64)] { return address.setState(tIndex, state); }, logger,
                stateTimeout);
            chunkRestored = (co_await applying).value_or(false);
            // An effect whose state was refused or got no answer is taken out again rather than
            // left with its initial settings. As next does not advance, the following effect takes
            // the same slot.
            if (! chunkRestored)
            {
                auto removing = address.remove(tIndex);
                co_await removing;
                result.failures.push_back(failureOf(effect, savedIndex, effectUnavailableReason));
                continue;
            }
        }

        const auto values = savedEffectParameterValueMap(name, effect.params);
        if (! chunkRestored && values.is_object() && ! values.empty())
        {
            // Values are sent even if the wait runs out, but the effect is then reported as
            // approximate because some keys may not have been listed.
            auto waiting = waitForEffectParameters(address, tIndex, values, alive);
            if (! co_await waiting)
                result.approximateIndexes.push_back(savedIndex);
            for (const auto& [key, value] : values.items())
                if (const auto sent = effectParameterValue(value))
                {
                    auto setting = address.setParameter(tIndex, key, *sent);
                    co_await setting;
                }
        }
        if (effect.bypassed)
        {
            auto bypassing = address.bypass(tIndex);
            co_await bypassing;
        }
        // Reached only by effects that stayed in the chain; each failure above continues the loop
        // before this step.
        ++next;
    }
    // The loop trims before an insert, so a time-out on the last effects needs this final pass.
    if (lateInsertPossible)
    {
        auto trimming = removeBeyond(address, next, alive);
        co_await trimming;
    }
}

// Once the token fired the rebuild sends nothing more but the batch's end:
// an open batch would hold back the engine's graph changes for good.
async::Task<EffectRestoreResult> restoreChain(ChainAddress address, EffectChain saved, EffectUnavailablePredicate isUnavailable,
                                              NativeOperationLogger logger, bool waitForClear, async::CancellationToken alive)
{
    EffectRestoreResult result;
    auto beginning = TrameloEngine::beginGraphMutationBatch();
    // A catch block cannot contain co_await, so the exception is kept here, the batch is ended
    // below and the exception is thrown again afterwards.
    std::exception_ptr failure;
    try
    {
        co_await beginning;
        // The saved chain is copied, not moved, because it is still needed below for binding the
        // instance ids.
        auto rebuilding = rebuildChain(address, saved, std::move(isUnavailable), std::move(logger), waitForClear, result, alive);
        co_await rebuilding;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    auto ending = TrameloEngine::endGraphMutationBatch();
    co_await ending;
    if (failure)
        std::rethrow_exception(failure);

    // Read once the rebuild is over, when the chain holds the effects that were kept, in saved
    // order.
    auto readingInstances = address.instanceIds();
    const auto instanceIds = co_await readingInstances;
    std::set<std::int64_t> failed;
    for (const auto& entry : result.failures)
        failed.insert(entry.index);
    bindRestoredEffectInstances(saved, instanceIds, failed);
    result.effects = std::move(saved);
    co_return result;
}

} // namespace

// The row id plays no part in reading the chain; it is stored in the snapshot as given.
async::Task<std::optional<RowEffectsSnapshot>> captureRowSnapshot(std::int64_t rowIndex, std::int64_t rowId, bool forceIndividualRow,
                                                                  async::CancellationToken alive)
{
    auto capturing = captureChain({ rowIndex, forceIndividualRow }, alive);
    auto effects = co_await capturing;
    if (! effects)
        co_return std::nullopt;
    co_return RowEffectsSnapshot { rowIndex, rowId, std::move(*effects) };
}

// An empty address has no row and so selects the master chain.
async::Task<std::optional<MasterEffectsSnapshot>> captureMasterSnapshot(async::CancellationToken alive)
{
    auto capturing = captureChain({}, alive);
    auto effects = co_await capturing;
    if (! effects)
        co_return std::nullopt;
    co_return MasterEffectsSnapshot { std::move(*effects) };
}

// Waits for the row's old effects to disappear before inserting, unlike the master restore.
async::Task<EffectRestoreResult> restoreRowSnapshot(RowEffectsSnapshot snapshot, EffectUnavailablePredicate isUnavailable,
                                                    NativeOperationLogger logger, async::CancellationToken alive,
                                                    bool forceIndividualRow)
{
    return restoreChain({ snapshot.row, forceIndividualRow }, std::move(snapshot.effects), std::move(isUnavailable), std::move(logger), true,
                        std::move(alive));
}

async::Task<EffectRestoreResult> restoreMasterSnapshot(MasterEffectsSnapshot snapshot, EffectUnavailablePredicate isUnavailable,
                                                       NativeOperationLogger logger, async::CancellationToken alive)
{
    // The master's removals are not waited for.
    return restoreChain({}, std::move(snapshot.effects), std::move(isUnavailable), std::move(logger), false, std::move(alive));
}

// Falls back to the trimmed effect id when the display name is blank. The result is also the name
// by which parameter rules are looked up, so it affects more than labels.
std::string effectSnapshotName(const EffectSnapshot& effect)
{
    auto name = trimmed(effect.displayName);
    return name.empty() ? trimmed(effect.effectId) : name;
}

// A state block is used only if it is not blank and the effect has no canonical exposed
// parameters, which take precedence.
bool shouldRestoreEffectStateChunk(const EffectSnapshot& effect)
{
    return ! isBlank(effect.stateBase64) && ! hasCanonicalExposedEffectParameters(effectSnapshotName(effect));
}

Json restorableEffectSnapshotParams(const EffectSnapshot& effect)
{
    return savedEffectParameterValueMap(effectSnapshotName(effect), effect.params);
}

// Checks before it waits, so a condition already met costs no delay. A failed last try is still
// followed by a delay: 8 tries mean up to 8 checks and 8 intervals. With zero tries the answer is
// false and check is not called.
async::Task<bool> waitUntilAsync(std::function<async::Task<bool>()> check, int tries, std::chrono::milliseconds interval,
                                 async::CancellationToken)
{
    bool answer = false;
    for (int attempt = 0; attempt < tries; ++attempt)
    {
        auto checking = check();
        answer = co_await checking;
        if (answer)
            co_return true;
        auto waiting = async::delay(interval);
        co_await waiting;
    }
    co_return answer;
}

async::Task<bool> waitForMasterEffectParameters(std::int64_t effectIndex, Json values, async::CancellationToken alive)
{
    return waitForEffectParameters({}, effectIndex, std::move(values), std::move(alive));
}

// Pairs live instance ids with the saved effects that were rebuilt, relying on both being in the
// same order. With A, B, C saved, index 1 failed and live ids x, y, A gets x, B is cleared and C
// gets y.
void bindRestoredEffectInstances(EffectChain& saved, const std::vector<std::string>& liveInstanceIds,
                                 const std::set<std::int64_t>& failedIndexes)
{
    std::size_t cursor = 0;
    for (std::size_t j = 0; j < saved.size(); ++j)
    {
        if (failedIndexes.contains(static_cast<std::int64_t>(j)))
        {
            saved[j].runtimeInstanceId.clear();
            continue;
        }
        // If there are fewer live ids than rebuilt effects, the rest get an empty id, which also
        // replaces the id from the capture.
        saved[j].runtimeInstanceId = cursor < liveInstanceIds.size() ? liveInstanceIds[cursor] : std::string();
        ++cursor;
    }
}

} // namespace tramelo

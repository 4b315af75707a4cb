#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <unordered_set>

namespace tramelo_engine
{

class JuceEngine;

// Graph mutation batches and project clip loads: between the begin and the
// matching end, graph re-sorts, chain rewiring and (for a load) schedule
// publication are recorded and applied once at the outermost end; a load
// also holds the device callback's rendering off meanwhile (stopped, the
// graph unprepared). Message thread, under the engine mutex; the counters are
// atomics for diagnostics.
class GraphMutationBatches
{
public:
    explicit GraphMutationBatches(JuceEngine& owner) noexcept : engine(owner) {}
    GraphMutationBatches(const GraphMutationBatches&) = delete;
    GraphMutationBatches& operator=(const GraphMutationBatches&) = delete;

    void beginGraphMutationBatch();
    void endGraphMutationBatch();
    void beginProjectClipLoad();
    void endProjectClipLoad() { endProjectClipLoadDetailed(); }
    // 0 success, 1 no load open, 3 the schedule could not be published, 4 internal failure.
    int endProjectClipLoadDetailed();
    bool batchOpen() const noexcept { return batchDepth > 0; }
    bool clipLoadOpen() const noexcept { return clipLoadDepth > 0; }
    // True while a load holds the device callback off (the graph unprepared).
    bool callbackHeldForLoadOpen() const noexcept { return callbackHeldForLoad; }

    // Work over every connection, node or row that each rebuild request or
    // row change would redo. While a load holds the callback off nothing
    // renders and the hold's end builds once anyway, so it is only noted
    // (true: noted, the caller skips it) and done once as the hold ends.
    enum class HeldWork
    {
        legalityPass,
        tailMeasure,
        meterReadouts
    };
    bool deferWhileCallbackHeld(HeldWork work) noexcept;
    bool owes(HeldWork work) const noexcept { return (heldWork.load() & bit(work)) != 0; }
    void settled(HeldWork work) noexcept { heldWork.fetch_and(~bit(work)); }

    // Asks the graph for a re-sort now, or at the end of the open batch (or,
    // when it takes part in them, of the open clip load).
    void requestGraphRebuild(bool takesPartInClipLoads = false);
    // Chains rewired at the end of the open batch (nothing outside one).
    void markRowChainPending(int rowIndex);
    void markGroupChainPending(const juce::String& groupId);
    void markMasterChainPending() noexcept;

    std::int64_t getGraphRebuildImmediateCount() const noexcept { return immediateCount.load(); }
    std::int64_t getGraphRebuildDeferredCount() const noexcept { return deferredCount.load(); }
    std::int64_t getGraphRebuildBatchCommitCount() const noexcept { return batchCommitCount.load(); }
    std::int64_t getGraphRebuildProjectLoadCommitCount() const noexcept { return projectLoadCommitCount.load(); }
    void resetCounts() noexcept;
    // Shutdown: the device callback is taken off the device anyway, and the
    // graph and rows the held work was for are gone.
    void forgetLoadHold() noexcept
    {
        callbackHeldForLoad = false;
        heldWork.store(0);
    }

private:
    friend struct JuceEngineTestAccess;

    // The batch end's commit when a hold's end already built the sequence:
    // the same pruning, with no second whole build unless it removes something.
    void removeIllegalConnectionsOnly();
    // The held work, as the load's hold on the callback ends.
    void settleHeldWork();
    static unsigned bit(HeldWork work) noexcept { return 1u << static_cast<unsigned>(work); }

    JuceEngine& engine;
    int clipLoadDepth = 0;
    bool clipLoadRebuildPending = false;
    bool clipLoadWaveformResetPending = false;
    bool callbackHeldForLoad = false;
    // Read by the meter getters without the engine mutex.
    std::atomic<unsigned> heldWork { 0 };
    int batchDepth = 0;
    std::unordered_set<std::int32_t> pendingRowChains; // row ids
    juce::StringArray pendingGroupChains;
    bool pendingMasterChain = false;
    bool batchRebuildPending = false;
    bool batchWaveformResetPending = false;
    // A load ended inside the open batch and its hold's end prepared the graph,
    // building the render sequence as the graph stood; no rebuild was asked
    // for since.
    bool batchRebuildMetByHoldEnd = false;
    std::atomic<std::int64_t> immediateCount { 0 };
    std::atomic<std::int64_t> deferredCount { 0 };
    std::atomic<std::int64_t> batchCommitCount { 0 };
    std::atomic<std::int64_t> projectLoadCommitCount { 0 };
};

} // namespace tramelo_engine

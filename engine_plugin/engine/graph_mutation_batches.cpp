/*
 * Gathers requests for graph rebuilds so that many edits end in few passes over the graph. Two
 * nestable scopes collect them, mutation batches and project clip loads, and only the outermost
 * end of a scope acts. If the other scope is still open at that point, the pending work is handed
 * to it instead of being done. A load can also hold the audio callback off; work put off for that
 * reason is recorded as bits and settled just before the hold ends. Depths and pending flags are
 * changed under the engine mutex.
 */
#include "engine_plugin/engine/graph_mutation_batches.h"

#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/engine/juce_engine.h"

#include <new>

namespace tramelo_engine
{
namespace
{
const char* boolText(bool value) noexcept
{
    return value ? "true" : "false";
}
} // namespace

// Leaves no mark outside a batch, as no batch end would come to act on it.
void GraphMutationBatches::markMasterChainPending() noexcept
{
    if (batchDepth > 0)
        pendingMasterChain = true;
}

void GraphMutationBatches::resetCounts() noexcept
{
    immediateCount.store(0);
    deferredCount.store(0);
    batchCommitCount.store(0);
    projectLoadCommitCount.store(0);
}

// With row ids 7, 8 and 9, index 1 stores 8, which still finds the same row after another is
// inserted in front. An index out of range is ignored.
void GraphMutationBatches::markRowChainPending(int rowIndex)
{
    // Kept by row id: rows may be inserted or moved before the batch ends.
    if (batchDepth > 0 && rowIndex >= 0 && rowIndex < static_cast<int>(engine.rows.size()))
        pendingRowChains.insert(engine.rows[static_cast<size_t>(rowIndex)].rowId);
}

void GraphMutationBatches::markGroupChainPending(const juce::String& groupId)
{
    // Trimmed so that the same id with stray spaces is not rebuilt twice; a blank id is ignored.
    const auto id = groupId.trim();
    if (batchDepth > 0 && id.isNotEmpty())
        pendingGroupChains.addIfNotAlreadyThere(id);
}

void GraphMutationBatches::requestGraphRebuild(bool takesPartInClipLoads)
{
    engine.wakeGraph();
    // The load is asked first: with both scopes open it takes the request, and its end passes it
    // on to the batch. Callers that do not take part in loads go straight on to the batch check.
    if (takesPartInClipLoads && clipLoadDepth > 0)
    {
        ++deferredCount;
        clipLoadRebuildPending = true;
        clipLoadWaveformResetPending = true;
        return;
    }
    if (batchDepth > 0)
    {
        ++deferredCount;
        batchRebuildPending = true;
        batchWaveformResetPending = true;
        // A sequence built when a hold ended earlier in this batch does not cover this new change,
        // so the batch end must do the full pass again.
        batchRebuildMetByHoldEnd = false;
        return;
    }
    // Counted even if the held callback puts the pass itself off below.
    ++immediateCount;
    // Asks the graph for an asynchronous re-sort of its render sequence. The
    // only public way is the legality pass over every connection: while a
    // load holds the callback off, the graph is unprepared, the hold's end
    // builds the sequence anyway, and one pass as the hold ends does for all.
    if (! deferWhileCallbackHeld(HeldWork::legalityPass))
        engine.playbackGraph.removeIllegalConnections(engine.graphUpdateKind());
    engine.resetMasterWaveformWindow();
}

// True means the work is now owed and the caller must skip it. Repeated requests for the same work
// set the same bit and are settled by one run.
bool GraphMutationBatches::deferWhileCallbackHeld(HeldWork work) noexcept
{
    if (! callbackHeldForLoad)
        return false;
    heldWork.fetch_or(bit(work));
    return true;
}

void GraphMutationBatches::settleHeldWork()
{
    // Still under the hold: the pass re-sorts the unprepared graph at once.
    if (owes(HeldWork::legalityPass))
    {
        settled(HeldWork::legalityPass);
        engine.playbackGraph.removeIllegalConnections(engine.graphUpdateKind());
    }
    if (owes(HeldWork::tailMeasure))
    {
        // Marked as settled before the work runs, so a request raised during it is not wiped out
        // afterwards.
        settled(HeldWork::tailMeasure);
        engine.measureLongestTail();
    }
    if (owes(HeldWork::meterReadouts))
        engine.publishMeterReadouts();
}

void GraphMutationBatches::removeIllegalConnectionsOnly()
{
    auto& graph = engine.playbackGraph;
    // getConnections returns a copy, so connections can be removed while looping. If none is
    // illegal the graph is left alone and no re-sort is asked for, unlike with the graph's own
    // pass.
    for (const auto& connection : graph.getConnections())
        if (! graph.isConnectionLegal(connection))
            graph.removeConnection(connection, engine.graphUpdateKind());
}

void GraphMutationBatches::beginGraphMutationBatch()
{
    int depth = 0;
    {
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        // Only the outermost begin clears the marks; a nested one must keep what the enclosing
        // batch has gathered.
        if (batchDepth == 0)
        {
            pendingRowChains.clear();
            pendingGroupChains.clear();
            pendingMasterChain = false;
            batchRebuildMetByHoldEnd = false;
        }
        depth = ++batchDepth;
    }
    engineDebugLog(("GraphMutationBatch begin depth=" + juce::String(depth)).toRawUTF8());
}

void GraphMutationBatches::endGraphMutationBatch()
{
    bool rebuilt = false;
    bool outputSafety = false;
    {
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        // An end without a begin is ignored, so the depth never falls below zero.
        if (batchDepth == 0)
            return;
        if (--batchDepth > 0)
            return;

        // The depth is already 0 here, so chain marks made during these rebuilds are not recorded,
        // and rebuild requests go to an open load or are handled at once. Each set is copied and
        // emptied before its loop, which therefore walks a list that cannot change.
        const auto groups = pendingGroupChains;
        pendingGroupChains.clear();
        for (const auto& id : groups)
            engine.rebuildGroupChain(id, engine.graphUpdateKind());
        const auto rowIds = pendingRowChains;
        pendingRowChains.clear();
        // A row deleted during the batch no longer has an index and is skipped.
        for (const int rowId : rowIds)
            if (const int index = engine.rowIndexForId(rowId); index >= 0)
                engine.rebuildRowChain(index, engine.graphUpdateKind());
        if (pendingMasterChain)
        {
            engine.rebuildMasterChain(engine.graphUpdateKind());
            pendingMasterChain = false;
        }
        engine.effects.detachEffectsRemovedInBatch();

        if (batchRebuildPending)
        {
            // A load is still open, so its end will do the pass; the batch commits nothing now and
            // does not raise its commit count.
            if (clipLoadDepth > 0)
            {
                ++deferredCount;
                clipLoadRebuildPending = true;
                if (clipLoadWaveformResetPending || batchWaveformResetPending)
                    clipLoadWaveformResetPending = true;
            }
            else
            {
                ++batchCommitCount;
                // The render sequence was already built when the hold ended, so it is enough to
                // drop illegal connections, without forcing another re-sort.
                if (batchRebuildMetByHoldEnd)
                    removeIllegalConnectionsOnly();
                else
                    engine.playbackGraph.removeIllegalConnections(juce::AudioProcessorGraph::UpdateKind::async);
                rebuilt = true;
            }
            batchRebuildPending = false;
        }
        batchRebuildMetByHoldEnd = false;
        // Handled apart from the rebuild, but by the same rule: an open load inherits the reset,
        // otherwise it happens now. The outputSafety value in the log tells whether it happened
        // here.
        if (batchWaveformResetPending)
        {
            if (clipLoadDepth > 0)
            {
                clipLoadWaveformResetPending = true;
            }
            else
            {
                engine.resetMasterWaveformWindow();
                outputSafety = true;
            }
            batchWaveformResetPending = false;
        }
    }
    engineDebugLog((juce::String("GraphMutationBatch end done rebuilt=") + (rebuilt ? "true" : "false")
                    + " outputSafety=" + (outputSafety ? "true" : "false"))
                       .toRawUTF8());
}

void GraphMutationBatches::beginProjectClipLoad()
{
    int depth = 0;
    bool hold = false;
    {
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        // Only an outermost load on an initialised engine with a metronome takes the hold, and
        // only if none is in force. Nested loads run under the first one's hold.
        hold = clipLoadDepth == 0 && engine.initialised && engine.metronome != nullptr && ! callbackHeldForLoad;
        // Drops a request left over from before, so the end rebuilds the automation snapshot only
        // if it was asked for during this load.
        if (clipLoadDepth == 0)
            engine.automationModel.takePendingRebuild();
        depth = ++clipLoadDepth;
        // Raised under the lock, before the hold itself is taken after it, so requests are already
        // put off by then.
        if (hold)
            callbackHeldForLoad = true;
    }
    // No audio renders and the epoch stands still until the load ends.
    if (hold)
        engine.deviceRoutes.holdMetronomeRender();
    // The log keys keep the names the load's log readers look for.
    engineDebugLog(("ProjectClipLoad begin depth=" + juce::String(depth)
                    + " callbackDetachCount=" + juce::String(hold ? 1 : 0))
                       .toRawUTF8());
}

// Returns 0 on success and for a nested end, 1 when no load is open, 3 when memory runs out or the
// routed clip schedule cannot be rebuilt, and 4 for any other exception.
int GraphMutationBatches::endProjectClipLoadDetailed()
{
    engineDebugLog("ProjectClipLoad end start");
    bool rebuilt = false;
    bool outputSafety = false;
    bool routes = false;
    bool routesFailed = false;
    bool endHold = false;
    int result = 0;
    {
        std::unique_lock<std::recursive_mutex> lock(engine.engineMutex);
        if (clipLoadDepth <= 0)
            return 1;
        if (--clipLoadDepth > 0)
            return 0;
        // An exception skips the remaining steps of this block but not the settling and the
        // release of the hold below, so a failed load does not keep the audio off.
        try
        {
            if (engine.automationModel.takePendingRebuild())
                engine.automationModel.rebuildAutomationSnapshot();
            if (clipLoadRebuildPending)
            {
                if (batchDepth == 0)
                {
                    ++projectLoadCommitCount;
                    engine.playbackGraph.removeIllegalConnections(engine.graphUpdateKind());
                    // The pass over every connection just made does for the held requests too.
                    settled(HeldWork::legalityPass);
                    rebuilt = true;
                }
                else
                {
                    // Counts deferrals, not requests: three requests during a load inside a batch
                    // add three when made and one more at this hand-over. The batch end then
                    // commits them all in one pass.
                    ++deferredCount;
                    batchRebuildPending = true;
                    batchWaveformResetPending = batchWaveformResetPending || clipLoadWaveformResetPending;
                }
                clipLoadRebuildPending = false;
            }
            if (clipLoadWaveformResetPending)
            {
                if (batchDepth == 0)
                {
                    engine.resetMasterWaveformWindow();
                    outputSafety = true;
                }
                else
                {
                    batchWaveformResetPending = true;
                }
                clipLoadWaveformResetPending = false;
            }
            // Routes are rebuilt only if a publication was put off; a failure is kept apart from
            // the result code so that the closing log line is still written.
            if (engine.schedules.takePendingPublication())
            {
                routes = engine.schedules.rebuildRoutedClipSchedule();
                routesFailed = ! routes;
            }
        }
        catch (const std::bad_alloc&)
        {
            result = 3;
        }
        catch (...)
        {
            result = 4;
        }
        if (callbackHeldForLoad)
        {
            try
            {
                settleHeldWork();
            }
            catch (const std::bad_alloc&)
            {
                // The first failure's code is kept; a later one does not replace it.
                result = result != 0 ? result : 3;
            }
            catch (...)
            {
                result = result != 0 ? result : 4;
            }
        }
        // Lowered before the lock is released, so later requests are no longer put off. The old
        // value tells whether this end has a hold to give back.
        endHold = std::exchange(callbackHeldForLoad, false);
    }
    // An export may still hold the callback off; it is back once both end.
    const bool rendersAgain = endHold && engine.initialised && engine.deviceRoutes.releaseMetronomeRender();
    {
        // Taken again because the hold is released outside this function's lock.
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        // The hold's end prepared the graph: what an open batch would rebuild
        // at its end is built already. A load whose end left the callback held
        // built nothing, whatever an earlier one in the batch did.
        batchRebuildMetByHoldEnd = rendersAgain && batchDepth > 0;
    }
    // Checked only now, after the callback has been handed back.
    if (result != 0)
        return result;
    engineDebugLog((juce::String("ProjectClipLoad end done rebuilt=") + boolText(rebuilt) + " outputSafety="
                    + boolText(outputSafety) + " routes=" + boolText(routes) + " graphPublicationCount="
                    + juce::String(rebuilt ? 1 : 0) + " callbackAttachCount=" + juce::String(rendersAgain ? 1 : 0))
                       .toRawUTF8());
    return routesFailed ? 3 : 0;
}

} // namespace tramelo_engine

/*
 * Edits the effect chains of rows, groups and the master: insert, remove, reorder, bypass and
 * listing. A ChainSelection names one chain by pointers to its lists, and the shared steps work on
 * it under engineMutex. An edit changes the lists, then the lanes, then rebuilds the automation
 * snapshot, rewires the chain and asks for a graph rebuild. While a batch is open, rewiring is
 * only marked as pending and removed nodes stay in the graph until detachEffectsRemovedInBatch
 * runs. Processors are created before the lock is taken, and the clip-level calls at the end do
 * nothing but log or return empty results.
 */
#include "engine_plugin/effects/effect_chains.h"

#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/effects/effect_chain_edits.h"
#include "engine_plugin/effects/effect_processor_factory.h"
#include "engine_plugin/effects/node_bypass.h"
#include "engine_plugin/effects/plugin_host_guard.h"
#include "engine_plugin/hosting/guarded_plugin_load.h"
#include "engine_plugin/hosting/hosted_effect_processor.h"

#include <utility>

namespace tramelo_engine
{
namespace
{
void writeChainDebugLine(const juce::String& line)
{
    engineDebugLog(line.toRawUTF8());
}
} // namespace

// An index outside the rows gives an empty selection, which callers test before using the lists.
// The pointers lead into the engine's own rows and groups, so a selection is good only while
// engineMutex stays held.
EffectChains::ChainSelection EffectChains::selectRowChain(int rowIndex, bool forceIndividualRow)
{
    if (rowIndex < 0 || rowIndex >= static_cast<int>(engine.rows.size()))
        return {};
    // A group led by this row takes precedence. Its selection carries rowIndex -1, so code that
    // needs a row must check `group` first.
    if (! forceIndividualRow)
        if (auto* group = engine.findGroupLedByRow(rowIndex))
            return { &group->chainNodeIds, &group->chainNames, group, -1, false };
    auto& row = engine.rows[static_cast<size_t>(rowIndex)];
    return { &row.chainNodeIds, &row.chainNames, nullptr, rowIndex, false };
}

// Before the master list exists the selection is empty, so edits and queries end early.
// insertMasterEffect creates the list first for that reason.
EffectChains::ChainSelection EffectChains::selectMasterChain()
{
    if (masterNodes == nullptr)
        return {};
    return { masterNodes.get(), &masterIds, nullptr, -1, true };
}

// Hands out a pointer to the live list without locking, so the caller must hold engineMutex while
// using it.
juce::Array<EffectChains::NodeID>* EffectChains::chainNodeIdsForRow(int rowIndex, bool forceIndividualRow)
{
    return selectRowChain(rowIndex, forceIndividualRow).nodeIds;
}

juce::StringArray* EffectChains::chainEffectIdsForRow(int rowIndex, bool forceIndividualRow)
{
    return selectRowChain(rowIndex, forceIndividualRow).effectIds;
}

void EffectChains::pruneSelectedChain(const ChainSelection& chain)
{
    // The group case must come before the row case, since a group's selection has no usable
    // rowIndex.
    if (chain.group != nullptr)
        engine.pruneGroupEffectChain(*chain.group);
    else if (chain.master)
        engine.pruneMasterEffectChain();
    else if (chain)
        engine.pruneRowEffectChain(chain.rowIndex);
}

// Either rebuilds the chain's wiring now or, with a batch open, only marks it, so that several
// edits in one batch need not each rewire. Call it after the lists have changed, because the
// rebuild is given only an id or a row index and no list.
void EffectChains::requestChainRewire(const ChainSelection& chain)
{
    if (chain.group != nullptr)
    {
        // Groups are marked by id and not by pointer, so the mark does not depend on the group
        // staying at the same address.
        if (engine.batches.batchOpen())
            engine.batches.markGroupChainPending(chain.group->id);
        else
            engine.rebuildGroupChain(chain.group->id, engine.graphUpdateKind());
    }
    else if (chain.master)
    {
        if (engine.batches.batchOpen())
            engine.batches.markMasterChainPending();
        else
            engine.rebuildMasterChain(engine.graphUpdateKind());
    }
    else if (chain)
    {
        if (engine.batches.batchOpen())
            engine.batches.markRowChainPending(chain.rowIndex);
        else
            engine.rebuildRowChain(chain.rowIndex, engine.graphUpdateKind());
    }
}

// Group chains have no lanes of their own: a group's reorder leaves every row's lanes alone.
std::vector<EffectParameterLane>* EffectChains::lanesOfChain(const ChainSelection& chain)
{
    if (chain.master)
        return &masterLanes;
    // rowIndex is used without a range check: it was checked by selectRowChain, and the lock has
    // been held since.
    if (chain && chain.group == nullptr)
        return &engine.rows[static_cast<size_t>(chain.rowIndex)].effectLanes;
    return nullptr;
}

// The common way from a position to a node. A non-null result has a processor, which is why
// callers dereference getProcessor() directly. Null covers an empty selection, a bad index and an
// id the graph no longer knows.
juce::AudioProcessorGraph::Node* EffectChains::chainNodeAt(const ChainSelection& chain, int index)
{
    if (! chain || ! juce::isPositiveAndBelow(index, chain.nodeIds->size()))
        return nullptr;
    auto* node = engine.playbackGraph.getNodeForId(chain.nodeIds->getReference(index));
    return node != nullptr && node->getProcessor() != nullptr ? node : nullptr;
}

// Nodes that are gone are skipped, so the result can be shorter than the id list: three ids with
// the middle node missing give two names, and the second name belongs to position 2.
juce::StringArray EffectChains::processorNamesOf(const juce::Array<NodeID>& nodeIds)
{
    juce::StringArray names;
    for (const auto id : nodeIds)
        if (const auto* node = engine.playbackGraph.getNodeForId(id);
            node != nullptr && node->getProcessor() != nullptr)
            names.add(node->getProcessor()->getName());
    return names;
}

void EffectChains::reorderSelectedChain(const ChainSelection& chain, int from, int to)
{
    if (! chain)
        return;
    // Pruning first means that `from` and `to` count in the cleaned list; stale entries would
    // shift them.
    pruneSelectedChain(chain);
    const auto moved = moveEffectChainEntry(*chain.nodeIds, *chain.effectIds, from, to);
    if (! moved.has_value())
        return;
    // The lanes follow the position really reached, not the one asked for. With three effects,
    // moving 0 to 3 lands at 2; remapping to 3 would leave the lane pointing past the chain.
    const int target = *moved;
    if (auto* lanes = lanesOfChain(chain))
        remapEffectLanesAfterMove(*lanes, from, target);
    // Also for a group's chain: its leading row's lanes resolve into it.
    engine.automation().rebuildAutomationSnapshot();
    requestChainRewire(chain);
    engine.batches.requestGraphRebuild();
}

// With no master chain yet, this does nothing.
void EffectChains::reorderMasterEffects(int from, int to)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    reorderSelectedChain(selectMasterChain(), from, to);
}

void EffectChains::reorderTrackEffects(int rowIndex, int from, int to, bool forceIndividualRow)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    reorderSelectedChain(selectRowChain(rowIndex, forceIndividualRow), from, to);
}

void EffectChains::bypassMasterEffect(int index, bool bypass)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    const auto chain = selectMasterChain();
    // The prune can change positions, so the node is looked up only afterwards.
    pruneSelectedChain(chain);
    if (auto* node = chainNodeAt(chain, index))
        setNodeBypassed(*node, bypass);
    engine.wakeGraph();
}

// Acts on the group's chain when the row leads one and forceIndividualRow is false, so the bypass
// then concerns the whole group's effect.
void EffectChains::bypassRowEffect(int rowIndex, int index, bool bypass, bool forceIndividualRow)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    const auto chain = selectRowChain(rowIndex, forceIndividualRow);
    pruneSelectedChain(chain);
    if (auto* node = chainNodeAt(chain, index))
        setNodeBypassed(*node, bypass);
    engine.wakeGraph();
}

// False means either that the effect is active or that there is none at this position. Unlike the
// bypass setters, the query does not prune.
bool EffectChains::getMasterEffectBypassState(int index)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    const auto* node = chainNodeAt(selectMasterChain(), index);
    return node != nullptr && nodeIsBypassed(*node);
}

bool EffectChains::getRowEffectBypassState(int rowIndex, int index, bool forceIndividualRow)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    const auto* node = chainNodeAt(selectRowChain(rowIndex, forceIndividualRow), index);
    return node != nullptr && nodeIsBypassed(*node);
}

// Gives the processors' own names, whereas getMasterEffectIds reports the identifiers used at
// insertion when it has them.
juce::StringArray EffectChains::getMasterEffects()
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    const auto chain = selectMasterChain();
    return chain ? processorNamesOf(*chain.nodeIds) : juce::StringArray();
}

juce::StringArray EffectChains::getTrackEffectsForRow(int rowIndex, bool forceIndividualRow)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    const auto chain = selectRowChain(rowIndex, forceIndividualRow);
    return chain ? processorNamesOf(*chain.nodeIds) : juce::StringArray();
}

namespace
{
juce::StringArray decimalNodeIds(const juce::Array<juce::AudioProcessorGraph::NodeID>* nodeIds)
{
    juce::StringArray texts;
    // The uid is unsigned and is widened to 64 bits, so large ids stay positive: 4000000000 prints
    // as such, where a 32-bit int would show -294967296.
    if (nodeIds != nullptr)
        for (const auto id : *nodeIds)
            texts.add(juce::String(static_cast<juce::int64>(id.uid)));
    return texts;
}
} // namespace

// Lists the ids as stored, without asking the graph, so an entry whose node is gone still appears
// until the next prune.
juce::StringArray EffectChains::getMasterEffectInstanceIds()
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    return decimalNodeIds(selectMasterChain().nodeIds);
}

juce::StringArray EffectChains::getTrackEffectInstanceIdsForRow(int rowIndex, bool forceIndividualRow)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    return decimalNodeIds(selectRowChain(rowIndex, forceIndividualRow).nodeIds);
}

// Built-ins come from the factory; anything else must be a scanned plug-in,
// loaded under the crash guard. Runs before engineMutex is taken.
std::unique_ptr<juce::AudioProcessor> EffectChains::prepareEffectProcessor(const juce::String& id, bool forMaster,
                                                                         int rowIndex)
{
    const juce::String operation = forMaster ? "insertMasterEffect" : "insertTrackEffect";
    const juce::String loadContext = forMaster ? "Master effect plugin instance load" : "Row effect plugin instance load";
    const auto rowText = juce::String(rowIndex);
    // 44100 is the fallback rate. The block size stays at 512 unless a device is open and reports
    // at least one sample.
    const double rate = engine.devices().currentSampleRateOr(44100.0);
    int blockSize = 512;
    if (auto* device = engine.deviceManager.getCurrentAudioDevice(); device != nullptr
                                                             && device->getCurrentBufferSizeSamples() >= 1)
        blockSize = device->getCurrentBufferSizeSamples();

    // Built-in names are tested first, so they never reach the quarantine check or the list of
    // scanned plug-ins.
    if (isBuiltInEffectName(id))
    {
        if (! forMaster)
            writeChainDebugLine("insertTrackEffect prebuild built-in start row=" + rowText + " path=" + id);
        juce::String error;
        // The shapers read each sample's song time from the live render pass.
        TransportSource liveTransport;
        liveTransport.pass = &engine.getRenderClock();
        auto processor = createEffectProcessor(engine.pluginFormatManager, engine.pluginHost().knownPlugins(), id, rate,
                                               blockSize, loadContext, &engine.rest, liveTransport, error);
        if (processor == nullptr)
        {
            writeChainDebugLine(forMaster ? "insertMasterEffect built-in prebuild failed path=" + id + " error=" + error
                                          : "insertTrackEffect built-in prebuild failed row=" + rowText + " path="
                                                + id + " error=" + error);
            return nullptr;
        }
        if (! forMaster)
            writeChainDebugLine("insertTrackEffect prebuild built-in done row=" + rowText + " path=" + id);
        return processor;
    }

    // Checked before the description lookup and the load, so a quarantined plug-in is not
    // instantiated at all.
    if (isPluginQuarantined(id))
    {
        writeChainDebugLine(operation + " skipped quarantined plugin '" + id + "'");
        return nullptr;
    }
    juce::PluginDescription description;
    // `description` is filled only for an id found among the known types; without it there is
    // nothing to load.
    if (! findPluginDescription(engine.pluginHost().knownPlugins().getTypes(), id, description))
    {
        writeChainDebugLine(operation + " failed for '" + id + "': No scanned plug-in is known as '" + id + "'");
        return nullptr;
    }
    juce::String error;
    auto instance = loadGuardedPluginInstance(engine.pluginFormatManager, description, id, loadContext, rate,
                                              blockSize, error);
    if (instance == nullptr)
    {
        writeChainDebugLine(operation + " failed for '" + id + "': " + error);
        return nullptr;
    }
    // The wrapper takes ownership of the loaded instance and keeps its identifier with it.
    return std::make_unique<HostedEffectProcessor>(std::move(instance), id, &engine.rest);
}

bool EffectChains::insertTrackEffect(int rowIndex, const juce::String& identifier, bool forceIndividualRow)
{
    const auto id = identifier.trim();
    if (id.isEmpty())
    {
        writeChainDebugLine("insertTrackEffect: empty plugin identifier");
        return false;
    }
    // The processor is built first because loading a plug-in can take long, and engineMutex would
    // block other engine calls meanwhile. On the early returns below, the unique_ptr destroys it.
    auto processor = prepareEffectProcessor(id, false, rowIndex);
    if (processor == nullptr)
        return false;
    const bool builtIn = isBuiltInEffectName(id);
    const auto where = " row=" + juce::String(rowIndex) + " path=" + id;

    writeChainDebugLine("insertTrackEffect start" + where);
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    writeChainDebugLine("insertTrackEffect locked" + where);
    // The row is checked only now, under the lock, because rows may have changed while the
    // processor was being built.
    if (rowIndex < 0 || rowIndex >= static_cast<int>(engine.rows.size()))
        return false;
    // The row's bus is ensured before the chain is selected and rewired, even when the effect will
    // go into a group's chain.
    engine.ensureRowBus(rowIndex, engine.graphUpdateKind());
    writeChainDebugLine("insertTrackEffect ensured row bus" + where);

    const auto chain = selectRowChain(rowIndex, forceIndividualRow);
    // A row's chain is pruned before the append. For a group the step is a different one: once the
    // engine and bus graph are initialised, its bus is built if the input, gain, pan or meter node
    // is missing.
    if (chain.group == nullptr)
        pruneSelectedChain(chain);
    else if (engine.initialised && engine.busGraphInitialised
             && (chain.group->inputNode == nullptr || chain.group->gainNode == nullptr
                 || chain.group->panNode == nullptr || chain.group->meterNode == nullptr))
        engine.buildGroupBus(*chain.group, engine.graphUpdateKind());
    writeChainDebugLine("insertTrackEffect prepared chain" + where);

    if (builtIn)
        writeChainDebugLine("insertTrackEffect built-in processor created" + where);
    // Ownership of the processor passes to the graph. The lists are still untouched at this point,
    // so a failed add leaves no entry behind.
    auto node = engine.playbackGraph.addNode(std::move(processor), {}, engine.graphUpdateKind());
    if (builtIn)
        writeChainDebugLine("insertTrackEffect graph.addNode returned" + where);
    if (node == nullptr)
    {
        writeChainDebugLine(builtIn ? juce::String("insertTrackEffect: graph.addNode failed for built-in")
                                    : "insertTrackEffect: graph.addNode failed for '" + id + "'");
        return false;
    }
    // Node id and identifier are appended together, and the new effect becomes the last in
    // processing order.
    chain.nodeIds->add(node->nodeID);
    chain.effectIds->add(id);
    // A lane set before its effect existed starts driving it now.
    engine.automation().rebuildAutomationSnapshot();
    requestChainRewire(chain);
    if (builtIn)
        writeChainDebugLine("insertTrackEffect rewire done" + where);
    engine.batches.requestGraphRebuild();
    if (builtIn)
        writeChainDebugLine("insertTrackEffect graph rebuild done" + where);
    return true;
}

// Follows the same steps as insertTrackEffect but needs no row or bus check. The result is false
// for a blank identifier, a processor that could not be made or a node the graph refused.
bool EffectChains::insertMasterEffect(const juce::String& identifier)
{
    const auto id = identifier.trim();
    if (id.isEmpty())
    {
        writeChainDebugLine("insertMasterEffect: empty plugin identifier");
        return false;
    }
    auto processor = prepareEffectProcessor(id, true, -1);
    if (processor == nullptr)
        return false;

    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    // Must come before the selection further down, which would be empty without a list, and then
    // nothing would be rewired.
    ensureMasterNodeIds();
    engine.pruneMasterEffectChain();
    auto node = engine.playbackGraph.addNode(std::move(processor), {}, engine.graphUpdateKind());
    if (node == nullptr)
    {
        writeChainDebugLine("insertMasterEffect: graph.addNode failed for '" + id + "'");
        return false;
    }
    masterNodes->add(node->nodeID);
    masterIds.add(id);
    engine.automation().rebuildAutomationSnapshot();
    // Selected after ensureMasterNodeIds and the append, so the selection points at the list that
    // already holds the new effect.
    requestChainRewire(selectMasterChain());
    engine.batches.requestGraphRebuild();
    return true;
}

// Takes one effect out of its chain and later out of the graph. The lists and lanes change first,
// so that the snapshot and the rewiring already work without it. An empty selection or an index
// out of range after pruning changes no lane and requests no rebuild.
void EffectChains::removeFromSelectedChain(const ChainSelection& chain, int index)
{
    if (! chain)
        return;
    pruneSelectedChain(chain);
    const auto removed = removeEffectChainEntry(*chain.nodeIds, *chain.effectIds, index);
    if (! removed.has_value())
        return;
    // Null for a group's chain, whose removal therefore shifts no lanes.
    if (auto* lanes = lanesOfChain(chain))
        remapEffectLanesAfterRemoval(*lanes, index);
    engine.automation().rebuildAutomationSnapshot();
    requestChainRewire(chain);
    // The editor window is closed while the node is still in the graph, since the window depends
    // on that node's processor.
    engine.pluginHost().closeEditorWindowForNode(static_cast<int>(removed->uid));
    // With a batch open the rewire above was only marked, so the old connections still run through
    // this node. Detaching it now would leave a gap in the chain until the batch is applied.
    if (engine.batches.batchOpen())
        removedInBatch.push_back(*removed);
    else
        detachRemovedEffectNode(*removed);
    engine.batches.requestGraphRebuild();
}

// Call this after the batch's pending chains have been rewired. std::exchange empties the member
// before the loop starts, so a second call finds nothing to detach twice.
void EffectChains::detachEffectsRemovedInBatch()
{
    // Their chains no longer name them: now they can leave the graph.
    for (const auto removed : std::exchange(removedInBatch, {}))
        detachRemovedEffectNode(removed);
}

// Creates the list on first use and returns the same one afterwards. The reference is valid until
// forgetMasterChain resets it.
juce::Array<EffectChains::NodeID>& EffectChains::ensureMasterNodeIds()
{
    if (masterNodes == nullptr)
        masterNodes = std::make_unique<juce::Array<NodeID>>();
    return *masterNodes;
}

// Drops only the two lists: graph nodes and masterLanes are left as they are. Afterwards
// selectMasterChain is empty again until ensureMasterNodeIds runs.
void EffectChains::forgetMasterChain()
{
    masterNodes.reset();
    masterIds.clear();
}

void EffectChains::detachRemovedEffectNode(NodeID removed)
{
    // getConnections returns a copy, so connections can be removed from the graph while the loop
    // walks over it.
    for (const auto& connection : engine.playbackGraph.getConnections())
        if (connection.source.nodeID == removed || connection.destination.nodeID == removed)
            engine.playbackGraph.removeConnection(connection, engine.graphUpdateKind());
    // The graph keeps the node until its render sequence lets go of it, and
    // releases that on the message thread, never in the audio callback.
    if (engine.hasNode(removed))
        engine.playbackGraph.removeNode(removed, engine.graphUpdateKind());
}

// Positions in the row's lanes above `index` move down by one with this call, so a caller removing
// several effects should go from the highest index to the lowest.
void EffectChains::removeTrackEffect(int rowIndex, int index, bool forceIndividualRow)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    removeFromSelectedChain(selectRowChain(rowIndex, forceIndividualRow), index);
}

void EffectChains::removeMasterEffect(int index)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    removeFromSelectedChain(selectMasterChain(), index);
}

// Clip-level insertion is turned off. The callback still gets its answer, false, before this call
// returns; the test is needed because calling an empty std::function throws.
void EffectChains::insertEffect(int, const juce::String&, const std::function<void(bool)>& completion)
{
    writeChainDebugLine("Clip-level FX disabled (insertPluginEffect ignored)");
    if (completion)
        completion(false);
}

// Accepts the call and changes nothing, so callers get no sign of it except in the log.
void EffectChains::removeEffect(int, int)
{
    writeChainDebugLine("Clip-level FX disabled (removePluginEffect ignored)");
}

void EffectChains::reorderEffects(int, int, int)
{
    writeChainDebugLine("Clip-level FX disabled (reorderPluginEffects ignored)");
}

void EffectChains::bypassPlugin(int, int, bool)
{
    writeChainDebugLine("Clip-level FX disabled (bypassPlugin ignored)");
}

// The value is dropped. Parameters reach effects through setMasterEffect and setTrackEffect
// instead.
void EffectChains::setEffect(int, int, const juce::String&, const juce::var&)
{
    writeChainDebugLine("Clip-level FX disabled (setEffectParameter ignored)");
}

// Not the row listing: getTrackEffectsForRow returns a row's effects, while this one is always
// empty.
juce::StringArray EffectChains::getTrackEffects(int)
{
    writeChainDebugLine("Clip-level FX disabled (getTrackEffects empty)");
    return {};
}

// Stays silent where its neighbours log, and returns a value-initialised meter, the same reply the
// row and master readouts give for a missing compressor.
CompressorMeter EffectChains::getClipCompressorMeter(int, int) noexcept
{
    return {};
}

// Empty for any arguments; the row and master variants describe real effects.
std::vector<juce::NamedValueSet> EffectChains::getPluginParameters(int, int)
{
    writeChainDebugLine("Clip-level FX disabled (getPluginParameterInfo empty)");
    return {};
}

} // namespace tramelo_engine

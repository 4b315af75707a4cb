/*
 * Edits and reports the effect chains of rows, groups and the master. An edit resolves its target
 * to a ChainSelection, which points straight at the live id lists, and shared helpers then prune,
 * change the lists, remap automation lanes, and ask for rewiring and a graph rebuild. Entry i of
 * the node ids and entry i of the effect ids describe the same effect, so both lists must change
 * together. Selections are used under engineMutex, while new processors are built before it is
 * taken. Inside a graph batch, rewiring and node removal are queued until later.
 */
#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/effects/effect_chain_edits.h"
#include "engine_plugin/effects/effect_processor_factory.h"
#include "engine_plugin/effects/node_bypass.h"
#include "engine_plugin/effects/plugin_host_guard.h"
#include "engine_plugin/hosting/guarded_plugin_load.h"
#include "engine_plugin/hosting/hosted_effect_processor.h"

namespace tramelo_engine
{
namespace
{
void writeChainDebugLine(const juce::String& line)
{
    engineDebugLog(line.toRawUTF8());
}
} // namespace

// A row that leads a group stands for the group's chain unless forceIndividualRow is set. The
// result points into rows or the group itself, so it must not outlive the lock or a change to
// those containers. A row out of range gives an empty selection, which the helpers take as nothing
// to do.
JuceEngine::ChainSelection JuceEngine::selectRowChain(int rowIndex, bool forceIndividualRow)
{
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()))
        return {};
    // A group's selection carries row index -1, so code that receives one must look at group
    // before it uses rowIndex.
    if (! forceIndividualRow)
        if (auto* group = findGroupLedByRow(rowIndex))
            return { &group->chainNodeIds, &group->chainNames, group, -1, false };
    auto& row = rows[static_cast<size_t>(rowIndex)];
    return { &row.chainNodeIds, &row.chainNames, nullptr, rowIndex, false };
}

JuceEngine::ChainSelection JuceEngine::selectMasterChain()
{
    // The master list is created on first need. Until then the selection is empty, so reorder,
    // bypass and removal find nothing to act on.
    if (masterEffectChain == nullptr)
        return {};
    return { masterEffectChain.get(), &masterEffectNames, nullptr, -1, true };
}

// Hands out a pointer to the live list, or null for a row out of range; the caller must hold
// engineMutex for as long as it uses it.
juce::Array<JuceEngine::NodeID>* JuceEngine::chainNodeIdsForRow(int rowIndex, bool forceIndividualRow)
{
    return selectRowChain(rowIndex, forceIndividualRow).nodeIds;
}

juce::StringArray* JuceEngine::chainEffectIdsForRow(int rowIndex, bool forceIndividualRow)
{
    return selectRowChain(rowIndex, forceIndividualRow).effectIds;
}

// Pruning edits the lists in place, so the pointers in the selection stay good afterwards, though
// indexes into them may shift.
void JuceEngine::pruneSelectedChain(const ChainSelection& chain)
{
    if (chain.group != nullptr)
        pruneGroupEffectChain(*chain.group);
    else if (chain.master)
        pruneMasterEffectChain();
    else if (chain)
        pruneRowEffectChain(chain.rowIndex);
}

// Call this after the lists have been edited. Outside a batch the connections are redone at once
// from the new lists; inside one the chain is just marked, and the lists run ahead of the wiring
// until the batch is worked off.
void JuceEngine::requestChainRewire(const ChainSelection& chain)
{
    if (chain.group != nullptr)
    {
        // The group is passed on by id rather than by pointer, because it is looked up afresh when
        // the wiring is done and may have been removed by then.
        if (graphBatchDepth > 0)
            markGroupChainPending(chain.group->id);
        else
            rebuildGroupChain(chain.group->id, deferredUpdate);
    }
    else if (chain.master)
    {
        if (graphBatchDepth > 0)
            pendingMasterChain = true;
        else
            rebuildMasterChain(deferredUpdate);
    }
    else if (chain)
    {
        if (graphBatchDepth > 0)
            markRowChainPending(chain.rowIndex);
        else
            rebuildRowChain(chain.rowIndex, deferredUpdate);
    }
}

// Group chains have no lanes of their own: a group's reorder leaves every row's lanes alone.
std::vector<JuceEngine::EffectAutomationLane>* JuceEngine::lanesOfChain(const ChainSelection& chain)
{
    // The master must be tested before the row case: its selection is not empty and has no group,
    // and its row index of -1 would read outside rows.
    if (chain.master)
        return &masterEffectLanes;
    if (chain && chain.group == nullptr)
        return &rows[static_cast<size_t>(chain.rowIndex)].effectLanes;
    return nullptr;
}

// Null covers an empty selection, an index out of range, an id without a node and a node without a
// processor, so callers need one test. The index is taken against the list as it stands: the
// bypass setters prune first, the getters do not.
juce::AudioProcessorGraph::Node* JuceEngine::chainNodeAt(const ChainSelection& chain, int index)
{
    if (! chain || ! juce::isPositiveAndBelow(index, chain.nodeIds->size()))
        return nullptr;
    auto* node = playbackGraph.getNodeForId(chain.nodeIds->getReference(index));
    return node != nullptr && node->getProcessor() != nullptr ? node : nullptr;
}

// Ids without a live processor are skipped, so names can be fewer than ids. With ids 4, 5, 6 and
// node 5 gone, the second name belongs to 6, while decimalNodeIds still lists three entries.
juce::StringArray JuceEngine::processorNamesOf(const juce::Array<NodeID>& nodeIds)
{
    juce::StringArray names;
    for (const auto id : nodeIds)
        if (const auto* node = playbackGraph.getNodeForId(id); node != nullptr && node->getProcessor() != nullptr)
            names.add(node->getProcessor()->getName());
    return names;
}

void JuceEngine::reorderSelectedChain(const ChainSelection& chain, int from, int to)
{
    if (! chain)
        return;
    // Pruning has to precede the move, so that from and to count entries with live nodes.
    pruneSelectedChain(chain);
    const auto moved = moveEffectChainEntry(*chain.nodeIds, *chain.effectIds, from, to);
    if (! moved.has_value())
        return;
    // The lanes follow the position the move reports, which need not be the one asked for.
    const int target = *moved;
    // Lanes refer to effects by position. When the first of three effects moves to the end, a lane
    // on 0 must go to 2, and those on 1 and 2 to 0 and 1, or automation would drive the wrong
    // effect.
    if (auto* lanes = lanesOfChain(chain))
        remapEffectLanesAfterMove(*lanes, from, target);
    // Also for a group's chain: its leading row's lanes resolve into it.
    rebuildAutomationSnapshot();
    requestChainRewire(chain);
    requestGraphRebuild();
}

void JuceEngine::reorderMasterEffects(int from, int to)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    reorderSelectedChain(selectMasterChain(), from, to);
}

void JuceEngine::reorderTrackEffects(int rowIndex, int from, int to, bool forceIndividualRow)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    reorderSelectedChain(selectRowChain(rowIndex, forceIndividualRow), from, to);
}

// Bypass changes a flag on the node and leaves the lists and connections alone, so no rewire or
// rebuild is requested.
void JuceEngine::bypassMasterEffect(int index, bool bypass)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    const auto chain = selectMasterChain();
    pruneSelectedChain(chain);
    if (auto* node = chainNodeAt(chain, index))
        setNodeBypassed(*node, bypass);
    // Runs even when the index matched nothing. It measures the longest tail again and wakes a
    // resting graph, so that the new state can be heard.
    wakeGraph();
}

void JuceEngine::bypassRowEffect(int rowIndex, int index, bool bypass, bool forceIndividualRow)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    const auto chain = selectRowChain(rowIndex, forceIndividualRow);
    pruneSelectedChain(chain);
    if (auto* node = chainNodeAt(chain, index))
        setNodeBypassed(*node, bypass);
    wakeGraph();
}

// False means either that the effect is active or that there is no such effect; a caller who must
// tell them apart has to check the index first.
bool JuceEngine::getMasterEffectBypassState(int index)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    const auto* node = chainNodeAt(selectMasterChain(), index);
    return node != nullptr && nodeIsBypassed(*node);
}

bool JuceEngine::getRowEffectBypassState(int rowIndex, int index, bool forceIndividualRow)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    const auto* node = chainNodeAt(selectRowChain(rowIndex, forceIndividualRow), index);
    return node != nullptr && nodeIsBypassed(*node);
}

juce::StringArray JuceEngine::getMasterEffects()
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    const auto chain = selectMasterChain();
    return chain ? processorNamesOf(*chain.nodeIds) : juce::StringArray();
}

juce::StringArray JuceEngine::getTrackEffectsForRow(int rowIndex, bool forceIndividualRow)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    const auto chain = selectRowChain(rowIndex, forceIndividualRow);
    return chain ? processorNamesOf(*chain.nodeIds) : juce::StringArray();
}

namespace
{
juce::StringArray decimalNodeIds(const juce::Array<juce::AudioProcessorGraph::NodeID>* nodeIds)
{
    juce::StringArray texts;
    // A null list, as an empty selection gives, yields no texts. The unsigned uid is widened to 64
    // bits first, so 4294967295 prints as itself and not as -1.
    if (nodeIds != nullptr)
        for (const auto id : *nodeIds)
            texts.add(juce::String(static_cast<juce::int64>(id.uid)));
    return texts;
}
} // namespace

juce::StringArray JuceEngine::getMasterEffectInstanceIds()
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    return decimalNodeIds(selectMasterChain().nodeIds);
}

juce::StringArray JuceEngine::getTrackEffectInstanceIdsForRow(int rowIndex, bool forceIndividualRow)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    return decimalNodeIds(selectRowChain(rowIndex, forceIndividualRow).nodeIds);
}

// Built-ins come from the factory; anything else must be a scanned plug-in,
// loaded under the crash guard. Runs before engineMutex is taken.
std::unique_ptr<juce::AudioProcessor> JuceEngine::prepareEffectProcessor(const juce::String& id, bool forMaster,
                                                                         int rowIndex)
{
    const juce::String operation = forMaster ? "insertMasterEffect" : "insertTrackEffect";
    const juce::String loadContext = forMaster ? "Master effect plugin instance load" : "Row effect plugin instance load";
    // The row number serves log text here and is not checked. The master path passes -1.
    const auto rowText = juce::String(rowIndex);
    const double rate = currentSampleRateOr(44100.0);
    // 512 stands unless the device reports a usable size: a device at 256 gives 256, while one
    // that reports 0, or no device, leaves 512.
    int blockSize = 512;
    if (auto* device = deviceManager.getCurrentAudioDevice(); device != nullptr
                                                             && device->getCurrentBufferSizeSamples() >= 1)
        blockSize = device->getCurrentBufferSizeSamples();

    // Built-in names are settled first, so they pass neither the quarantine check nor the scanned
    // list.
    if (isBuiltInEffectName(id))
    {
        if (! forMaster)
            writeChainDebugLine("insertTrackEffect prebuild built-in start row=" + rowText + " path=" + id);
        juce::String error;
        auto processor = createEffectProcessor(pluginFormatManager, knownPluginList, id, rate, blockSize, loadContext,
                                               &rest, error);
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

    // This check must stay ahead of the load: a plug-in with a quarantine record is turned away
    // before an instance of it is created.
    if (quarantineRecordFile(id).existsAsFile())
    {
        writeChainDebugLine(operation + " skipped quarantined plugin '" + id + "'");
        return nullptr;
    }
    juce::PluginDescription description;
    if (! findPluginDescription(knownPluginList.getTypes(), id, description))
    {
        writeChainDebugLine(operation + " failed for '" + id + "': No scanned plug-in is known as '" + id + "'");
        return nullptr;
    }
    juce::String error;
    auto instance = loadGuardedPluginInstance(pluginFormatManager, description, id, loadContext, rate, blockSize, error);
    if (instance == nullptr)
    {
        writeChainDebugLine(operation + " failed for '" + id + "': " + error);
        return nullptr;
    }
    // The wrapper takes over the instance. It also receives the address of rest, as built-ins do
    // above, the same object that wakeGraph wakes.
    return std::make_unique<HostedEffectProcessor>(std::move(instance), id, &rest);
}

// Builds the processor unlocked, then adds its node, lists it and requests the wiring under one
// lock. True means the node is in the graph and in the chain; the connections may still be waiting
// for a batch to end. The id is stored trimmed.
bool JuceEngine::insertTrackEffect(int rowIndex, const juce::String& identifier, bool forceIndividualRow)
{
    const auto id = identifier.trim();
    if (id.isEmpty())
    {
        writeChainDebugLine("insertTrackEffect: empty plugin identifier");
        return false;
    }
    // Loading a plug-in can take long, so it happens before the lock; otherwise other users of
    // engineMutex would wait for it.
    auto processor = prepareEffectProcessor(id, false, rowIndex);
    if (processor == nullptr)
        return false;
    const bool builtIn = isBuiltInEffectName(id);
    const auto where = " row=" + juce::String(rowIndex) + " path=" + id;

    writeChainDebugLine("insertTrackEffect start" + where);
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    writeChainDebugLine("insertTrackEffect locked" + where);
    // The row is checked under the lock because rows may change during the load. On failure the
    // unused processor is destroyed on return, after the lock has been released.
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()))
        return false;
    // The row's bus must exist before the chain is wired: rebuildRowChain returns without
    // connecting anything if the input or post node is missing.
    ensureRowBus(rowIndex, deferredUpdate);
    writeChainDebugLine("insertTrackEffect ensured row bus" + where);

    const auto chain = selectRowChain(rowIndex, forceIndividualRow);
    // A group's chain is not pruned here, since rebuildGroupChain does that before it wires. What
    // a group needs is a full bus: with one of its four nodes missing, rebuildGroupChain would
    // give up and the new effect would stay unconnected.
    if (chain.group == nullptr)
        pruneSelectedChain(chain);
    else if (initialised && busGraphInitialised
             && (chain.group->inputNode == nullptr || chain.group->gainNode == nullptr
                 || chain.group->panNode == nullptr || chain.group->meterNode == nullptr))
        buildGroupBus(*chain.group, deferredUpdate);
    writeChainDebugLine("insertTrackEffect prepared chain" + where);

    if (builtIn)
        writeChainDebugLine("insertTrackEffect built-in processor created" + where);
    auto node = playbackGraph.addNode(std::move(processor), {}, deferredUpdate);
    if (builtIn)
        writeChainDebugLine("insertTrackEffect graph.addNode returned" + where);
    if (node == nullptr)
    {
        writeChainDebugLine(builtIn ? juce::String("insertTrackEffect: graph.addNode failed for built-in")
                                    : "insertTrackEffect: graph.addNode failed for '" + id + "'");
        return false;
    }
    // Both lists grow together, and not until the node is known to exist, so a failed addNode
    // leaves the chain as it was.
    chain.nodeIds->add(node->nodeID);
    chain.effectIds->add(id);
    // A lane set before its effect existed starts driving it now.
    rebuildAutomationSnapshot();
    requestChainRewire(chain);
    if (builtIn)
        writeChainDebugLine("insertTrackEffect rewire done" + where);
    requestGraphRebuild();
    if (builtIn)
        writeChainDebugLine("insertTrackEffect graph rebuild done" + where);
    return true;
}

bool JuceEngine::insertMasterEffect(const juce::String& identifier)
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

    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    // Must come before selectMasterChain below: with no list the selection would be empty and
    // requestChainRewire would do nothing.
    if (masterEffectChain == nullptr)
        masterEffectChain = std::make_unique<juce::Array<NodeID>>();
    pruneMasterEffectChain();
    auto node = playbackGraph.addNode(std::move(processor), {}, deferredUpdate);
    if (node == nullptr)
    {
        writeChainDebugLine("insertMasterEffect: graph.addNode failed for '" + id + "'");
        return false;
    }
    masterEffectChain->add(node->nodeID);
    masterEffectNames.add(id);
    rebuildAutomationSnapshot();
    requestChainRewire(selectMasterChain());
    requestGraphRebuild();
    return true;
}

// Takes the entry out of the lists first and deals with the node afterwards, using the id that the
// removal returned. If the index names no entry, the function ends with lanes, wiring and windows
// untouched.
void JuceEngine::removeFromSelectedChain(const ChainSelection& chain, int index)
{
    if (! chain)
        return;
    pruneSelectedChain(chain);
    const auto removed = removeEffectChainEntry(*chain.nodeIds, *chain.effectIds, index);
    if (! removed.has_value())
        return;
    // Later effects move up one place: when effect 1 of three goes, a lane on 2 must point at 1
    // from now on.
    if (auto* lanes = lanesOfChain(chain))
        remapEffectLanesAfterRemoval(*lanes, index);
    rebuildAutomationSnapshot();
    requestChainRewire(chain);
    // Posted to the message thread, so no editor code runs under the lock held here.
    closeEditorWindowForNode(static_cast<int>(removed->uid));
    // In a batch the rewire above is merely pending and the old connections still run through this
    // node. Removing it now would leave the chain broken until the batch ends.
    if (graphBatchDepth > 0)
        pendingRemovedEffectNodes.push_back(*removed);
    else
        detachRemovedEffectNode(*removed);
    requestGraphRebuild();
}

void JuceEngine::detachRemovedEffectNode(NodeID removed)
{
    // getConnections returns a copy, so connections can be removed while looping over it.
    for (const auto& connection : playbackGraph.getConnections())
        if (connection.source.nodeID == removed || connection.destination.nodeID == removed)
            playbackGraph.removeConnection(connection, deferredUpdate);
    // The graph keeps the node until its render sequence lets go of it, and
    // releases that on the message thread, never in the audio callback.
    if (hasNode(removed))
        playbackGraph.removeNode(removed, deferredUpdate);
}

void JuceEngine::removeTrackEffect(int rowIndex, int index, bool forceIndividualRow)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    removeFromSelectedChain(selectRowChain(rowIndex, forceIndividualRow), index);
}

void JuceEngine::removeMasterEffect(int index)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    removeFromSelectedChain(selectMasterChain(), index);
}

void JuceEngine::insertEffect(int, const juce::String&, const std::function<void(bool)>& completion)
{
    writeChainDebugLine("Clip-level FX disabled (insertPluginEffect ignored)");
    // The callback is answered at once, on the caller's thread, so a caller that waits for a
    // result is not left hanging.
    if (completion)
        completion(false);
}

void JuceEngine::removeEffect(int, int)
{
    writeChainDebugLine("Clip-level FX disabled (removePluginEffect ignored)");
}

void JuceEngine::reorderEffects(int, int, int)
{
    writeChainDebugLine("Clip-level FX disabled (reorderPluginEffects ignored)");
}

void JuceEngine::bypassPlugin(int, int, bool)
{
    writeChainDebugLine("Clip-level FX disabled (bypassPlugin ignored)");
}

void JuceEngine::setEffect(int, int, const juce::String&, const juce::var&)
{
    writeChainDebugLine("Clip-level FX disabled (setEffectParameter ignored)");
}

juce::StringArray JuceEngine::getTrackEffects(int)
{
    writeChainDebugLine("Clip-level FX disabled (getTrackEffects empty)");
    return {};
}

std::vector<juce::NamedValueSet> JuceEngine::getPluginParameters(int, int)
{
    writeChainDebugLine("Clip-level FX disabled (getPluginParameterInfo empty)");
    return {};
}

} // namespace tramelo_engine

/*
 * Reads and writes the parameters, saved states and identifiers of effects in the master, row and
 * group chains. Public calls lock engineMutex, pick a chain with selectMasterChain or
 * selectRowChain, and resolve a position to a graph node through chainNodeAt. Restoring a state is
 * the exception: it locks twice, so that the plug-in guard can be set up in between, and has to
 * prove that the position still means the same node. Identifiers come from the chain's own list,
 * from processor names or from an identity cached on the node.
 */
#include "engine_plugin/effects/effect_chains.h"

#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/effects/effect_parameter_access.h"
#include "engine_plugin/effects/plugin_host_guard.h"
#include "engine_plugin/hosting/hosted_effect_processor.h"

#include <optional>

namespace tramelo_engine
{
namespace
{
// Key under which nodeModelIdentity caches its result in the node's own property set, so the
// cached value goes away with the node.
constexpr const char* modelIdentityProperty = "tramelo.producerPluginIdentity.v1";
} // namespace

// The list is not pruned here, so `index` counts in the chain as it stands. A missing effect gives
// an empty vector, the same answer as an effect that describes no parameters.
std::vector<juce::NamedValueSet> EffectChains::getMasterPluginParameters(int index)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    auto* node = chainNodeAt(selectMasterChain(), index);
    return node != nullptr ? describeEffectParameters(*node->getProcessor()) : std::vector<juce::NamedValueSet> {};
}

// For a row that leads a group, the group's chain answers unless forceIndividualRow asks for the
// row's own.
std::vector<juce::NamedValueSet> EffectChains::getTrackPluginParameters(int rowIndex, int index,
                                                                        bool forceIndividualRow)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    auto* node = chainNodeAt(selectRowChain(rowIndex, forceIndividualRow), index);
    return node != nullptr ? describeEffectParameters(*node->getProcessor()) : std::vector<juce::NamedValueSet> {};
}

void EffectChains::setMasterEffect(int index, const juce::String& parameterId, const juce::var& value)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    // chainNodeAt returns only nodes that have a processor, so the dereference below needs no
    // second check.
    if (auto* node = chainNodeAt(selectMasterChain(), index))
        setEffectParameterValue(*node->getProcessor(), parameterId, value);
    // The graph is woken even when no effect was found at `index`.
    engine.wakeGraph();
}

void EffectChains::setTrackEffect(int rowIndex, int index, const juce::String& parameterId, const juce::var& value,
                                bool forceIndividualRow)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    if (auto* node = chainNodeAt(selectRowChain(rowIndex, forceIndividualRow), index))
        setEffectParameterValue(*node->getProcessor(), parameterId, value);
    engine.wakeGraph();
}

// Takes no lock itself: the caller must hold engineMutex. Pruning comes first, so `index` counts
// only effects that survive it. A missing effect and an effect with an empty state both read as an
// empty string, which restoreEffectState accepts as nothing to do.
juce::String EffectChains::readEffectState(const ChainSelection& chain, int index)
{
    pruneSelectedChain(chain);
    auto* node = chainNodeAt(chain, index);
    if (node == nullptr)
        return {};
    juce::MemoryBlock state;
    node->getProcessor()->getStateInformation(state);
    return state.isEmpty() ? juce::String() : encodeEffectStateText(state);
}

juce::String EffectChains::getMasterEffectState(int index)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    return readEffectState(selectMasterChain(), index);
}

juce::String EffectChains::getTrackEffectState(int rowIndex, int index, bool forceIndividualRow)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    return readEffectState(selectRowChain(rowIndex, forceIndividualRow), index);
}

// Two sections: the plug-in guard's file work runs without engineMutex, and
// the chain position is checked again by node id before restoring.
bool EffectChains::restoreEffectState(bool master, int rowIndex, bool forceIndividualRow, int index,
                                    const juce::String& text)
{
    const auto trimmed = text.trim();
    // Blank text succeeds without looking up the effect, so even a bad index returns true here.
    if (trimmed.isEmpty())
        return true;
    juce::MemoryBlock state;
    // Decoding needs nothing from the engine, so bad text is turned away before any lock is taken.
    if (! decodeEffectStateText(trimmed, state))
        return false;
    // Selected anew in each locked section, because a selection holds pointers into the engine's
    // rows and groups, which may change while the lock is free.
    const auto select = [&] { return master ? selectMasterChain() : selectRowChain(rowIndex, forceIndividualRow); };

    // These three are plain values and can be carried across the unlocked gap, where a node or
    // chain pointer could not.
    NodeID nodeId;
    bool hosted = false;
    juce::String effectId;
    {
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        const auto chain = select();
        pruneSelectedChain(chain);
        auto* node = chainNodeAt(chain, index);
        if (node == nullptr)
            return false;
        nodeId = node->nodeID;
        hosted = hostedPluginOf(node->getProcessor()) != nullptr;
        // The identifier list can be shorter than the node list; a position beyond it gives an
        // empty id and so no guard.
        effectId = index < chain.effectIds->size() ? (*chain.effectIds)[index].trim() : juce::String();
    }
    const bool guarded = hosted && effectId.isNotEmpty();
    if (guarded && engine.pluginHost().isPluginQuarantined(effectId))
        return false;
    bool restored = false;
    {
        // Declared before the lock, so it is destroyed after it: the guard both begins and ends
        // outside this section's hold on engineMutex.
        std::optional<ScopedPluginLoadGuard> guard;
        if (guarded)
            guard.emplace(effectId, master ? "Master effect plugin state restore" : "Row effect plugin state restore");
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        const auto chain = select();
        pruneSelectedChain(chain);
        auto* node = chainNodeAt(chain, index);
        // If a reorder during the gap put another effect at `index`, the ids differ, nothing is
        // written and the call returns false.
        if (node != nullptr && node->nodeID == nodeId)
        {
            node->getProcessor()->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            // The state set the automated parameters too; a lane holding its
            // value would leave them there, unlike an export, which applies
            // the lanes after the state.
            engine.automationModel.reapplyLanesOn(node->getProcessor());
            restored = true;
        }
    }
    if (restored)
        engine.wakeGraph();
    return restored;
}

// With `master` true the row arguments are never read, so -1 and false only fill the places.
bool EffectChains::setMasterEffectState(int index, const juce::String& stateText)
{
    return restoreEffectState(true, -1, false, index, stateText);
}

bool EffectChains::setTrackEffectState(int rowIndex, int index, const juce::String& stateText, bool forceIndividualRow)
{
    return restoreEffectState(false, rowIndex, forceIndividualRow, index, stateText);
}

// Works out the identity on the first request and reads it from the node's properties afterwards.
// An empty result is stored as well, so a node without a processor is not asked again. It writes
// to the node, so callers hold engineMutex.
juce::String EffectChains::nodeModelIdentity(juce::AudioProcessorGraph::Node* node)
{
    if (node == nullptr)
        return {};
    if (! node->properties.contains(modelIdentityProperty))
        node->properties.set(modelIdentityProperty,
                             node->getProcessor() != nullptr ? pluginDescriptorIdentity(*node->getProcessor())
                                                             : juce::String());
    return node->properties[modelIdentityProperty].toString();
}

juce::StringArray EffectChains::effectIdsOf(const ChainSelection& chain, bool modelIdentity)
{
    if (! chain)
        return {};
    if (modelIdentity)
    {
        juce::StringArray identities;
        // Adds one entry per node id, an empty one where the node is gone, so positions match the
        // chain. processorNamesOf skips such nodes instead.
        for (const auto id : *chain.nodeIds)
            identities.add(nodeModelIdentity(engine.playbackGraph.getNodeForId(id)));
        return identities;
    }
    // The master list answers as soon as it holds anything; a row or group list must match the
    // node count. A row with three nodes and two identifiers therefore reports processor names.
    const bool idsAnswer = chain.master ? ! chain.effectIds->isEmpty()
                                        : chain.effectIds->size() == chain.nodeIds->size();
    return idsAnswer ? *chain.effectIds : processorNamesOf(*chain.nodeIds);
}

juce::StringArray EffectChains::getMasterEffectIds(bool modelIdentity)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    return effectIdsOf(selectMasterChain(), modelIdentity);
}

juce::StringArray EffectChains::getTrackEffectIdsForRow(int rowIndex, bool modelIdentity, bool forceIndividualRow)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    return effectIdsOf(selectRowChain(rowIndex, forceIndividualRow), modelIdentity);
}

} // namespace tramelo_engine

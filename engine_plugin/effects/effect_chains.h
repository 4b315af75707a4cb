#pragma once

#include "engine_plugin/effects/effect_parameter_lane.h"
#include "engine_plugin/engine/effect_visual_sources.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace tramelo_engine
{

class JuceEngine;
struct EngineGroup;

// The insert chains of the rows, the track groups and the master bus: which
// effects each holds, in order, with their parameters, state, bypass and live
// readouts. A row's and a group's lists live in their bus records, the master
// bus's here; the engine wires the chains into its graph.
//
// Message thread. Every operation takes the engine mutex. An effect's plug-in
// loads before the engine mutex is taken, never under it; a hosted effect's
// state restore takes the plug-in guard, then the engine mutex (the engine's
// lock order). The audio thread reads none of this: it plays the graph's nodes.
class EffectChains
{
public:
    using NodeID = juce::AudioProcessorGraph::NodeID;

    explicit EffectChains(JuceEngine& owner) noexcept : engine(owner) {}
    EffectChains(const EffectChains&) = delete;
    EffectChains& operator=(const EffectChains&) = delete;

    // A row index addresses the chain of the track group it leads unless
    // forceIndividualRow; null for an invalid row.
    juce::Array<NodeID>* chainNodeIdsForRow(int rowIndex, bool forceIndividualRow);
    juce::StringArray* chainEffectIdsForRow(int rowIndex, bool forceIndividualRow);
    void reorderMasterEffects(int from, int to);
    void reorderTrackEffects(int rowIndex, int from, int to, bool forceIndividualRow);
    void bypassMasterEffect(int index, bool bypass);
    void bypassRowEffect(int rowIndex, int index, bool bypass, bool forceIndividualRow);
    bool getMasterEffectBypassState(int index);
    bool getRowEffectBypassState(int rowIndex, int index, bool forceIndividualRow);
    juce::StringArray getMasterEffects();
    juce::StringArray getTrackEffectsForRow(int rowIndex, bool forceIndividualRow);
    juce::StringArray getMasterEffectInstanceIds();
    juce::StringArray getTrackEffectInstanceIdsForRow(int rowIndex, bool forceIndividualRow);
    bool insertTrackEffect(int rowIndex, const juce::String& identifier, bool forceIndividualRow);
    bool insertMasterEffect(const juce::String& identifier);
    void removeTrackEffect(int rowIndex, int index, bool forceIndividualRow);
    void removeMasterEffect(int index);

    // Parameters, state and ids.
    std::vector<juce::NamedValueSet> getMasterPluginParameters(int index);
    std::vector<juce::NamedValueSet> getTrackPluginParameters(int rowIndex, int index, bool forceIndividualRow);
    void setMasterEffect(int index, const juce::String& parameterId, const juce::var& value);
    void setTrackEffect(int rowIndex, int index, const juce::String& parameterId, const juce::var& value,
                        bool forceIndividualRow);
    juce::String getMasterEffectState(int index);
    juce::String getTrackEffectState(int rowIndex, int index, bool forceIndividualRow);
    bool setMasterEffectState(int index, const juce::String& stateText);
    bool setTrackEffectState(int rowIndex, int index, const juce::String& stateText, bool forceIndividualRow);
    juce::StringArray getMasterEffectIds(bool modelIdentity);
    juce::StringArray getTrackEffectIdsForRow(int rowIndex, bool modelIdentity, bool forceIndividualRow);
    // The node's identity for the AI model, cached in its properties.
    juce::String nodeModelIdentity(juce::AudioProcessorGraph::Node* node);

    // Effects on single clips are switched off: each call writes one debug line.
    void insertEffect(int clipIndex, const juce::String& path, const std::function<void(bool)>& completion);
    void removeEffect(int clipIndex, int effectIndex);
    void reorderEffects(int clipIndex, int from, int to);
    void bypassPlugin(int clipIndex, int effectIndex, bool bypass);
    void setEffect(int clipIndex, int pluginIndex, const juce::String& parameterId, const juce::var& value);
    juce::StringArray getTrackEffects(int clipIndex);
    std::vector<juce::NamedValueSet> getPluginParameters(int clipIndex, int effectIndex);
    bool getPluginBypassState(int, int) const noexcept { return false; }
    // Clip compressors keep no meter: always zeros.
    static CompressorMeter getClipCompressorMeter(int clipIndex, int effectIndex) noexcept;

    // Readouts for the editor's live pictures. A row that leads a track group
    // addresses the group's chain. Counts are clamped first; no effect of the
    // asked kind gives the neutral reply.
    CompressorMeter getRowCompressorMeter(int rowIndex, int effectIndex);
    CompressorMeter getMasterCompressorMeter(int effectIndex);
    std::vector<float> getRowEqWaveform(int rowIndex, int effectIndex, int sampleCount);
    std::vector<float> getMasterEqWaveform(int effectIndex, int sampleCount);
    std::vector<float> getRowStereoScope(int rowIndex, int effectIndex, int pointCount);
    std::vector<float> getMasterStereoScope(int effectIndex, int pointCount);
    std::vector<float> getRowShaperPreview(int rowIndex, int effectIndex, int pointCount);
    std::vector<float> getMasterShaperPreview(int effectIndex, int pointCount);
    std::vector<float> getRowTransientShaperVisual(int rowIndex, int effectIndex, int pointCount);
    std::vector<float> getMasterTransientShaperVisual(int effectIndex, int pointCount);
    std::vector<float> getRowDynamicSoftenerFrame(int rowIndex, int effectIndex);
    std::vector<float> getMasterDynamicSoftenerFrame(int effectIndex);

    // The master bus's chain, for the engine's wiring, automation and export
    // (engine mutex held). Null until the master bus is first built.
    juce::Array<NodeID>* masterNodeIds() noexcept { return masterNodes.get(); }
    juce::Array<NodeID>& ensureMasterNodeIds();
    juce::StringArray& masterEffectIds() noexcept { return masterIds; }
    std::vector<EffectParameterLane>& getMasterEffectLanes() noexcept { return masterLanes; }
    void forgetMasterChain();
    // Effects taken out of a chain inside a graph batch stay wired, and so
    // audible, until the batch's end rewires their chains: the graph rebuilds
    // on the next message-loop turn, so removing them at once would render a gap.
    void detachEffectsRemovedInBatch();

private:
    struct ChainSelection
    {
        juce::Array<NodeID>* nodeIds = nullptr;
        juce::StringArray* effectIds = nullptr;
        EngineGroup* group = nullptr; // set for a group's chain
        int rowIndex = -1;            // set for a row's own chain
        bool master = false;
        explicit operator bool() const noexcept { return nodeIds != nullptr; }
    };
    ChainSelection selectRowChain(int rowIndex, bool forceIndividualRow);
    ChainSelection selectMasterChain();
    void pruneSelectedChain(const ChainSelection& chain);
    void requestChainRewire(const ChainSelection& chain);
    std::vector<EffectParameterLane>* lanesOfChain(const ChainSelection& chain);
    void reorderSelectedChain(const ChainSelection& chain, int from, int to);
    void removeFromSelectedChain(const ChainSelection& chain, int index);
    void detachRemovedEffectNode(NodeID removed);
    juce::AudioProcessorGraph::Node* chainNodeAt(const ChainSelection& chain, int index);
    juce::StringArray processorNamesOf(const juce::Array<NodeID>& nodeIds);
    juce::String readEffectState(const ChainSelection& chain, int index);
    bool restoreEffectState(bool master, int rowIndex, bool forceIndividualRow, int index, const juce::String& text);
    juce::StringArray effectIdsOf(const ChainSelection& chain, bool modelIdentity);
    std::unique_ptr<juce::AudioProcessor> prepareEffectProcessor(const juce::String& id, bool forMaster, int rowIndex);
    // The processor at a chain position, or null.
    juce::AudioProcessor* findRowChainEffect(int rowIndex, int effectIndex);
    juce::AudioProcessor* findMasterChainEffect(int effectIndex);
    juce::AudioProcessor* findChainEffect(const juce::Array<NodeID>& chain, int effectIndex);

    JuceEngine& engine;
    std::unique_ptr<juce::Array<NodeID>> masterNodes;
    juce::StringArray masterIds;
    std::vector<EffectParameterLane> masterLanes;
    std::vector<NodeID> removedInBatch;
};

} // namespace tramelo_engine

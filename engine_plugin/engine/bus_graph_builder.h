#pragma once

// The one builder of the engine's buses.
//
// The live playback graph and the private graph of every offline export are
// two instances built by this code: the same bus stages, the same wiring
// (row input, row chain, row post stage, group bus or master input, master
// chain, master gain and pan, output), the same routing of a row to its group
// and the same mix rules (gain, pan, mute and group solo). The live engine
// calls it piece by piece as the project changes, the export once over its
// snapshot of the project; only what feeds the rows (the live clip schedule
// or the export's clip nodes) and what the graph plays into differ.
//
// Message thread only: nodes are added and connected with the builder's
// update kind, and the caller has the graph re-sorted once afterwards.

#include "engine_plugin/engine/stereo_meter_state.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tramelo_engine
{

class MeterTapProcessor;
class RowPostProcessor;
class SimpleGainProcessor;
class StereoPanProcessor;
class TrackInputProcessor;

// The nodes of a group's or the master's bus: input, gain, pan and, for a
// group that is metered, a meter. Processors are owned by their nodes.
struct MixBusNodes
{
    juce::AudioProcessorGraph::Node::Ptr inputNode;
    juce::AudioProcessorGraph::Node::Ptr gainNode;
    juce::AudioProcessorGraph::Node::Ptr panNode;
    juce::AudioProcessorGraph::Node::Ptr meterNode;
    TrackInputProcessor* inputProcessor = nullptr;
    SimpleGainProcessor* gainProcessor = nullptr;
    StereoPanProcessor* panProcessor = nullptr;
    MeterTapProcessor* meterProcessor = nullptr;

    bool complete() const noexcept { return inputNode != nullptr && gainNode != nullptr && panNode != nullptr; }
};

// The nodes of a row's bus: its input and its post stage (volume automation,
// gain, pan and meter in one node).
struct RowBusNodes
{
    juce::AudioProcessorGraph::Node::Ptr inputNode;
    juce::AudioProcessorGraph::Node::Ptr postNode;
    TrackInputProcessor* inputProcessor = nullptr;
    RowPostProcessor* postProcessor = nullptr;

    bool complete() const noexcept { return inputNode != nullptr && postNode != nullptr; }
};

class BusGraphBuilder
{
public:
    using NodeID = juce::AudioProcessorGraph::NodeID;
    using UpdateKind = juce::AudioProcessorGraph::UpdateKind;

    BusGraphBuilder(juce::AudioProcessorGraph& graph, UpdateKind updateKind) noexcept
        : graph(graph), updateKind(updateKind)
    {
    }

    // Adds the stages a mix bus is missing; a meter only with a meter state.
    void addMixBus(MixBusNodes& bus, std::shared_ptr<StereoMeterState> meterState,
                   const std::atomic<bool>* metersEnabled);
    // Adds a row's input and post stage; the post stage meters into
    // meterState while metersEnabled is set (null: always).
    void addRowBus(RowBusNodes& bus, std::unique_ptr<TrackInputProcessor> input,
                   std::shared_ptr<StereoMeterState> meterState, const std::atomic<bool>* metersEnabled);

    // Each wiring first removes the connections among the bus's own nodes,
    // so it serves a fresh bus and a bus whose chain changed alike. Chain
    // nodes no longer in the graph are passed over.
    void wireMasterBus(const MixBusNodes& master, const juce::Array<NodeID>& chain, NodeID output);
    void wireGroupBus(const MixBusNodes& group, const juce::Array<NodeID>& chain, NodeID masterInput);
    void wireRowBus(const RowBusNodes& row, const juce::Array<NodeID>& chain);
    // Takes a row's output off every bus input and onto its target.
    void routeRowOutput(NodeID post, const juce::Array<NodeID>& busInputs, NodeID target);

    bool connectStereo(NodeID source, NodeID destination);
    void disconnectStereo(NodeID source, NodeID destination);
    // Removes every connection of channels 0 and 1 between two nodes of the set.
    void disconnectNodeSet(const juce::Array<NodeID>& nodeIds);
    // input -> each chain node still in the graph -> each tail node, in order.
    void wireChain(NodeID input, const juce::Array<NodeID>& chain, const juce::Array<NodeID>& tail);
    bool hasNode(NodeID id) const { return graph.getNodeForId(id) != nullptr; }

private:
    template <typename Processor>
    juce::AudioProcessorGraph::Node::Ptr add(std::unique_ptr<Processor> processor, Processor*& plain);

    juce::AudioProcessorGraph& graph;
    UpdateKind updateKind;
};

// Gain on the UI scale (0..3), pan 0..1; a silenced bus outputs nothing.
void applyBusMix(SimpleGainProcessor* gainStage, StereoPanProcessor* panStage, float gainUi, float panUi,
                 bool silenced);

// While any group is soloed a group bus plays exactly when its group is
// soloed; otherwise it follows its mute. Row mutes already carry the editor's
// row solo.
bool groupBusSilenced(bool muted, bool soloed, bool anyGroupSoloed) noexcept;

template <typename Group>
bool anyGroupSoloed(const std::vector<Group>& groups) noexcept
{
    for (const auto& group : groups)
        if (group.soloed)
            return true;
    return false;
}

// The group a row's bus plays into: the first that lists the row.
template <typename Group>
const Group* firstGroupListing(const std::vector<Group>& groups, std::int32_t rowId) noexcept
{
    for (const auto& group : groups)
        if (group.rowIds.contains(rowId))
            return &group;
    return nullptr;
}

// The group a row leads (the first whose first row it is): the row's effect
// lanes drive that group's chain.
template <typename Group>
const Group* groupLedBy(const std::vector<Group>& groups, std::int32_t rowId) noexcept
{
    for (const auto& group : groups)
        if (! group.rowIds.isEmpty() && group.rowIds.getFirst() == rowId)
            return &group;
    return nullptr;
}

} // namespace tramelo_engine

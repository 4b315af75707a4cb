#pragma once

// The one builder of the engine's buses.
//
// The live playback graph and the private graph of every offline export are
// two instances built by this code: the same bus stages, the same wiring
// (row input, row chain, row post stage, group bus or master input, master
// chain, master gain and pan, output), the same routing of a row to its group
// and the same mix rules (gain, pan and mute). Both build every
// bus with buildBuses over one description of the project
// (JuceEngine::describeProject: rows, groups, master, chains,
// automation); the live engine then edits its graph piece by piece through
// the same operations as the project changes. What differs is behind
// BusGraphHooks: where chains come from (the live graph's own nodes, or
// effects made from the export's records), what feeds a row (the live clip
// schedule, or the export's clip nodes) and where meters read into.
//
// Message thread only: nodes are added and connected with the builder's
// update kind, and the caller has the graph re-sorted once afterwards.

#include "engine_plugin/engine/offline_export_model.h"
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

// What a graph adds around the shared build: where its effect chains come
// from, what feeds a row, where meters read into, and what it keeps of each
// bus built.
class BusGraphHooks
{
public:
    using NodeID = juce::AudioProcessorGraph::NodeID;
    enum class Bus
    {
        master,
        group,
        row
    };

    virtual ~BusGraphHooks() = default;
    // A bus's chain in order: nodes already in the graph (live) or made now
    // (an export). False with an error stops the build.
    virtual bool chain(Bus bus, std::size_t index, juce::Array<NodeID>& nodeIds, juce::String& error) = 0;
    virtual std::unique_ptr<TrackInputProcessor> rowInput(const OfflineExportRow& row) = 0;
    virtual std::shared_ptr<StereoMeterState> rowMeter(std::size_t index) = 0;
    // Null: the group bus has no meter.
    virtual std::shared_ptr<StereoMeterState> groupMeter(std::size_t index) = 0;
    virtual const std::atomic<bool>* metersEnabled() = 0;
    // The nodes a group bus keeps from before (its meter across a rebuild).
    virtual MixBusNodes keptGroupNodes(std::size_t) { return {}; }
    // Each bus as built, before its chain is wired.
    virtual void masterBuilt(const MixBusNodes&) {}
    virtual void groupBuilt(std::size_t, const MixBusNodes&) {}
    virtual void rowBuilt(std::size_t, const RowBusNodes&) {}
};

enum class BusBuildFailure
{
    none,
    masterNodes,
    groupNodes,
    rowNodes,
    chain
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

    // Builds every bus of a description into the graph, master, groups, then
    // rows, each with its mix; the graph plays into output. A group with a
    // blank id gets no bus, nor one without rows unless emptyGroupBuses.
    BusBuildFailure buildBuses(const OfflineExportModel& description, NodeID output, BusGraphHooks& hooks,
                               bool emptyGroupBuses, juce::String& error);
    // One row's bus, playing into target; the row's index in its description.
    BusBuildFailure buildRowBus(const OfflineExportRow& row, std::size_t index, NodeID target, BusGraphHooks& hooks,
                                juce::String& error);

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
    // Both channels into target and none into the other bus inputs.
    bool routedOnlyTo(NodeID post, const juce::Array<NodeID>& busInputs, NodeID target) const;
    template <typename Processor>
    juce::AudioProcessorGraph::Node::Ptr add(std::unique_ptr<Processor> processor, Processor*& plain);

    juce::AudioProcessorGraph& graph;
    UpdateKind updateKind;
};

// Gain on the UI scale (0..3), pan 0..1; a silenced bus outputs nothing.
void applyBusMix(SimpleGainProcessor* gainStage, StereoPanProcessor* panStage, float gainUi, float panUi,
                 bool silenced);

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

/*
 * Adds the processor nodes of the master, group and row buses to a JUCE graph and connects them in
 * stereo. buildBuses goes from the master to the groups to the rows, since a later bus needs the
 * input node of an earlier one as its destination. Within a bus the order is fixed too: add the
 * nodes, report them to the hooks, ask the hooks for the effect chain, then wire. The wire
 * functions cut the links inside a bus's own node set and lay them again through wireChain, so
 * they can be repeated on a bus that is already playing.
 */
#include "engine_plugin/engine/bus_graph_builder.h"

#include "embedding/common/checked_clamp.h"
#include "engine_plugin/engine/meter_tap_processor.h"
#include "engine_plugin/engine/row_post_processor.h"
#include "engine_plugin/engine/simple_gain_processor.h"
#include "engine_plugin/engine/stereo_pan_processor.h"
#include "engine_plugin/engine/track_input_processor.h"

namespace tramelo_engine
{

// The raw pointer is taken before ownership moves into the graph, as the unique_ptr is empty
// afterwards. When the graph refuses the processor, it is destroyed with the moved pointer, so
// plain is cleared rather than left dangling.
template <typename Processor>
juce::AudioProcessorGraph::Node::Ptr BusGraphBuilder::add(std::unique_ptr<Processor> processor, Processor*& plain)
{
    plain = processor.get();
    auto node = graph.addNode(std::move(processor), {}, updateKind);
    if (node == nullptr)
        plain = nullptr;
    return node;
}

void BusGraphBuilder::addMixBus(MixBusNodes& bus, std::shared_ptr<StereoMeterState> meterState,
                                const std::atomic<bool>* metersEnabled)
{
    // A stage that is already present is kept with its processor and settings. That lets a caller
    // pass in a bus holding only a meter and have input, gain and pan filled in around it.
    if (bus.inputNode == nullptr)
        bus.inputNode = add(std::make_unique<TrackInputProcessor>(), bus.inputProcessor);
    if (bus.gainNode == nullptr)
        bus.gainNode = add(std::make_unique<SimpleGainProcessor>(), bus.gainProcessor);
    if (bus.panNode == nullptr)
        bus.panNode = add(std::make_unique<StereoPanProcessor>(), bus.panProcessor);
    // The meter is optional: complete() doesn't look at it, so a bus without one still counts as
    // built, and wireGroupBus leaves it out of the path.
    if (bus.meterNode == nullptr && meterState != nullptr)
        bus.meterNode = add(std::make_unique<MeterTapProcessor>(std::move(meterState), metersEnabled),
                            bus.meterProcessor);
}

void BusGraphBuilder::addRowBus(RowBusNodes& bus, std::unique_ptr<TrackInputProcessor> input,
                                std::shared_ptr<StereoMeterState> meterState, const std::atomic<bool>* metersEnabled)
{
    bus.inputNode = add(std::move(input), bus.inputProcessor);
    bus.postNode = add(std::make_unique<RowPostProcessor>(std::move(meterState), metersEnabled), bus.postProcessor);
}

BusBuildFailure BusGraphBuilder::buildBuses(const OfflineExportModel& description, NodeID output,
                                            BusGraphHooks& hooks, bool emptyGroupBuses, juce::String& error)
{
    using Bus = BusGraphHooks::Bus;
    MixBusNodes master;
    addMixBus(master, nullptr, nullptr);
    if (! master.complete())
        return BusBuildFailure::masterNodes;
    hooks.masterBuilt(master);
    // This array is reused for the groups, which is why it is cleared before each group's chain is
    // requested.
    juce::Array<NodeID> chain;
    if (! hooks.chain(Bus::master, 0, chain, error))
        return BusBuildFailure::chain;
    wireMasterBus(master, chain, output);
    applyBusMix(master.gainProcessor, master.panProcessor, description.masterGain, description.masterPan,
                description.masterMuted);

    // Group index -> its bus input, for the rows' routing.
    std::vector<std::pair<const OfflineExportGroup*, NodeID>> groupInputs;
    for (std::size_t index = 0; index < description.groups.size(); ++index)
    {
        const auto& group = description.groups[index];
        // A skipped group never enters groupInputs, so a row listed only by a group with a blank
        // id plays straight into the master. The index still counts skipped groups, so the hooks
        // see positions in description.groups.
        if (group.groupId.trim().isEmpty() || (group.rowIds.isEmpty() && ! emptyGroupBuses))
            continue;
        auto nodes = hooks.keptGroupNodes(index);
        addMixBus(nodes, hooks.groupMeter(index), hooks.metersEnabled());
        if (! nodes.complete())
            return BusBuildFailure::groupNodes;
        hooks.groupBuilt(index, nodes);
        chain.clearQuick();
        if (! hooks.chain(Bus::group, index, chain, error))
            return BusBuildFailure::chain;
        wireGroupBus(nodes, chain, master.inputNode->nodeID);
        applyBusMix(nodes.gainProcessor, nodes.panProcessor, group.gain, group.pan,
                    group.muted);
        // The pointer refers into description.groups, which stays unchanged for the whole call.
        // Entries keep the description's order, which the first-match search below relies on.
        groupInputs.emplace_back(&group, nodes.inputNode->nodeID);
    }

    for (std::size_t index = 0; index < description.rows.size(); ++index)
    {
        // The master input is the default target, kept when no group with a bus lists the row.
        const auto& row = description.rows[index];
        // A row listed by two groups plays through the first.
        NodeID target = master.inputNode->nodeID;
        for (const auto& [group, input] : groupInputs)
            if (group->rowIds.contains(row.rowId))
            {
                target = input;
                break;
            }
        if (const auto failure = buildRowBus(row, index, target, hooks, error); failure != BusBuildFailure::none)
            return failure;
    }
    return BusBuildFailure::none;
}

BusBuildFailure BusGraphBuilder::buildRowBus(const OfflineExportRow& row, std::size_t index, NodeID target,
                                             BusGraphHooks& hooks, juce::String& error)
{
    RowBusNodes nodes;
    // If the hook returns no input processor, the graph adds no node for it and the build ends
    // with rowNodes.
    addRowBus(nodes, hooks.rowInput(row), hooks.rowMeter(index), hooks.metersEnabled());
    if (! nodes.complete())
        return BusBuildFailure::rowNodes;
    // A row's gain and pan stages live inside its one post processor, so their addresses are
    // passed where a mix bus passes separate nodes' processors.
    auto* post = nodes.postProcessor;
    applyBusMix(&post->getGainStage(), &post->getPanStage(), row.gain, row.pan, row.muted);
    hooks.rowBuilt(index, nodes);
    juce::Array<NodeID> chain;
    if (! hooks.chain(BusGraphHooks::Bus::row, index, chain, error))
        return BusBuildFailure::chain;
    wireRowBus(nodes, chain);
    // The post node is new here and has no outputs yet, so there are no bus inputs to take it off.
    routeRowOutput(nodes.postNode->nodeID, {}, target);
    return BusBuildFailure::none;
}

void BusGraphBuilder::wireMasterBus(const MixBusNodes& master, const juce::Array<NodeID>& chain, NodeID output)
{
    if (! master.complete())
        return;
    // The output belongs to the set so that an earlier link into it from the pan stage, or from a
    // chain node, is also cut before rewiring.
    juce::Array<NodeID> nodes { master.inputNode->nodeID, master.gainNode->nodeID, master.panNode->nodeID, output };
    for (const auto id : chain)
        nodes.addIfNotAlreadyThere(id);
    disconnectNodeSet(nodes);
    wireChain(master.inputNode->nodeID, chain, { master.gainNode->nodeID, master.panNode->nodeID, output });
}

void BusGraphBuilder::wireGroupBus(const MixBusNodes& group, const juce::Array<NodeID>& chain, NodeID masterInput)
{
    if (! group.complete())
        return;
    // The tail order puts the meter after gain and pan, so it reads the bus as mixed. With a meter
    // the path is input, chain, gain, pan, meter, master input.
    juce::Array<NodeID> tail { group.gainNode->nodeID, group.panNode->nodeID };
    if (group.meterNode != nullptr)
        tail.add(group.meterNode->nodeID);
    tail.add(masterInput);
    auto nodes = chain;
    nodes.add(group.inputNode->nodeID);
    nodes.addArray(tail);
    // Only links with both ends in the set are cut. Rows feeding this group's input and other
    // groups feeding the master input stay connected.
    disconnectNodeSet(nodes);
    wireChain(group.inputNode->nodeID, chain, tail);
}

void BusGraphBuilder::wireRowBus(const RowBusNodes& row, const juce::Array<NodeID>& chain)
{
    if (! row.complete())
        return;
    // The row's target is left out of the set, so a chain change keeps the link from the post
    // stage to its group or master.
    auto nodes = chain;
    nodes.add(row.inputNode->nodeID, row.postNode->nodeID);
    disconnectNodeSet(nodes);
    wireChain(row.inputNode->nodeID, chain, { row.postNode->nodeID });
}

void BusGraphBuilder::routeRowOutput(NodeID post, const juce::Array<NodeID>& busInputs, NodeID target)
{
    // Every row is rerouted whenever one row's bus is built: taking a row
    // that already plays into its target alone off and on again made a load
    // quadratic in graph edits. Leaving it gives the same connections.
    if (routedOnlyTo(post, busInputs, target))
        return;
    // The list may contain the target itself; its link is then cut here and restored by the
    // connect below.
    for (const auto input : busInputs)
        disconnectStereo(post, input);
    connectStereo(post, target);
}

// A post stage linked to the target on channel 0 alone gives false, so the caller reroutes it. The
// target may appear in busInputs and is not counted as a stray destination.
bool BusGraphBuilder::routedOnlyTo(NodeID post, const juce::Array<NodeID>& busInputs, NodeID target) const
{
    for (int channel = 0; channel < 2; ++channel)
    {
        if (! graph.isConnected({ { post, channel }, { target, channel } }))
            return false;
        for (const auto input : busInputs)
            if (input != target && graph.isConnected({ { post, channel }, { input, channel } }))
                return false;
    }
    return true;
}

bool BusGraphBuilder::connectStereo(NodeID source, NodeID destination)
{
    bool connected = true;
    for (int channel = 0; channel < 2; ++channel)
    {
        const juce::AudioProcessorGraph::Connection connection { { source, channel }, { destination, channel } };
        // A link that already exists counts as success. addConnection stands left of the && so
        // that channel 1 is still attempted after channel 0 has failed.
        if (! graph.isConnected(connection))
            connected = graph.addConnection(connection, updateKind) && connected;
    }
    return connected;
}

void BusGraphBuilder::disconnectStereo(NodeID source, NodeID destination)
{
    for (int channel = 0; channel < 2; ++channel)
        graph.removeConnection({ { source, channel }, { destination, channel } }, updateKind);
}

// Cross links such as channel 0 to channel 1 are removed as well, although connectStereo makes
// none. The cost is four probes per ordered pair: 5 nodes take 100. A repeated id does no harm,
// since each link is checked before removal.
void BusGraphBuilder::disconnectNodeSet(const juce::Array<NodeID>& nodeIds)
{
    // The stereo channels between the set's own nodes, probed pair by pair: a
    // bus rewire costs its own size, not a walk over every row's connections.
    for (const auto source : nodeIds)
        for (const auto destination : nodeIds)
            for (int from = 0; from < 2; ++from)
                for (int to = 0; to < 2; ++to)
                {
                    const juce::AudioProcessorGraph::Connection connection { { source, from }, { destination, to } };
                    if (graph.isConnected(connection))
                        graph.removeConnection(connection, updateKind);
                }
}

void BusGraphBuilder::wireChain(NodeID input, const juce::Array<NodeID>& chain, const juce::Array<NodeID>& tail)
{
    NodeID source = input;
    for (const auto id : chain)
    {
        // The source stays put when a node is gone, so its neighbours are joined: a chain of A, B,
        // C with B missing becomes input, A, C, tail.
        if (! hasNode(id))
            continue;
        connectStereo(source, id);
        source = id;
    }
    for (const auto id : tail)
    {
        connectStereo(source, id);
        source = id;
    }
}

// Either stage may be null and is then left out. Muting is set apart from the gain, so the gain
// value is passed on even for a silenced bus.
void applyBusMix(SimpleGainProcessor* gainStage, StereoPanProcessor* panStage, float gainUi, float panUi,
                 bool silenced)
{
    if (gainStage != nullptr)
    {
        gainStage->setGainUi(tramelo::finiteClamp(gainUi, 0.0f, 3.0f, 2.0f));
        gainStage->setMuted(silenced);
    }
    if (panStage != nullptr)
        panStage->setPanUi(tramelo::finiteClamp(panUi, 0.0f, 1.0f, 0.5f));
}

} // namespace tramelo_engine

/*
 * Turns the engine's stored nodes into wired buses, and keeps the graph's tail length, waveform
 * window and meter list up to date. The rebuild methods share one pattern: lock, check that the
 * bus is complete, prune dead ids, then pass the nodes and the chain to the bus builder.
 * engineMutex is recursive, so the chain edits can call them while already holding it. A bus that
 * is not yet complete is skipped without an error, so its nodes must be built before a rewire is
 * asked for.
 */
#include "engine_plugin/engine/juce_engine.h"

#include "embedding/common/checked_clamp.h"
#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/effects/effect_chain_edits.h"

#include <cmath>

namespace tramelo_engine
{

MixBusNodes JuceEngine::masterBusNodes() const
{
    // The meter fields keep their defaults, because no master meter node is handed to the builder.
    MixBusNodes bus;
    bus.inputNode = masterInputNode;
    bus.gainNode = masterGainNode;
    bus.panNode = masterPanNode;
    bus.inputProcessor = masterInputProcessor;
    bus.gainProcessor = masterGainProcessor;
    bus.panProcessor = masterPanProcessor;
    return bus;
}

MixBusNodes JuceEngine::groupBusNodes(const EngineGroup& group)
{
    // The values are matched by position, so this order must follow the member order of
    // MixBusNodes.
    return { group.inputNode,      group.gainNode,      group.panNode,      group.meterNode,
             group.inputProcessor, group.gainProcessor, group.panProcessor, group.meterProcessor };
}

// The reverse of groupBusNodes. buildGroupBus copies the nodes out, lets the builder fill them in
// and stores them back here; a field left out of either copy would be lost on the way.
void JuceEngine::adoptGroupBusNodes(EngineGroup& group, const MixBusNodes& bus)
{
    group.inputNode = bus.inputNode;
    group.gainNode = bus.gainNode;
    group.panNode = bus.panNode;
    group.meterNode = bus.meterNode;
    group.inputProcessor = bus.inputProcessor;
    group.gainProcessor = bus.gainProcessor;
    group.panProcessor = bus.panProcessor;
    group.meterProcessor = bus.meterProcessor;
}

RowBusNodes JuceEngine::rowBusNodes(const EngineRow& row)
{
    return { row.inputNode, row.postNode, row.inputProcessor, row.postProcessor };
}

void JuceEngine::disconnectNodeSet(const juce::Array<NodeID>& nodeIds, UpdateKind updateKind)
{
    busBuilder(updateKind).disconnectNodeSet(nodeIds);
}

// Ids and names are pruned in one call so that they stay paired. Rows and the master also drop
// repeated entries; groups keep theirs.
void JuceEngine::pruneChain(juce::Array<NodeID>& ids, juce::StringArray& names, bool dropRepeats)
{
    pruneEffectChainLists(ids, names, [this](NodeID id) { return hasNode(id); }, dropRepeats);
}

void JuceEngine::pruneRowEffectChain(int rowIndex)
{
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()))
        return;
    auto& row = rows[static_cast<size_t>(rowIndex)];
    pruneChain(row.chainNodeIds, row.chainNames, true);
}

void JuceEngine::pruneGroupEffectChain(EngineGroup& group)
{
    pruneChain(group.chainNodeIds, group.chainNames, false);
}

void JuceEngine::pruneMasterEffectChain()
{
    if (auto* chain = effects.masterNodeIds())
        pruneChain(*chain, effects.masterEffectIds(), true);
}

void JuceEngine::rebuildRowChain(int rowIndex, UpdateKind updateKind)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (! busGraphInitialised || rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()))
        return;
    // Must run before the wiring, or the builder would be given ids whose nodes are gone.
    pruneRowEffectChain(rowIndex);
    const auto& row = rows[static_cast<size_t>(rowIndex)];
    if (row.inputNode == nullptr || row.postNode == nullptr)
        return;
    busBuilder(updateKind).wireRowBus(rowBusNodes(row), row.chainNodeIds);
    resetMasterWaveformWindow();
}

void JuceEngine::rebuildGroupChain(const juce::String& groupId, UpdateKind updateKind)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    // The group may have been removed since the rewire was requested, so an unknown id is an
    // ordinary case. The master input is needed too, as the group's output leads there.
    auto* group = findGroupById(groupId);
    if (group == nullptr || group->inputNode == nullptr || group->gainNode == nullptr || group->panNode == nullptr
        || group->meterNode == nullptr || masterInputNode == nullptr)
        return;
    pruneGroupEffectChain(*group);
    busBuilder(updateKind).wireGroupBus(groupBusNodes(*group), group->chainNodeIds, masterInputNode->nodeID);
    resetMasterWaveformWindow();
}

void JuceEngine::rebuildMasterChain(UpdateKind updateKind)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (masterInputNode == nullptr || masterGainNode == nullptr || masterPanNode == nullptr || audioOutputNode == nullptr)
        return;
    pruneMasterEffectChain();
    // ensureMasterNodeIds supplies a list even before the first insert, so a master without
    // effects is still wired through to the output.
    busBuilder(updateKind).wireMasterBus(masterBusNodes(), effects.ensureMasterNodeIds(), audioOutputNode->nodeID);
    resetMasterWaveformWindow();
}

void JuceEngine::wakeGraph()
{
    // Nothing renders while a load holds the callback off: the scan over
    // every node is made once as the hold ends.
    if (! batches.deferWhileCallbackHeld(GraphMutationBatches::HeldWork::tailMeasure))
        measureLongestTail();
    // Waking is not put off with the measurement. When the tail is measured now, that comes first,
    // so the graph wakes with the new length.
    rest.wake();
}

// Finds the longest single tail, not the sum: 0.5, 2.0 and 1.5 seconds give 2.0.
void JuceEngine::measureLongestTail()
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    double tail = 0.0;
    const auto longer = [&tail](const juce::AudioProcessor* processor) {
        if (processor == nullptr)
            return;
        const double seconds = processor->getTailLengthSeconds();
        // A NaN tail counts as endless. std::max(tail, NaN) would return tail and so ignore it,
        // and the graph could be taken for silent too early. Once infinite, the result stays so.
        tail = std::isnan(seconds) ? std::numeric_limits<double>::infinity() : std::max(tail, seconds);
    };
    for (auto* node : playbackGraph.getNodes())
        longer(node->getProcessor());
    // Clip instruments and row voices render inside their rows' input nodes.
    for (auto& [index, slot] : clips.table().all())
        longer(slot.loadProcessor().get());
    for (const auto& row : rows)
        longer(row.liveInstrument.get());
    rest.setLongestTailSeconds(tail);
}

int JuceEngine::masterWaveformWindowFor(double sampleRate) noexcept
{
    // The window is a twentieth of a second: 48000 gives 2400 samples and 44100 gives 2205. A rate
    // that is not finite, or is 8000 or less, counts as 8000 and gives 400; 384000 would give
    // 19200 and is held at 9600.
    const double rate = std::isfinite(sampleRate) && sampleRate > 8000.0 ? sampleRate : 8000.0;
    const auto window = std::llround(rate * 0.05);
    return static_cast<int>(tramelo::finiteClamp(static_cast<double>(window), 64.0, 9600.0, 64.0));
}

int JuceEngine::resetMasterWaveformWindow()
{
    // Without a device rate the render rate decides the length.
    masterWaveformWindowLength = masterWaveformWindowFor(deviceRoutes.currentSampleRateOr(renderSampleRate));
    masterWaveformWindowMode = 2;
    return masterWaveformWindowLength;
}

// Returns one flat list, master first, then five values per row. With four master values plus the
// clip flag, row i starts at 5 * (i + 1), so three rows make 20 floats. Without a snapshot just
// the master's values come back.
std::vector<float> JuceEngine::getAllMeterValues()
{
    const auto snapshot = getMeterReadouts();
    const size_t entries = snapshot != nullptr ? snapshot->rows.size() : 0;
    std::vector<float> values;
    values.reserve(5 * (entries + 1));
    const auto master = meter.getMasterMeterValues();
    values.insert(values.end(), master.begin(), master.end());
    values.push_back(meter.getMasterClipLatched() ? 1.0f : 0.0f);
    for (size_t i = 0; i < entries; ++i)
    {
        const auto& state = snapshot->rows[i];
        // A row without a meter state still fills its five places, or the rows after it would be
        // read at the wrong offsets. The fifth place is the clip flag's, which stays 0 for rows.
        if (state == nullptr)
            values.insert(values.end(), { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f });
        else
            values.insert(values.end(), { state->peakLeft.load(), state->peakRight.load(), state->rmsLeft.load(),
                                          state->rmsRight.load(), 0.0f });
    }
    return values;
}

} // namespace tramelo_engine

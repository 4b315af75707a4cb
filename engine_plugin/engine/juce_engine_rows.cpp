#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/engine/editor_window_keys.h"

#include "embedding/common/checked_clamp.h"
#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/engine/row_post_processor.h"
#include "engine_plugin/engine/track_input_processor.h"

#include <algorithm>
#include <limits>
#include <new>

namespace tramelo_engine
{
namespace
{
// Row ids are 1..max-1: the automatic counter must never wrap into negatives.
constexpr std::int32_t rowIdCeiling = std::numeric_limits<std::int32_t>::max();
} // namespace

int JuceEngine::rowIndexForId(int rowId) const
{
    if (const auto found = rowIndexById.find(rowId); found != rowIndexById.end())
        if (found->second >= 0 && found->second < static_cast<int>(rows.size()) && rows[static_cast<size_t>(found->second)].rowId == rowId)
            return found->second;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].rowId == rowId)
            return static_cast<int>(i);
    return -1;
}

int JuceEngine::allocateRowId(int preferred)
{
    if (preferred == -1)
    {
        auto current = nextRowId.load();
        do
        {
            if (current < 1 || current >= rowIdCeiling)
                return -1;
        } while (! nextRowId.compare_exchange_weak(current, current + 1));
        return current;
    }
    if (preferred <= 0 || preferred >= rowIdCeiling)
        return -1;
    if (rowIndexForId(preferred) >= 0)
        return -1;
    auto current = nextRowId.load();
    while (current <= preferred && ! nextRowId.compare_exchange_weak(current, preferred + 1))
    {
    }
    return preferred;
}

void JuceEngine::ensureMeterStates()
{
    for (auto& row : rows)
        if (row.meterState == nullptr)
            row.meterState = std::make_shared<StereoMeterState>();
    for (auto& group : trackGroups)
        if (group.meterState == nullptr)
            group.meterState = std::make_shared<StereoMeterState>();
}

bool JuceEngine::prepareRowStorage()
{
    try
    {
        ensureMeterStates();
        if (rows.size() == rows.capacity())
        {
            const size_t capacity = rows.capacity();
            const size_t grown = capacity + std::max<size_t>(capacity / 2, 1);
            rows.reserve(std::max({ grown, size_t { 100 }, rows.size() + 1 }));
        }
        ensureMeterStates();
        rowIndexById.reserve(rows.size() + 1);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        try
        {
            ensureMeterStates();
        }
        catch (const std::bad_alloc&)
        {
        }
        return false;
    }
}

void JuceEngine::rebuildRowIndexMap(bool publish)
{
    rowIndexById.clear();
    try
    {
        for (size_t i = 0; i < rows.size(); ++i)
            rowIndexById.emplace(rows[i].rowId, static_cast<int>(i));
    }
    catch (const std::bad_alloc&)
    {
        rowIndexById.clear();
        if (publish)
            throw;
    }
    if (publish)
        publishMeterReadouts();
}

int JuceEngine::insertRowAt(int position, bool append, const juce::String& name, int iconId, int preferredRowId)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    const auto keptAutomation = automationSnapshot.load();
    const auto keptMeters = getMeterReadouts();

    EngineRow row;
    row.rowId = allocateRowId(preferredRowId);
    if (row.rowId == -1)
        return -1;
    row.name = name.isEmpty() ? juce::String("Row") : name;
    row.iconId = iconId;
    if (! prepareRowStorage())
        return -1;

    const auto rowId = row.rowId;
    try
    {
        const int count = static_cast<int>(rows.size());
        const int index = append ? count : tramelo::checkedClamp(position, 0, count);
        rows.insert(rows.begin() + index, std::move(row));
        rebuildRowIndexMap();
        rebuildAutomationSnapshot();
        if (initialised)
        {
            ensureRowBus(index, deferredUpdate);
            ensureMeterStates();
            requestGraphRebuild();
        }
    }
    catch (...)
    {
        if (const int index = rowIndexForId(rowId); index >= 0)
        {
            removeRowNodes(rows[static_cast<size_t>(index)], deferredUpdate);
            rows.erase(rows.begin() + index);
        }
        rebuildRowIndexMap(false);
        publishAutomationSnapshot(keptAutomation);
        {
            const juce::SpinLock::ScopedLockType readoutsLock(meterReadoutsLock);
            meterReadouts = keptMeters;
        }
        ensureMeterStates();
        if (initialised)
            requestGraphRebuild();
        return -1;
    }
    return rowId;
}

int JuceEngine::addRow(const juce::String& name, int iconId, int preferredRowId)
{
    return insertRowAt(0, true, name, iconId, preferredRowId);
}

int JuceEngine::insertRowAbove(int referenceRowId, const juce::String& name, int iconId, int preferredRowId)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    const int reference = rowIndexForId(referenceRowId);
    return insertRowAt(reference >= 0 ? reference : 0, false, name, iconId, preferredRowId);
}

int JuceEngine::insertRowBelow(int referenceRowId, const juce::String& name, int iconId, int preferredRowId)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    const int reference = rowIndexForId(referenceRowId);
    return insertRowAt(reference >= 0 ? reference + 1 : 0, false, name, iconId, preferredRowId);
}

void JuceEngine::removeRowBusNodes(EngineRow& row, UpdateKind updateKind)
{
    if (row.inputProcessor != nullptr)
        row.inputProcessor->detach();
    if (row.inputNode != nullptr)
        playbackGraph.removeNode(row.inputNode->nodeID, updateKind);
    if (row.postNode != nullptr)
        playbackGraph.removeNode(row.postNode->nodeID, updateKind);
    row.inputNode = nullptr;
    row.postNode = nullptr;
    row.inputProcessor = nullptr;
    row.postProcessor = nullptr;
    clearRowStagePointers(row);
}

void JuceEngine::clearRowStagePointers(EngineRow& row)
{
    row.volumeAutomationProcessor = nullptr;
    row.gainProcessor = nullptr;
    row.panProcessor = nullptr;
    row.meterProcessor = nullptr;
}

void JuceEngine::removeRowNodes(EngineRow& row, UpdateKind updateKind)
{
    for (const auto id : row.chainNodeIds)
        if (hasNode(id))
            playbackGraph.removeNode(id, updateKind);
    removeRowBusNodes(row, updateKind);
}

void JuceEngine::closeRowEditorWindows(const EngineRow& row)
{
    closeEditorWindowAsync(liveRowEditorKey(row.rowId));
    for (const auto id : row.chainNodeIds)
        closeEditorWindowForNode(static_cast<int>(id.uid));
}

bool JuceEngine::deleteRow(int rowId)
{
    std::vector<std::shared_ptr<juce::AudioProcessor>> detached;
    {
        const std::lock_guard<std::recursive_mutex> lock(engineMutex);
        if (rows.size() < 2)
            return false;
        const int index = rowIndexForId(rowId);
        if (index < 0)
            return false;

        if (const auto voice = liveRowVoice.load(); voice != nullptr && voice->rowId == rowId)
            clearLiveRowVoice();

        beginRoutedScheduleDeferral();
        for (const int clipIndex : clipSlots.clipsOfRow(rowId))
            if (auto processor = removeClipNodes(clipIndex, deferredUpdate))
                detached.push_back(std::move(processor));
        rowHostedInstrumentCache.erase(rowId);
        clipSlots.forgetRow(rowId);
        routedModel.markDirty(rowId);
        routedPublishPending = true;

        auto& row = rows[static_cast<size_t>(index)];
        closeRowEditorWindows(row);
        removeRowNodes(row, deferredUpdate);
        rows.erase(rows.begin() + index);

        // Groups keep the deleted id: the group has no lead until it is
        // reconfigured, and a row restored under the id (undo) rejoins it.
        rebuildRowIndexMap();
        rebuildAutomationSnapshot();
        if (initialised)
            ensureMeterStates();

        endRoutedScheduleDeferral();
        requestGraphRebuild();
    }

    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    for (auto& processor : detached)
        retireProcessor(std::move(processor));
    collectRetiredObjects();
    return true;
}

bool JuceEngine::moveRowOrder(int fromIndex, int toIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    const int count = static_cast<int>(rows.size());
    if (count < 2 || fromIndex < 0 || fromIndex >= count || toIndex < 0 || toIndex >= count)
        return false;
    if (fromIndex != toIndex)
    {
        const auto from = rows.begin() + fromIndex;
        const auto to = rows.begin() + toIndex;
        if (fromIndex < toIndex)
            std::rotate(from, from + 1, to + 1);
        else
            std::rotate(to, from, from + 1);
        rebuildRowIndexMap();
        rebuildAutomationSnapshot();
        if (initialised)
            ensureMeterStates();
    }
    return true;
}

juce::Array<juce::var> JuceEngine::getRows() const
{
    juce::Array<juce::var> list;
    for (const auto& row : rows)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty("rowId", row.rowId);
        entry->setProperty("name", row.name);
        entry->setProperty("iconId", row.iconId);
        list.add(juce::var(entry));
    }
    return list;
}

bool JuceEngine::renameRow(int rowId, const juce::String& name)
{
    const int index = rowIndexForId(rowId);
    if (index < 0)
        return false;
    rows[static_cast<size_t>(index)].name = name;
    return true;
}

bool JuceEngine::setRowIcon(int rowId, int iconId)
{
    const int index = rowIndexForId(rowId);
    if (index < 0)
        return false;
    rows[static_cast<size_t>(index)].iconId = iconId;
    return true;
}

void JuceEngine::ensureBusGraphInitialised(bool requestRebuild)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (busGraphInitialised)
        return;
    if (audioOutputNode == nullptr)
    {
        engineDebugLog("ensureBusGraphInitialised: outputNode is null");
        return;
    }
    renderSampleRate = currentSampleRateOr(renderSampleRate);

    if (masterEffectChain == nullptr)
        masterEffectChain = std::make_unique<juce::Array<NodeID>>();
    auto builder = busBuilder(deferredUpdate);
    auto master = masterBusNodes();
    builder.addMixBus(master, nullptr, nullptr);
    masterInputNode = master.inputNode;
    masterGainNode = master.gainNode;
    masterPanNode = master.panNode;
    masterInputProcessor = master.inputProcessor;
    masterGainProcessor = master.gainProcessor;
    masterPanProcessor = master.panProcessor;
    applyBusMix(masterGainProcessor, masterPanProcessor, masterGain, masterPan, masterMuted);
    builder.wireMasterBus(master, *masterEffectChain, audioOutputNode->nodeID);

    for (auto& group : trackGroups)
        buildGroupBus(group, deferredUpdate);
    for (auto& row : rows)
        buildRowBus(row, deferredUpdate);

    ensureMeterStates();
    publishMeterReadouts();
    busGraphInitialised = true;
    // The lanes' targets are the stages just built.
    rebuildAutomationSnapshot();
    if (requestRebuild)
        requestGraphRebuild(true);
    engineDebugLog("Bus graph initialised (dynamic rows + master)");
}

void JuceEngine::buildRowBus(EngineRow& row, UpdateKind updateKind)
{
    auto input = std::make_unique<TrackInputProcessor>();
    input->setSource(this, row.rowId);
    auto* device = deviceManager.getCurrentAudioDevice();
    const int reportedBlock = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
    input->prepareToPlay(currentSampleRateOr(renderSampleRate), reportedBlock >= 1 ? reportedBlock : 512);
    if (row.meterState == nullptr)
        row.meterState = std::make_shared<StereoMeterState>();
    auto builder = busBuilder(updateKind);
    RowBusNodes bus;
    builder.addRowBus(bus, std::move(input), row.meterState, &rowMetersEnabled);
    row.inputNode = bus.inputNode;
    row.inputProcessor = bus.inputProcessor;
    row.postNode = bus.postNode;
    row.postProcessor = bus.postProcessor;
    // A row built later takes its schedule from the current publication.
    if (row.inputProcessor != nullptr)
        if (const auto* map = routedRowSchedules.read())
            if (const auto found = map->find(row.rowId); found != map->end())
                row.inputProcessor->setSchedule(found->second.get());
    if (row.postNode == nullptr)
    {
        clearRowStagePointers(row);
        return;
    }
    row.volumeAutomationProcessor = &row.postProcessor->getVolumeStage();
    row.gainProcessor = &row.postProcessor->getGainStage();
    row.panProcessor = &row.postProcessor->getPanStage();
    row.meterProcessor = &row.postProcessor->getMeterStage();

    applyBusMix(row.gainProcessor, row.panProcessor, row.gain, row.pan, row.muted);
    row.volumeAutomationProcessor->setBlockStartSecondsSource(&renderBlockStartSeconds);
    row.volumeAutomationProcessor->setRenderClockSource(&renderClock);
    row.volumeAutomationProcessor->setRetireEpochSource(&retireEpoch);
    if (! row.volumeAutomation.empty())
    {
        sanitiseAutomationPoints(row.volumeAutomation, 1.0f);
        row.volumeAutomationProcessor->setPoints(row.volumeAutomation);
    }

    builder.wireRowBus(bus, row.chainNodeIds);
    reconnectRowOutputs(updateKind);
}

void JuceEngine::ensureRowBus(int rowIndex, UpdateKind updateKind)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()) || ! initialised)
        return;
    ensureBusGraphInitialised(true);
    if (! busGraphInitialised)
        return;
    auto& row = rows[static_cast<size_t>(rowIndex)];
    if (row.inputNode != nullptr && row.postNode != nullptr)
        return;
    buildRowBus(row, updateKind);
    if (! row.chainNodeIds.isEmpty())
        rebuildRowChain(rowIndex, updateKind);
    rebuildAutomationSnapshot();
}

JuceEngine::NodeID JuceEngine::rowBusTarget(const EngineRow& row) const
{
    if (const auto* group = firstGroupListing(trackGroups, row.rowId); group != nullptr && group->inputNode != nullptr)
        return group->inputNode->nodeID;
    return masterInputNode->nodeID;
}

void JuceEngine::reconnectRowOutputs(UpdateKind updateKind)
{
    if (masterInputNode == nullptr)
        return;
    juce::Array<NodeID> targets { masterInputNode->nodeID };
    for (const auto& group : trackGroups)
        if (group.inputNode != nullptr)
            targets.addIfNotAlreadyThere(group.inputNode->nodeID);

    auto builder = busBuilder(updateKind);
    for (const auto& row : rows)
        if (row.postNode != nullptr)
            builder.routeRowOutput(row.postNode->nodeID, targets, rowBusTarget(row));
}

void JuceEngine::verifyBusWiring()
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (! busGraphInitialised)
        ensureBusGraphInitialised(true);
    if (masterInputNode == nullptr || masterGainNode == nullptr || masterPanNode == nullptr || audioOutputNode == nullptr)
    {
        rebuildAllBuses();
        return;
    }
    pruneMasterEffectChain();

    NodeID firstAfterInput = masterGainNode->nodeID;
    if (masterEffectChain != nullptr && ! masterEffectChain->isEmpty())
    {
        firstAfterInput = masterEffectChain->getFirst();
        if (! hasNode(firstAfterInput))
        {
            rebuildAllBuses();
            return;
        }
    }

    const auto connected = [this](NodeID source, NodeID destination) {
        for (int channel = 0; channel < 2; ++channel)
            if (! playbackGraph.isConnected({ { source, channel }, { destination, channel } }))
                return false;
        return true;
    };

    bool intact = connected(masterInputNode->nodeID, firstAfterInput)
               && connected(masterGainNode->nodeID, masterPanNode->nodeID)
               && connected(masterPanNode->nodeID, audioOutputNode->nodeID);
    for (const auto& row : rows)
        if (intact && row.postNode != nullptr)
            intact = connected(row.postNode->nodeID, rowBusTarget(row));

    if (! intact)
    {
        rebuildMasterChain(deferredUpdate);
        reconnectRowOutputs(deferredUpdate);
        requestGraphRebuild();
    }
}

void JuceEngine::rebuildAllBuses()
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    for (const auto& connection : playbackGraph.getConnections())
        playbackGraph.removeConnection(connection, deferredUpdate);

    const auto removeNode = [this](NodePtr& node) {
        if (node != nullptr)
            playbackGraph.removeNode(node->nodeID, deferredUpdate);
        node = nullptr;
    };
    removeNode(masterInputNode);
    removeNode(masterGainNode);
    removeNode(masterPanNode);
    masterInputProcessor = nullptr;
    masterGainProcessor = nullptr;
    masterPanProcessor = nullptr;
    for (auto& group : trackGroups)
        removeGroupNodes(group, true);
    for (auto& row : rows)
        removeRowBusNodes(row, deferredUpdate);

    busGraphInitialised = false;
    ensureBusGraphInitialised(false);

    for (const auto& group : trackGroups)
        rebuildGroupChain(group.id, deferredUpdate);
    for (int i = 0; i < static_cast<int>(rows.size()) && busGraphInitialised; ++i)
        rebuildRowChain(i, deferredUpdate);

    reconnectRowOutputs(deferredUpdate);
    rebuildMasterChain(deferredUpdate);
    requestGraphRebuild();
}

} // namespace tramelo_engine

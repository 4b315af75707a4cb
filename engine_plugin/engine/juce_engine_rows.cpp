/*
 * Keeps the list of rows and the audio nodes behind them, and wires those nodes from row to group
 * to master to output. The rows vector is the authority; rowIndexById is a cache of positions,
 * renewed after each change of order and before the automation snapshot is rebuilt. Adding, moving
 * and deleting hold engineMutex, which is recursive, so these methods can call one another. Buses
 * are made by a shared builder, with LiveBusHooks supplying the live parts and storing the
 * finished nodes back in the engine. A single row's bus can be built only once the whole bus graph
 * exists, which ensureRowBus sees to.
 */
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

// A map entry counts only if the row at that index still has the id. A stale or empty map
// therefore costs a linear search but cannot yield the wrong row; -1 means no row has the id.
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

// Takes -1 as a request for the next automatic id; any other value is used as given if it is in
// range and free. The counter is moved past ids chosen this way: at 5, a preferred 9 makes it 10,
// while a preferred 3 leaves it at 5. The result -1 means refusal.
int JuceEngine::allocateRowId(int preferred)
{
    if (preferred == -1)
    {
        auto current = nextRowId.load();
        do
        {
            // Tested on every round, because a failed exchange loads the counter's new value into
            // current.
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
    // Ends when this call has raised the counter or when it already stands above the preferred id;
    // it is never lowered.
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

// Makes room before the row goes in, so that the insert itself need not reallocate the vector. On
// failure the existing rows are as they were. A reserve can move all rows, so references into the
// vector do not survive this call.
bool JuceEngine::prepareRowStorage(EngineRow& row)
{
    // The new row comes with its meter state, and only insertRowAt adds
    // rows: every row has one, so an insert need not walk them all (a load
    // of thousands of rows would walk them once per row).
    try
    {
        row.meterState = std::make_shared<StereoMeterState>();
        if (rows.size() == rows.capacity())
        {
            const size_t capacity = rows.capacity();
            // Grows by half, with a floor of 100 rows: capacity 0 becomes 100, and 100 becomes
            // 150. Reserving just one more each time would copy the vector on every insert.
            const size_t grown = capacity + std::max<size_t>(capacity / 2, 1);
            rows.reserve(std::max({ grown, size_t { 100 }, rows.size() + 1 }));
        }
        rowIndexById.reserve(rows.size() + 1);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

// With publish false, as the rollback in insertRowAt calls it, nothing is published and running
// out of memory does not throw: the map is left empty and lookups fall back to the search.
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
        publishMeterReadoutsUnlessHeld();
}

void JuceEngine::indexInsertedRow(int index)
{
    // Only the new row's entry and those of the rows behind it change: an
    // append, as a load makes its rows, costs one entry instead of all.
    const auto& row = rows[static_cast<size_t>(index)];
    const auto count = static_cast<int>(rows.size());
    // The short way is right only if the map held every other row and not this one. Otherwise it
    // is rebuilt in full.
    if (static_cast<int>(rowIndexById.size()) != count - 1 || rowIndexById.count(row.rowId) != 0)
    {
        rebuildRowIndexMap();
        return;
    }
    try
    {
        // With a new row at index 2 of now 6, the rows at 3, 4 and 5 get their entries
        // overwritten, and only the new row adds one.
        for (int behind = index + 1; behind < count; ++behind)
            rowIndexById[rows[static_cast<size_t>(behind)].rowId] = behind;
        rowIndexById.emplace(row.rowId, index);
    }
    catch (const std::bad_alloc&)
    {
        // A half-renewed map would mix old and new positions; an empty one sends lookups to the
        // search.
        rowIndexById.clear();
        throw;
    }
    publishMeterReadoutsUnlessHeld();
}

// Adds a row completely or not at all. The published automation and meter readouts are kept from
// the start, and an exception after that point takes the row out again, puts both back and returns
// -1. The id it was given stays used up.
int JuceEngine::insertRowAt(int position, bool append, const juce::String& name, int iconId, int preferredRowId)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    const auto keptAutomation = automationModel.published().load();
    // As published: readouts a load left owed stay owed.
    const auto keptMeters = publishedMeterReadouts();

    EngineRow row;
    row.rowId = allocateRowId(preferredRowId);
    if (row.rowId == -1)
        return -1;
    row.name = name.isEmpty() ? juce::String("Row") : name;
    row.iconId = iconId;
    if (! prepareRowStorage(row))
        return -1;

    // Copied because the row is moved from below, and the handler still needs the id to find it.
    const auto rowId = row.rowId;
    try
    {
        const int count = static_cast<int>(rows.size());
        const int index = append ? count : tramelo::checkedClamp(position, 0, count);
        rows.insert(rows.begin() + index, std::move(row));
        indexInsertedRow(index);
        automationModel.rebuildAutomationSnapshot();
        // Before initialisation only the list changes; the row gets its nodes when the bus graph
        // is first built.
        if (initialised)
        {
            ensureRowBus(index, graphUpdateKind());
            batches.requestGraphRebuild();
        }
    }
    catch (...)
    {
        // The failure may have come before or after the insert, so the row is looked up. Its nodes
        // go first, since erasing it loses the ids needed to remove them.
        if (const int index = rowIndexForId(rowId); index >= 0)
        {
            removeRowNodes(rows[static_cast<size_t>(index)], graphUpdateKind());
            rows.erase(rows.begin() + index);
        }
        rebuildRowIndexMap(false);
        automationModel.publishAutomationSnapshot(keptAutomation);
        {
            const juce::SpinLock::ScopedLockType readoutsLock(meterReadoutsLock);
            meterReadouts = keptMeters;
        }
        ensureMeterStates();
        if (initialised)
            batches.requestGraphRebuild();
        return -1;
    }
    return rowId;
}

int JuceEngine::addRow(const juce::String& name, int iconId, int preferredRowId)
{
    return insertRowAt(0, true, name, iconId, preferredRowId);
}

// The lock is held from the lookup through the insert, so the reference cannot move in between. An
// unknown reference puts the row at the top.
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
    // An unknown reference leads to the top here too, not to the end.
    return insertRowAt(reference >= 0 ? reference + 1 : 0, false, name, iconId, preferredRowId);
}

// Removes the row's input and post nodes but leaves its effect chain, which removeRowNodes takes
// out separately. This lets rebuildAllBuses replace the bus and connect the surviving chain to the
// new one.
void JuceEngine::removeRowBusNodes(EngineRow& row, UpdateKind updateKind, bool rowLeaves)
{
    // Detached only when the row itself goes; rebuildAllBuses passes false because its rows stay.
    // It must happen while the pointer is still set.
    if (rowLeaves && row.inputProcessor != nullptr)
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

// These four point at stages inside the post processor, so they must not outlive its node.
void JuceEngine::clearRowStagePointers(EngineRow& row)
{
    row.volumeAutomationProcessor = nullptr;
    row.gainProcessor = nullptr;
    row.panProcessor = nullptr;
    row.meterProcessor = nullptr;
}

void JuceEngine::removeChainNodes(const juce::Array<NodeID>& chain, UpdateKind updateKind)
{
    // An id may outlast its node in the list, so missing ones are passed over.
    for (const auto id : chain)
        if (hasNode(id))
            playbackGraph.removeNode(id, updateKind);
}

void JuceEngine::removeRowNodes(EngineRow& row, UpdateKind updateKind)
{
    removeChainNodes(row.chainNodeIds, updateKind);
    removeRowBusNodes(row, updateKind);
}

// Has to run before the chain nodes are removed, since chain editors are found by node id. The
// live voice's editor is keyed by the row id instead.
void JuceEngine::closeRowEditorWindows(const EngineRow& row)
{
    hosting.closeEditorWindowAsync(liveRowEditorKey(row.rowId));
    closeChainEditorWindows(row.chainNodeIds);
}

void JuceEngine::closeChainEditorWindows(const juce::Array<NodeID>& chain)
{
    for (const auto id : chain)
        hosting.closeEditorWindowForNode(static_cast<int>(id.uid));
}

// Refuses to delete the last row. Voice and clips go first, while the row still exists, then its
// windows, nodes and entry.
bool JuceEngine::deleteRow(int rowId)
{
    // Holds the removed clip processors alive until the row is out of every list; they are retired
    // in the second locked part.
    std::vector<std::shared_ptr<juce::AudioProcessor>> detached;
    {
        const std::lock_guard<std::recursive_mutex> lock(engineMutex);
        if (rows.size() < 2)
            return false;
        const int index = rowIndexForId(rowId);
        if (index < 0)
            return false;

        // Only a voice that belongs to this row is cleared; one playing on another row goes on.
        if (const auto voice = liveRowVoice.load(); voice != nullptr && voice->rowId == rowId)
            clearLiveRowVoice();

        ScopedRoutedScheduleDeferral deferral(schedules);
        for (const int clipIndex : clips.table().clipsOfRow(rowId))
            if (auto processor = clips.removeClipNodes(clipIndex, graphUpdateKind()))
                detached.push_back(std::move(processor));
        clips.rowHostedInstruments().erase(rowId);
        clips.table().forgetRow(rowId);
        schedules.forgetRow(rowId);

        auto& row = rows[static_cast<size_t>(index)];
        closeRowEditorWindows(row);
        removeRowNodes(row, graphUpdateKind());
        rows.erase(rows.begin() + index);

        // Groups keep the deleted id: the group has no lead until it is
        // reconfigured, and a row restored under the id (undo) rejoins it.
        rebuildRowIndexMap();
        automationModel.rebuildAutomationSnapshot();
        if (initialised)
            ensureMeterStates();

        // Ended only after the row list, the index map and the automation agree again, so the
        // schedules are not brought up to date halfway through.
        deferral.end();
        batches.requestGraphRebuild();
    }

    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    for (auto& processor : detached)
        retireProcessor(std::move(processor));
    collectRetiredObjects();
    return true;
}

// The second index is where the row ends up, counted after the move. Equal indexes succeed without
// doing anything.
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
        // With rows A B C D, moving 0 to 2 gives B C A D, and moving 3 to 1 gives A D B C. The
        // rows take their nodes along, so the graph needs no change.
        if (fromIndex < toIndex)
            std::rotate(from, from + 1, to + 1);
        else
            std::rotate(to, from, from + 1);
        rebuildRowIndexMap();
        automationModel.rebuildAutomationSnapshot();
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
        // The var made from this pointer shares ownership by reference count, so the object needs
        // no delete.
        auto* entry = new juce::DynamicObject();
        entry->setProperty("rowId", row.rowId);
        entry->setProperty("name", row.name);
        entry->setProperty("iconId", row.iconId);
        list.add(juce::var(entry));
    }
    return list;
}

// The name plays no part in the graph, so nothing is rebuilt. An empty name is stored as it is,
// unlike in insertRowAt, which replaces it with "Row".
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

// Links the bus builder to the live engine. The indexes it receives are positions in rows and
// trackGroups, so neither list may change during a build. It keeps a bare reference to the engine
// and is created on the stack for a single build.
struct JuceEngine::LiveBusHooks final : BusGraphHooks
{
    explicit LiveBusHooks(JuceEngine& owner) : engine(owner) {}

    bool chain(Bus bus, std::size_t index, juce::Array<NodeID>& nodeIds, juce::String&) override
    {
        // The master list is dereferenced without a test: ensureBusGraphInitialised creates it
        // before it starts the build.
        nodeIds = bus == Bus::master ? *engine.effects.masterNodeIds()
                  : bus == Bus::group ? engine.trackGroups[index].chainNodeIds
                                      : engine.rows[index].chainNodeIds;
        return true;
    }

    std::unique_ptr<TrackInputProcessor> rowInput(const OfflineExportRow& row) override
    {
        auto input = std::make_unique<TrackInputProcessor>();
        // The input is tied to the row's id, not to its index, so it keeps its row when rows are
        // reordered.
        input->setSource(&engine, row.rowId);
        auto* device = engine.deviceManager.getCurrentAudioDevice();
        const int reportedBlock = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
        // Without a device, or if it reports no block size, 512 samples are assumed; a device
        // reporting 256 gives 256.
        input->prepareToPlay(engine.devices().currentSampleRateOr(engine.renderSampleRate), reportedBlock >= 1 ? reportedBlock : 512);
        return input;
    }

    std::shared_ptr<StereoMeterState> rowMeter(std::size_t index) override
    {
        return meterOf(engine.rows[index].meterState);
    }
    std::shared_ptr<StereoMeterState> groupMeter(std::size_t index) override
    {
        return meterOf(engine.trackGroups[index].meterState);
    }
    const std::atomic<bool>* metersEnabled() override { return &engine.rowMetersEnabled; }
    MixBusNodes keptGroupNodes(std::size_t index) override { return groupBusNodes(engine.trackGroups[index]); }

    void masterBuilt(const MixBusNodes& bus) override
    {
        // A new master input changes where rows have to lead, so buildRowBus may not route just
        // one row until all have been reconnected.
        engine.rowOutputsSettled = false;
        engine.masterInputNode = bus.inputNode;
        engine.masterGainNode = bus.gainNode;
        engine.masterPanNode = bus.panNode;
        engine.masterInputProcessor = bus.inputProcessor;
        engine.masterGainProcessor = bus.gainProcessor;
        engine.masterPanProcessor = bus.panProcessor;
    }

    void groupBuilt(std::size_t index, const MixBusNodes& bus) override
    {
        adoptGroupBusNodes(engine.trackGroups[index], bus);
    }

    void rowBuilt(std::size_t index, const RowBusNodes& bus) override
    {
        auto& row = engine.rows[index];
        row.inputNode = bus.inputNode;
        row.inputProcessor = bus.inputProcessor;
        row.postNode = bus.postNode;
        row.postProcessor = bus.postProcessor;
        // The stages are parts of the post processor and have no nodes of their own. These
        // pointers hold only as long as the processor does, and clearRowStagePointers resets them.
        row.volumeAutomationProcessor = &row.postProcessor->getVolumeStage();
        row.gainProcessor = &row.postProcessor->getGainStage();
        row.panProcessor = &row.postProcessor->getPanStage();
        row.meterProcessor = &row.postProcessor->getMeterStage();
        auto* volume = row.volumeAutomationProcessor;
        // The stage gets addresses and not values, so it follows the engine's clocks as they move
        // on.
        volume->setBlockStartSecondsSource(&engine.renderBlockStartSeconds);
        volume->setRenderClockSource(&engine.renderClock);
        volume->setRetireEpochSource(&engine.retireEpoch);
        if (! row.volumeAutomation.empty())
        {
            // Sanitised in the row's own list, so later descriptions of the row carry the same
            // points as the stage.
            sanitiseAutomationPoints(row.volumeAutomation, 1.0f);
            volume->setPoints(row.volumeAutomation);
        }
    }

private:
    static std::shared_ptr<StereoMeterState> meterOf(std::shared_ptr<StereoMeterState>& state)
    {
        // An existing state is kept, so a rebuilt bus goes on writing to the meter that readers
        // already hold. A missing one is created in place, through the reference.
        if (state == nullptr)
            state = std::make_shared<StereoMeterState>();
        return state;
    }

    JuceEngine& engine;
};

// Builds the buses once and returns at once when they exist. Without an output node the flag stays
// false and a later call tries again, so callers have to look at busGraphInitialised afterwards,
// as ensureRowBus does.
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
    // Settled before the build, because rowInput uses this rate as its fallback when preparing the
    // inputs.
    renderSampleRate = deviceRoutes.currentSampleRateOr(renderSampleRate);

    effects.ensureMasterNodeIds();
    // The same build as every export's, over the same description; only the
    // chains (already in the graph) and the row inputs (the clip schedule) differ.
    LiveBusHooks hooks { *this };
    juce::String error;
    busBuilder(graphUpdateKind()).buildBuses(describeProject(nullptr), audioOutputNode->nodeID, hooks, true, error);

    ensureMeterStates();
    publishMeterReadouts();
    busGraphInitialised = true;
    // The lanes' targets are the stages just built.
    automationModel.rebuildAutomationSnapshot();
    if (requestRebuild)
        batches.requestGraphRebuild(true);
    engineDebugLog("Bus graph initialised (dynamic rows + master)");
}

void JuceEngine::buildRowBus(EngineRow& row, UpdateKind updateKind)
{
    LiveBusHooks hooks { *this };
    // Works only for a row that is an element of rows itself; for a copy the difference of the
    // addresses would mean nothing.
    const auto index = static_cast<std::size_t>(&row - rows.data());
    juce::String error;
    // Without a master input there is no target yet, and an empty node id is passed.
    if (busBuilder(updateKind).buildRowBus(describeRow(row), index,
                                           masterInputNode != nullptr ? rowBusTarget(row) : NodeID {}, hooks, error)
        != BusBuildFailure::none)
        clearRowStagePointers(row);
    // A new bus moves no other row's target: while the others are settled,
    // only this one needs routing.
    if (rowOutputsSettled && masterInputNode != nullptr)
        reconnectRowOutput(row, rowBusInputs(), updateKind);
    else
        reconnectRowOutputs(updateKind);
}

// Gives a row its bus if it lacks one. A bad index, an uninitialised engine or a graph that cannot
// be built makes it return without a sign, so callers test the row's nodes.
void JuceEngine::ensureRowBus(int rowIndex, UpdateKind updateKind)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()) || ! initialised)
        return;
    ensureBusGraphInitialised(true);
    if (! busGraphInitialised)
        return;
    auto& row = rows[static_cast<size_t>(rowIndex)];
    // Building the whole graph a moment ago may already have made this row's bus along with the
    // others.
    if (row.inputNode != nullptr && row.postNode != nullptr)
        return;
    buildRowBus(row, updateKind);
    // The effect nodes outlive the bus, so an existing chain has to be connected to the new nodes.
    if (! row.chainNodeIds.isEmpty())
        rebuildRowChain(rowIndex, updateKind);
    automationModel.rebuildAutomationSnapshot();
}

// The first group that lists the row decides. A group without an input node yet is passed over in
// favour of the master. Callers must have made sure that the master input exists.
JuceEngine::NodeID JuceEngine::rowBusTarget(const EngineRow& row) const
{
    if (const auto* group = firstGroupListing(trackGroups, row.rowId); group != nullptr && group->inputNode != nullptr)
        return group->inputNode->nodeID;
    return masterInputNode->nodeID;
}

// Lists every bus a row might be connected to, so that routing can tell the wanted one from the
// rest. Like rowBusTarget, it needs the master input to exist.
juce::Array<JuceEngine::NodeID> JuceEngine::rowBusInputs() const
{
    juce::Array<NodeID> targets { masterInputNode->nodeID };
    for (const auto& group : trackGroups)
        if (group.inputNode != nullptr)
            targets.addIfNotAlreadyThere(group.inputNode->nodeID);
    return targets;
}

void JuceEngine::reconnectRowOutput(const EngineRow& row, const juce::Array<NodeID>& busInputs, UpdateKind updateKind)
{
    if (row.postNode != nullptr)
        busBuilder(updateKind).routeRowOutput(row.postNode->nodeID, busInputs, rowBusTarget(row));
}

void JuceEngine::reconnectRowOutputs(UpdateKind updateKind)
{
    if (masterInputNode == nullptr)
        return;
    const auto targets = rowBusInputs();
    for (const auto& row : rows)
        reconnectRowOutput(row, targets, updateKind);
    // From here on buildRowBus can route a new row alone. The flag drops when the master is built
    // anew or all buses are rebuilt.
    rowOutputsSettled = true;
}

// Repairs as little as it can: a missing master node or a lost first effect leads to a full
// rebuild, while a missing connection only renews the master chain and the row outputs.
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

    // With no master effects the input leads straight to the gain node, otherwise to the first
    // effect.
    NodeID firstAfterInput = masterGainNode->nodeID;
    if (const auto* chain = effects.masterNodeIds(); chain != nullptr && ! chain->isEmpty())
    {
        firstAfterInput = chain->getFirst();
        if (! hasNode(firstAfterInput))
        {
            rebuildAllBuses();
            return;
        }
    }

    const auto connected = [this](NodeID source, NodeID destination) {
        // Both stereo channels must be connected; one alone counts as broken.
        for (int channel = 0; channel < 2; ++channel)
            if (! playbackGraph.isConnected({ { source, channel }, { destination, channel } }))
                return false;
        return true;
    };

    bool intact = connected(masterInputNode->nodeID, firstAfterInput)
               && connected(masterGainNode->nodeID, masterPanNode->nodeID)
               && connected(masterPanNode->nodeID, audioOutputNode->nodeID);
    // After the first gap the remaining rows are not tested, because the repair reconnects all of
    // them anyway.
    for (const auto& row : rows)
        if (intact && row.postNode != nullptr)
            intact = connected(row.postNode->nodeID, rowBusTarget(row));

    if (! intact)
    {
        rebuildMasterChain(graphUpdateKind());
        reconnectRowOutputs(graphUpdateKind());
        batches.requestGraphRebuild();
    }
}

// Takes every connection and bus node out of the graph and builds them again. Effect nodes stay in
// the graph unconnected meanwhile, and their chains are joined to the new buses in the second
// half.
void JuceEngine::rebuildAllBuses()
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    rowOutputsSettled = false;
    // The graph returns its connections as a copy, so removing them inside the loop does not
    // disturb it.
    for (const auto& connection : playbackGraph.getConnections())
        playbackGraph.removeConnection(connection, graphUpdateKind());

    const auto removeNode = [this](NodePtr& node) {
        if (node != nullptr)
            playbackGraph.removeNode(node->nodeID, graphUpdateKind());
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
        removeRowBusNodes(row, graphUpdateKind(), false);

    // Has to be lowered first, or the call below would return at once and build nothing. It passes
    // false because one rebuild is requested at the end for everything.
    busGraphInitialised = false;
    ensureBusGraphInitialised(false);

    for (const auto& group : trackGroups)
        rebuildGroupChain(group.id, graphUpdateKind());
    // Stops before the first row if the buses could not be built, since there is nothing to
    // connect the chains to.
    for (int i = 0; i < static_cast<int>(rows.size()) && busGraphInitialised; ++i)
        rebuildRowChain(i, graphUpdateKind());

    reconnectRowOutputs(graphUpdateKind());
    rebuildMasterChain(graphUpdateKind());
    // The monitoring connections went with all the others.
    monitor.rewireInputMonitoring(graphUpdateKind());
    batches.requestGraphRebuild();
}

} // namespace tramelo_engine

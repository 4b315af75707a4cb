#include "engine_plugin/engine/juce_engine.h"

#include "embedding/common/checked_clamp.h"
#include "embedding/common/gain_scale.h"
#include "engine_plugin/engine/meter_tap_processor.h"
#include "engine_plugin/engine/simple_gain_processor.h"
#include "engine_plugin/engine/stereo_pan_processor.h"
#include "engine_plugin/engine/track_input_processor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <unordered_set>

namespace tramelo_engine
{
namespace
{
// A missing key reads as 0; NaN keeps the stored value, so a broken number
// never reaches the audio thread and never silently mutes a bus.
float readFiniteOr(const juce::var& value, float current)
{
    if (! (value.isInt() || value.isInt64() || value.isDouble() || value.isBool()))
        return 0.0f;
    const auto number = static_cast<double>(value);
    return std::isnan(number) ? current : static_cast<float>(number);
}

// A row id as an integer: an integer, or a number that holds a whole one (a
// caller may carry every number as a double). Anything else names no row.
std::optional<juce::int64> readRowId(const juce::var& entry)
{
    if (entry.isInt() || entry.isInt64())
        return static_cast<juce::int64>(entry);
    if (! entry.isDouble())
        return std::nullopt;
    const auto number = static_cast<double>(entry);
    if (! std::isfinite(number) || number != std::floor(number) || std::abs(number) > 4.0e18)
        return std::nullopt;
    return static_cast<juce::int64>(number);
}

juce::Array<std::int32_t> readRowIds(const juce::var& value)
{
    juce::Array<std::int32_t> ids;
    if (const auto* list = value.getArray())
    {
        // A project file may list any number of ids: each repeat is found in
        // one look-up, not by a search of what was kept.
        std::unordered_set<std::int32_t> kept;
        kept.reserve(static_cast<std::size_t>(list->size()));
        for (const auto& entry : *list)
        {
            const auto id = readRowId(entry);
            if (! id.has_value() || *id < 0 || *id > std::numeric_limits<std::int32_t>::max())
                continue;
            if (kept.insert(static_cast<std::int32_t>(*id)).second)
                ids.add(static_cast<std::int32_t>(*id));
        }
    }
    return ids;
}
} // namespace

JuceEngine::EngineGroup* JuceEngine::findGroupById(const juce::String& text)
{
    const auto id = text.trim();
    if (id.isEmpty())
        return nullptr;
    for (auto& group : trackGroups)
        if (group.id == id)
            return &group;
    return nullptr;
}

JuceEngine::EngineGroup* JuceEngine::findGroupLedByRow(int rowIndex)
{
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()))
        return nullptr;
    return const_cast<EngineGroup*>(groupLedBy(trackGroups, rows[static_cast<size_t>(rowIndex)].rowId));
}

void JuceEngine::applyGroupMixToProcessors(EngineGroup& group)
{
    // A group's solo stays the editor's: it already mutes every row that is
    // not soloed, and a soloed row in another group must stay audible.
    applyBusMix(group.gainProcessor, group.panProcessor, group.gain, group.pan, group.muted);
}

void JuceEngine::buildGroupBus(EngineGroup& group, UpdateKind updateKind)
{
    rowOutputsSettled = false;
    if (group.meterState == nullptr)
        group.meterState = std::make_shared<StereoMeterState>();
    auto bus = groupBusNodes(group);
    busBuilder(updateKind).addMixBus(bus, group.meterState, &rowMetersEnabled);
    adoptGroupBusNodes(group, bus);
    applyGroupMixToProcessors(group);
    rebuildGroupChain(group.id, updateKind);
}

void JuceEngine::removeGroupNodes(EngineGroup& group, bool keepMeterNode)
{
    rowOutputsSettled = false;
    const auto removeNode = [this](NodePtr& node) {
        if (node != nullptr)
            playbackGraph.removeNode(node->nodeID, graphUpdateKind());
        node = nullptr;
    };
    removeNode(group.inputNode);
    removeNode(group.gainNode);
    removeNode(group.panNode);
    group.inputProcessor = nullptr;
    group.gainProcessor = nullptr;
    group.panProcessor = nullptr;
    if (! keepMeterNode)
    {
        removeNode(group.meterNode);
        group.meterProcessor = nullptr;
    }
}

void JuceEngine::configureTrackGroups(const juce::Array<juce::var>& groups)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    rowOutputsSettled = false;
    std::set<juce::String> seen;
    for (const auto& entry : groups)
    {
        const auto id = entry.getProperty("id", {}).toString().trim();
        if (id.isEmpty())
            continue;
        auto* group = findGroupById(id);
        if (group == nullptr)
        {
            EngineGroup created;
            created.id = id;
            created.meterState = std::make_shared<StereoMeterState>();
            trackGroups.push_back(std::move(created));
            group = &trackGroups.back();
        }
        seen.insert(id);
        group->rowIds = readRowIds(entry.getProperty("rowIds", {}));
        group->gain = tramelo::finiteClamp(readFiniteOr(entry.getProperty("gain", {}), group->gain), 0.0f, 3.0f, group->gain);
        group->pan = tramelo::finiteClamp(readFiniteOr(entry.getProperty("pan", {}), group->pan), 0.0f, 1.0f, group->pan);
        group->muted = static_cast<bool>(entry.getProperty("muted", false));
        group->soloed = static_cast<bool>(entry.getProperty("soloed", false));
        if (busGraphInitialised)
        {
            if (initialised
                && (group->inputNode == nullptr || group->gainNode == nullptr || group->panNode == nullptr
                    || group->meterNode == nullptr))
                buildGroupBus(*group, graphUpdateKind());
            applyGroupMixToProcessors(*group);
        }
    }

    for (auto it = trackGroups.begin(); it != trackGroups.end();)
    {
        if (seen.count(it->id) > 0)
        {
            ++it;
            continue;
        }
        // An open window would hold its effect alive, with controls that change nothing.
        closeChainEditorWindows(it->chainNodeIds);
        removeChainNodes(it->chainNodeIds, graphUpdateKind());
        removeGroupNodes(*it, false);
        it = trackGroups.erase(it);
    }
    reconnectRowOutputs(graphUpdateKind());
    ensureMeterStates();
    publishMeterReadouts();
    // A group's leading row addresses the group's chain with its effect lanes.
    automationModel.rebuildAutomationSnapshot();
    batches.requestGraphRebuild();
}

void JuceEngine::assignRowToGroup(int rowIndex, const juce::String& groupId)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()))
        return;
    const auto rowId = rows[static_cast<size_t>(rowIndex)].rowId;
    rowOutputsSettled = false;
    for (auto& group : trackGroups)
        group.rowIds.removeAllInstancesOf(rowId);
    if (auto* group = findGroupById(groupId))
        group->rowIds.add(rowId);
    reconnectRowOutputs(graphUpdateKind());
    publishMeterReadouts();
    automationModel.rebuildAutomationSnapshot();
    batches.requestGraphRebuild();
}

void JuceEngine::setTrackGroupMixState(const juce::String& groupId, float gain, float pan, bool muted, bool soloed)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    auto* group = findGroupById(groupId);
    if (group == nullptr)
        return;
    group->gain = tramelo::finiteClamp(gain, 0.0f, 3.0f, group->gain);
    group->pan = tramelo::finiteClamp(pan, 0.0f, 1.0f, group->pan);
    group->muted = muted;
    group->soloed = soloed;
    if (initialised && busGraphInitialised
        && (group->inputNode == nullptr || group->gainNode == nullptr || group->panNode == nullptr
            || group->meterNode == nullptr))
    {
        buildGroupBus(*group, graphUpdateKind());
        // A bus built here would otherwise stay silent until some other
        // operation reconnects the rows: route its members now.
        reconnectRowOutputs(graphUpdateKind());
        batches.requestGraphRebuild();
    }
    applyGroupMixToProcessors(*group);
    // The group's mix is outside the automation snapshot: what the group kept
    // from the output rested with it, and the change may make it heard.
    rest.wake();
}

} // namespace tramelo_engine

/*
 * Holds the editable automation lanes and compiles them into a snapshot that playback reads. A
 * lane setter takes engineMutex, checks any index it is given, replaces the lane and calls
 * rebuildAutomationSnapshot, which copies the lanes, resolves their targets and latches, and
 * publishes the result. applyAutomationAtTime reads the latest snapshot without taking that mutex,
 * so it never looks at the vectors being edited. A lane change therefore has no effect on playback
 * until a rebuild has run.
 */
#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/effects/effect_chain_edits.h"
#include "engine_plugin/engine/automation_curve.h"
#include "engine_plugin/engine/simple_gain_processor.h"
#include "engine_plugin/engine/stereo_pan_processor.h"

#include <algorithm>

namespace tramelo_engine
{
namespace
{
// Replaces the whole lane and never merges. The points come in by value, so they can be cleaned in
// place and then moved into the lane without another copy.
void assignNormalised(std::vector<AutomationPoint>& lane, std::vector<AutomationPoint> points)
{
    sanitiseAutomationPoints(points, 1.0f);
    lane = std::move(points);
}

// A template because the gain and pan stages are separate types that need only share
// switchOffAutomation. A null stage is accepted, so callers need not check whether the processor
// exists.
template <typename Stage>
void switchOffWhenEmpty(Stage* stage, const std::vector<AutomationPoint>& points)
{
    if (stage != nullptr && points.empty())
        stage->switchOffAutomation();
}
} // namespace

// Must run with the lanes and rows held still, which the setters ensure by holding engineMutex.
// Everything is copied into a new object, so a snapshot that is already published is not altered.
void JuceEngine::rebuildAutomationSnapshot()
{
    // During a clip load the request is only noted, so a load with many lane edits does not
    // compile a snapshot for each one. The published snapshot stays in force until a rebuild runs
    // with clipLoadDepth back at 0.
    if (clipLoadDepth > 0)
    {
        automationRebuildPending = true;
        return;
    }
    auto snapshot = std::make_shared<AutomationSnapshot>();
    // The number rises by one with each compiled snapshot, so 4 is followed by 5. Deferred
    // requests return earlier and use up no number.
    snapshot->generation = ++automationGeneration;
    snapshot->rows.reserve(rows.size());
    // Opens a pass over the latches that dropUntaken closes below. Each lane still in use has to
    // take its latch between the two calls.
    automationLatches.beginRebuild();

    for (int index = 0; index < static_cast<int>(rows.size()); ++index)
    {
        const auto& row = rows[static_cast<size_t>(index)];
        auto& compiled = snapshot->rows.emplace_back();
        compiled.rowIndex = index;
        compiled.rowId = row.rowId;
        compiled.gainPoints = row.gainAutomation;
        compiled.panPoints = row.panAutomation;
        compiled.muted = row.muted;
        // Emptying the lane does not by itself tell the processor anything, so a stage whose last
        // point was removed is switched out of automation here.
        switchOffWhenEmpty(row.gainProcessor, row.gainAutomation);
        switchOffWhenEmpty(row.panProcessor, row.panAutomation);
        compiled.gainTarget = gainStageBinding(row.postNode, row.gainProcessor, row.gainProcessor);
        compiled.panTarget = panStageBinding(row.postNode, row.panProcessor, row.panProcessor);
        // Latches are keyed by row id, not by index. If the row with id 7 moves from index 2 to
        // index 1, it still finds the same latch.
        compiled.latch = automationLatches.takeRowLatch(row.rowId);
        compileAutomationLanes(
            row.effectLanes, compiled.effectLanes,
            [&](const EffectAutomationLane& lane) {
                // The target, unlike the latch, is looked up by index, because the effect chain is
                // reached through the row's present place in rows.
                return resolveRowEffectTarget(index, lane.effectIndex, lane.parameterId);
            },
            [&](const EffectAutomationLane& lane) {
                return automationLatches.takeLaneLatch(rowEffectLaneKey(row.rowId, lane.effectIndex, lane.parameterId));
            });
    }

    snapshot->masterGainPoints = masterGainAutomation;
    snapshot->masterPanPoints = masterPanAutomation;
    snapshot->masterMuted = masterMuted;
    switchOffWhenEmpty(masterGainProcessor, masterGainAutomation);
    switchOffWhenEmpty(masterPanProcessor, masterPanAutomation);
    snapshot->masterGainTarget = gainStageBinding(masterGainNode, masterGainProcessor, nullptr);
    snapshot->masterPanTarget = panStageBinding(masterPanNode, masterPanProcessor, nullptr);
    snapshot->masterLatch = automationLatches.takeMasterLatch();
    compileAutomationLanes(
        effects.getMasterEffectLanes(), snapshot->masterEffectLanes,
        [&](const EffectAutomationLane& lane) { return resolveMasterEffectTarget(lane.effectIndex, lane.parameterId); },
        [&](const EffectAutomationLane& lane) {
            return automationLatches.takeLaneLatch(masterEffectLaneKey(lane.effectIndex, lane.parameterId));
        });
    compileAutomationLanes(
        midiPluginLanes, snapshot->midiPluginLanes,
        [&](const EffectAutomationLane& lane) { return resolveMidiPluginTarget(lane.effectIndex, lane.parameterId); },
        [&](const EffectAutomationLane& lane) {
            return automationLatches.takeLaneLatch(midiPluginLaneKey(lane.effectIndex, lane.parameterId));
        });

    // Has to come after the row, master and MIDI plugin lanes have all taken their latches, or
    // latches still in use would be dropped with the stale ones.
    automationLatches.dropUntaken();
    publishAutomationSnapshot(std::move(snapshot));
}

void JuceEngine::publishAutomationSnapshot(std::shared_ptr<const AutomationSnapshot> snapshot)
{
    // The replaced snapshot may still be in use by a reader, so it is retired under the current
    // epoch instead of being freed at once. If collect cannot release everything yet, the retire
    // timer is started to deal with the rest.
    automationSnapshot.publish(std::move(snapshot), retireEpoch.load());
    automationSnapshot.collect(retireEpoch.load());
    if (automationSnapshot.hasRetired())
        startRetireTimer();
}

// Row lanes are not cleared here, as they are stored in the rows themselves. automationGeneration
// also keeps its value, so numbers given out before the reset are not used again.
void JuceEngine::resetAutomationState()
{
    automationSnapshot.clear();
    automationLatches.clear();
    masterGainAutomation.clear();
    masterPanAutomation.clear();
    effects.getMasterEffectLanes().clear();
    midiPluginLanes.clear();
}

// Does nothing while no snapshot is published, as after resetAutomationState.
void JuceEngine::applyAutomationAtTime(double seconds, double endSeconds) noexcept
{
    if (const auto* snapshot = automationSnapshot.read())
        applyAutomationSnapshot(*snapshot, seconds, endSeconds, appliedAutomationGeneration);
}

// ---- targets ----

ParameterBinding JuceEngine::resolveChainTarget(const juce::Array<NodeID>& chain, int effectIndex,
                                                const juce::String& parameterId)
{
    return bindChainEffect(playbackGraph, chain, effectIndex, parameterId);
}

ParameterBinding JuceEngine::resolveRowEffectTarget(int rowIndex, int effectIndex, const juce::String& parameterId)
{
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()))
        return {};
    // A row that leads a group automates the group's chain, not its own, so effectIndex counts
    // within the group's effects in that case.
    if (const auto* group = findGroupLedByRow(rowIndex))
        return resolveChainTarget(group->chainNodeIds, effectIndex, parameterId);
    return resolveChainTarget(rows[static_cast<size_t>(rowIndex)].chainNodeIds, effectIndex, parameterId);
}

ParameterBinding JuceEngine::resolveMasterEffectTarget(int effectIndex, const juce::String& parameterId)
{
    // Without a master chain the binding stays empty, and the lane is still compiled with that
    // empty target.
    const auto* chain = effects.masterNodeIds();
    if (chain == nullptr)
        return {};
    return resolveChainTarget(*chain, effectIndex, parameterId);
}

// ---- lanes ----

void JuceEngine::setRowGainAutomationPoints(int rowIndex, std::vector<AutomationPoint> points)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()))
        return;
    assignNormalised(rows[static_cast<size_t>(rowIndex)].gainAutomation, std::move(points));
    rebuildAutomationSnapshot();
}

void JuceEngine::setRowPanAutomationPoints(int rowIndex, std::vector<AutomationPoint> points)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()))
        return;
    assignNormalised(rows[static_cast<size_t>(rowIndex)].panAutomation, std::move(points));
    rebuildAutomationSnapshot();
}

void JuceEngine::setMasterGainAutomationPoints(std::vector<AutomationPoint> points)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    assignNormalised(masterGainAutomation, std::move(points));
    rebuildAutomationSnapshot();
}

void JuceEngine::setMasterPanAutomationPoints(std::vector<AutomationPoint> points)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    assignNormalised(masterPanAutomation, std::move(points));
    rebuildAutomationSnapshot();
}

void JuceEngine::setTrackEffectAutomationPoints(int rowIndex, int effectIndex, const juce::String& parameterId,
                                                float min, float max, std::vector<AutomationPoint> points)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()) || effectIndex < 0)
        return;
    // The lane store reports whether it changed anything, so a call that changes nothing does not
    // cost a rebuild.
    if (setEffectLanePoints(rows[static_cast<size_t>(rowIndex)].effectLanes, effectIndex, parameterId, min, max,
                            std::move(points)))
        rebuildAutomationSnapshot();
}

void JuceEngine::setMasterEffectAutomationPoints(int effectIndex, const juce::String& parameterId, float min,
                                                 float max, std::vector<AutomationPoint> points)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (effectIndex < 0)
        return;
    if (setEffectLanePoints(effects.getMasterEffectLanes(), effectIndex, parameterId, min, max, std::move(points)))
        rebuildAutomationSnapshot();
}

void JuceEngine::clearTrackEffectAutomationForRow(int rowIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()))
        return;
    // Clears effect lanes only; the row's gain and pan points stay.
    rows[static_cast<size_t>(rowIndex)].effectLanes.clear();
    rebuildAutomationSnapshot();
}

void JuceEngine::clearMasterEffectAutomation()
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    effects.getMasterEffectLanes().clear();
    rebuildAutomationSnapshot();
}

} // namespace tramelo_engine

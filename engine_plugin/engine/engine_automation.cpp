/*
 * Keeps the editable automation lanes and compiles them into the snapshot that the audio thread
 * applies. A setter changes its lane in engine.rows, in engine.effects or in this object, then has
 * the whole snapshot rebuilt, which binds each lane to its target and latch and publishes the
 * result. Around a render pass, applyAutomationForPass must come first and finishPass last, as
 * they share passSnapshot. When a processor has taken a new state, resetting the latches in the
 * published snapshot is enough and nothing is rebuilt.
 */
#include "engine_plugin/engine/engine_automation.h"

#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"
#include "engine_plugin/effects/effect_chain_edits.h"
#include "engine_plugin/engine/automation_curve.h"
#include "engine_plugin/engine/simple_gain_processor.h"
#include "engine_plugin/engine/stereo_pan_processor.h"

#include <algorithm>

namespace tramelo_engine
{
namespace
{
// The points are sanitised before they replace the lane, so a later rebuild can copy the stored
// list as it is.
void assignNormalised(std::vector<AutomationPoint>& lane, std::vector<AutomationPoint> points)
{
    sanitiseAutomationPoints(points, 1.0f);
    lane = std::move(points);
}

// A template because the gain and pan stages are different types that share only this call. A
// missing stage is skipped, and one whose lane has points is left alone.
template <typename Stage>
void switchOffWhenEmpty(Stage* stage, const std::vector<AutomationPoint>& points)
{
    if (stage != nullptr && points.empty())
        stage->switchOffAutomation();
}
} // namespace

void EngineAutomation::rebuildAutomationSnapshot()
{
    // Changes made during a clip load leave one flag, however many there are; takePendingRebuild
    // clears it and tells the caller that one rebuild is due. The lane itself is already stored by
    // then, so nothing is lost by returning here.
    if (engine.batches.clipLoadOpen())
    {
        rebuildPending = true;
        return;
    }
    auto snapshot = std::make_shared<AutomationSnapshot>();
    // Goes up once for each snapshot really built; a rebuild held back above does not count.
    snapshot->generation = ++automationGeneration;
    snapshot->rows.reserve(engine.rows.size());
    // Latches outlive a single snapshot: between this call and dropUntaken each lane takes its
    // latch by key, and what nobody took belongs to a lane that is gone. A lane compiled outside
    // this bracket would lose its latch.
    automationLatches.beginRebuild();

    for (int index = 0; index < static_cast<int>(engine.rows.size()); ++index)
    {
        const auto& row = engine.rows[static_cast<size_t>(index)];
        auto& compiled = snapshot->rows.emplace_back();
        compiled.rowIndex = index;
        compiled.rowId = row.rowId;
        compiled.gainPoints = row.gainAutomation;
        compiled.panPoints = row.panAutomation;
        compiled.muted = row.muted;
        // A lane just emptied has no points left to move its stage, so the stage is told here that
        // automation no longer drives it.
        switchOffWhenEmpty(row.gainProcessor, row.gainAutomation);
        switchOffWhenEmpty(row.panProcessor, row.panAutomation);
        compiled.gainTarget = gainStageBinding(row.postNode, row.gainProcessor, row.gainProcessor);
        compiled.panTarget = panStageBinding(row.postNode, row.panProcessor, row.panProcessor);
        // Keyed by row id, not by index, so a row that moves from index 2 to 0 finds its own latch
        // again.
        compiled.latch = automationLatches.takeRowLatch(row.rowId);
        compileAutomationLanes(
            row.effectLanes, compiled.effectLanes,
            [&](const EffectParameterLane& lane) {
                // The target is looked up by the row's present index, while the latch below goes
                // by its id: the binding must follow the current chain, the latch the row.
                return resolveRowEffectTarget(index, lane.effectIndex, lane.parameterId);
            },
            [&](const EffectParameterLane& lane) {
                return automationLatches.takeLaneLatch(rowEffectLaneKey(row.rowId, lane.effectIndex, lane.parameterId));
            });
    }

    snapshot->masterGainPoints = masterGainAutomation;
    snapshot->masterPanPoints = masterPanAutomation;
    snapshot->masterMuted = engine.masterMuted;
    switchOffWhenEmpty(engine.masterGainProcessor, masterGainAutomation);
    switchOffWhenEmpty(engine.masterPanProcessor, masterPanAutomation);
    snapshot->masterGainTarget = gainStageBinding(engine.masterGainNode, engine.masterGainProcessor, nullptr);
    snapshot->masterPanTarget = panStageBinding(engine.masterPanNode, engine.masterPanProcessor, nullptr);
    snapshot->masterLatch = automationLatches.takeMasterLatch();
    compileAutomationLanes(
        engine.effects.getMasterEffectLanes(), snapshot->masterEffectLanes,
        [&](const EffectParameterLane& lane) { return resolveMasterEffectTarget(lane.effectIndex, lane.parameterId); },
        [&](const EffectParameterLane& lane) {
            return automationLatches.takeLaneLatch(masterEffectLaneKey(lane.effectIndex, lane.parameterId));
        });
    // For these lanes effectIndex holds a clip index, not a place in an insert chain.
    compileAutomationLanes(
        pluginLanes, snapshot->midiPluginLanes,
        [&](const EffectParameterLane& lane) {
            return engine.instrumentEditing().resolveMidiPluginTarget(lane.effectIndex, lane.parameterId);
        },
        [&](const EffectParameterLane& lane) {
            return automationLatches.takeLaneLatch(midiPluginLaneKey(lane.effectIndex, lane.parameterId));
        });

    // Must follow the last take above: any lanes compiled after it would find their latches
    // dropped.
    automationLatches.dropUntaken();
    publishAutomationSnapshot(std::move(snapshot));
}

// The previous snapshot may still be in use by a running callback, so it is retired under the
// current epoch. Collecting at once frees what is already old enough; the timer is needed only
// when something remains.
void EngineAutomation::publishAutomationSnapshot(std::shared_ptr<const AutomationSnapshot> snapshot)
{
    automationSnapshot.publish(std::move(snapshot), engine.retireEpoch);
    automationSnapshot.collect(engine.retireEpoch.load());
    if (automationSnapshot.hasRetired())
        engine.startRetireTimer();
    // A standing transport holds each lane at its value there: new points
    // change the mix as its controls do, and a resting graph takes them only
    // once woken.
    engine.rest.wake();
}

// Row lanes are not touched here, since they live in engine.rows. No empty snapshot is published
// either: the published one is simply cleared, and the audio thread's null checks cover that
// state.
void EngineAutomation::resetAutomationState()
{
    automationSnapshot.clear();
    automationLatches.clear();
    masterGainAutomation.clear();
    masterPanAutomation.clear();
    engine.effects.getMasterEffectLanes().clear();
    pluginLanes.clear();
}

void EngineAutomation::applyAutomationAtTime(double seconds, double endSeconds) noexcept
{
    // The apply call must stay on the left of the ||: with the flag first, a move not yet taken
    // would short-circuit it and the automation would stop being applied.
    if (const auto* snapshot = automationSnapshot.read())
        hostedLaneMoved = applyAutomationSnapshot(*snapshot, seconds, endSeconds, appliedAutomation)
                       || hostedLaneMoved;
}

// Reads the published snapshot once and uses it for the whole pass, so a snapshot published
// meanwhile takes effect from the next pass.
void EngineAutomation::applyAutomationForPass(const RenderClock& clock, int samples, double sampleRate) noexcept
{
    const auto* snapshot = automationSnapshot.read();
    // Writes inside the pass are queued only where it has a later span (a
    // loop wrap): only such a pass has any to drop at its end.
    passSnapshot = clock.spanCount > 1 ? snapshot : nullptr;
    if (snapshot != nullptr)
        hostedLaneMoved = applyAutomationSnapshot(*snapshot, clock, samples, sampleRate, appliedAutomation)
                       || hostedLaneMoved;
}

// Drops the writes from the very snapshot the pass applied, not from the one now published, which
// may bind other targets. After a pass of one span the pointer is null and there is nothing to do.
void EngineAutomation::finishPass() noexcept
{
    if (passSnapshot != nullptr)
        dropSplitWrites(*passSnapshot);
    passSnapshot = nullptr;
}

double EngineAutomation::laneTailSeconds() const noexcept
{
    const auto* snapshot = automationSnapshot.read();
    return snapshot != nullptr ? longestLaneTailSeconds(*snapshot) : 0.0;
}

// Changes only the editable list: the published snapshot keeps applying the removed lanes until
// the caller has it rebuilt.
bool EngineAutomation::removeMidiPluginLanesOfClip(int clipIndex)
{
    return std::erase_if(pluginLanes, [clipIndex](const EffectParameterLane& lane) {
               return lane.effectIndex == clipIndex;
           }) > 0;
}

// Lanes are matched by the hosted plug-in instance, not by the clip processor around it, so the
// instance is unwrapped first. A processor of another kind, or one with no instrument, is ignored.
void EngineAutomation::reapplyMidiPluginLanesOf(const juce::AudioProcessor* hostingProcessor)
{
    const auto* hosting = dynamic_cast<const ExternalMidiPluginClipProcessor*>(hostingProcessor);
    if (hosting != nullptr && hosting->getHostedInstrument() != nullptr)
        reapplyLanesOn(hosting->getHostedInstrument()->getInstance());
}

// A reset latch makes its lane write again even where its value has not changed, which would
// otherwise leave the parameter as the new state set it. Gain and pan latches are not visited, as
// they drive the engine's own stages.
void EngineAutomation::reapplyLanesOn(const juce::AudioProcessor* target)
{
    if (target == nullptr)
        return;
    const auto snapshot = automationSnapshot.load();
    if (snapshot == nullptr)
        return;
    const auto reset = [target](const std::vector<CompiledAutomationLane>& lanes) {
        for (const auto& lane : lanes)
            if (lane.latch != nullptr && lane.target.processor() == target)
                lane.latch->reset();
    };
    reset(snapshot->midiPluginLanes);
    reset(snapshot->masterEffectLanes);
    for (const auto& row : snapshot->rows)
        reset(row.effectLanes);
}

// ---- targets ----

ParameterBinding EngineAutomation::resolveChainTarget(const juce::Array<juce::AudioProcessorGraph::NodeID>& chain,
                                                      int effectIndex, const juce::String& parameterId)
{
    return bindChainEffect(engine.playbackGraph, chain, effectIndex, parameterId);
}

// A row that leads a group resolves against the group's chain, so effect index 0 there means the
// first effect of the group, not of the row.
ParameterBinding EngineAutomation::resolveRowEffectTarget(int rowIndex, int effectIndex,
                                                          const juce::String& parameterId)
{
    if (rowIndex < 0 || rowIndex >= static_cast<int>(engine.rows.size()))
        return {};
    if (const auto* group = engine.findGroupLedByRow(rowIndex))
        return resolveChainTarget(group->chainNodeIds, effectIndex, parameterId);
    return resolveChainTarget(engine.rows[static_cast<size_t>(rowIndex)].chainNodeIds, effectIndex, parameterId);
}

ParameterBinding EngineAutomation::resolveMasterEffectTarget(int effectIndex, const juce::String& parameterId)
{
    const auto* chain = engine.effects.masterNodeIds();
    if (chain == nullptr)
        return {};
    return resolveChainTarget(*chain, effectIndex, parameterId);
}

// ---- lanes ----

void EngineAutomation::setRowGainAutomationPoints(int rowIndex, std::vector<AutomationPoint> points)
{
    // Taken before the range check, because the number of rows may change until the lock is held.
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    if (rowIndex < 0 || rowIndex >= static_cast<int>(engine.rows.size()))
        return;
    assignNormalised(engine.rows[static_cast<size_t>(rowIndex)].gainAutomation, std::move(points));
    rebuildAutomationSnapshot();
}

void EngineAutomation::setRowPanAutomationPoints(int rowIndex, std::vector<AutomationPoint> points)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    if (rowIndex < 0 || rowIndex >= static_cast<int>(engine.rows.size()))
        return;
    assignNormalised(engine.rows[static_cast<size_t>(rowIndex)].panAutomation, std::move(points));
    rebuildAutomationSnapshot();
}

void EngineAutomation::setMasterGainAutomationPoints(std::vector<AutomationPoint> points)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    assignNormalised(masterGainAutomation, std::move(points));
    rebuildAutomationSnapshot();
}

void EngineAutomation::setMasterPanAutomationPoints(std::vector<AutomationPoint> points)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    assignNormalised(masterPanAutomation, std::move(points));
    rebuildAutomationSnapshot();
}

// The effect index has no upper check here, as the target is looked up only in the rebuild. A
// false answer from setEffectLanePoints skips that rebuild.
void EngineAutomation::setTrackEffectAutomationPoints(int rowIndex, int effectIndex, const juce::String& parameterId,
                                                      float min, float max, std::vector<AutomationPoint> points)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    if (rowIndex < 0 || rowIndex >= static_cast<int>(engine.rows.size()) || effectIndex < 0)
        return;
    if (setEffectLanePoints(engine.rows[static_cast<size_t>(rowIndex)].effectLanes, effectIndex, parameterId, min, max,
                            std::move(points)))
        rebuildAutomationSnapshot();
}

void EngineAutomation::setMasterEffectAutomationPoints(int effectIndex, const juce::String& parameterId, float min,
                                                       float max, std::vector<AutomationPoint> points)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    if (effectIndex < 0)
        return;
    auto& lanes = engine.effects.getMasterEffectLanes();
    if (setEffectLanePoints(lanes, effectIndex, parameterId, min, max, std::move(points)))
        rebuildAutomationSnapshot();
}

// Clears the effect lanes only; the row's gain and pan automation stay.
void EngineAutomation::clearTrackEffectAutomationForRow(int rowIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    if (rowIndex < 0 || rowIndex >= static_cast<int>(engine.rows.size()))
        return;
    engine.rows[static_cast<size_t>(rowIndex)].effectLanes.clear();
    rebuildAutomationSnapshot();
}

void EngineAutomation::clearMasterEffectAutomation()
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    engine.effects.getMasterEffectLanes().clear();
    // Without this the audio thread would go on applying the cleared lanes from the published
    // snapshot.
    rebuildAutomationSnapshot();
}

} // namespace tramelo_engine

/*
 * Copies tempo, master, row and group settings into a self-contained model from which buses can be
 * built. The effect chains are pruned on the way, so making a description can change the engine's
 * own chain lists. Rows and groups keep their order, which lets a bus builder refer to them by
 * index.
 */
#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/engine/shared_transport.h"

// The description of the project both graphs are built from.
namespace tramelo_engine
{
namespace
{
// Takes the lanes by value, so the reset touches the copy and leaves the latches of the live lanes
// alone.
std::vector<EffectParameterLane> withFreshLatches(std::vector<EffectParameterLane> lanes)
{
    resetLaneLatches(lanes);
    return lanes;
}
} // namespace

OfflineExportRow JuceEngine::describeRow(const EngineRow& row)
{
    OfflineExportRow copy;
    copy.rowId = row.rowId;
    copy.gain = row.gain;
    copy.pan = row.pan;
    copy.muted = row.muted;
    copy.volumeAutomation = row.volumeAutomation;
    copy.gainAutomation = row.gainAutomation;
    copy.panAutomation = row.panAutomation;
    copy.effectLanes = withFreshLatches(row.effectLanes);
    return copy;
}

// The callback that describes effects is optional: with nullptr, as the live bus build passes, the
// effect lists stay empty while the rest is filled in.
OfflineExportModel JuceEngine::describeProject(const EffectRecords& effectsOf)
{
    OfflineExportModel model;
    model.tempoBpm = clampedTransportBpm(sharedTransportBpm.load());
    // Without a metronome the model keeps the time signature it was constructed with.
    if (metronome != nullptr)
    {
        model.timeSignatureNumerator = metronome->getBeatsPerBar();
        model.timeSignatureDenominator = metronome->getDenominator();
    }
    model.masterGain = masterGain;
    model.masterPan = masterPan;
    model.masterMuted = masterMuted;
    pruneMasterEffectChain();
    model.masterGainAutomation = automationModel.masterGainPoints();
    model.masterPanAutomation = automationModel.masterPanPoints();
    model.masterEffectLanes = withFreshLatches(effects.getMasterEffectLanes());
    if (const auto* chain = effects.masterNodeIds(); chain != nullptr && effectsOf != nullptr)
        model.masterEffects = effectsOf(*chain, effects.masterEffectIds());

    for (int index = 0; index < static_cast<int>(rows.size()); ++index)
    {
        // Pruning comes before the chain's ids and names are read, so that the callback receives
        // the pruned lists.
        pruneRowEffectChain(index);
        const auto& row = rows[static_cast<std::size_t>(index)];
        auto copy = describeRow(row);
        if (effectsOf != nullptr)
            copy.effects = effectsOf(row.chainNodeIds, row.chainNames);
        model.rows.push_back(std::move(copy));
    }

    for (auto& group : trackGroups)
    {
        pruneGroupEffectChain(group);
        OfflineExportGroup copy;
        copy.groupId = group.id;
        copy.rowIds = group.rowIds;
        copy.gain = group.gain;
        copy.pan = group.pan;
        copy.muted = group.muted;
        if (effectsOf != nullptr)
            copy.effects = effectsOf(group.chainNodeIds, group.chainNames);
        model.groups.push_back(std::move(copy));
    }
    return model;
}

} // namespace tramelo_engine

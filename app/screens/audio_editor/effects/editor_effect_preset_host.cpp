/*
 * Connects preset loading for a row and for the master to the engine's graph batches, the chain
 * edits that insert effects, and the saved chains that capture and restore.
 */
#include "app/screens/audio_editor/effects/editor_effect_preset_host.h"

#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/effects/editor_effect_chains.h"
#include "app/screens/audio_editor/timeline/timeline_callbacks.h"
#include "app/widgets/effects_panel/master_effects_panel_state.h"
#include "tramelo_engine/tramelo_engine.h"

namespace tramelo
{

// The callbacks hold references to edits and chains, so both must outlive any call made through c.
void bindRowEffectPresetHost(TimelineCallbacks& c, EditorEffectChainEdits& edits, EditorEffectChains& chains)
{
    using Row = std::int64_t;
    c.beginEffectGraphBatch = [] { return TrameloEngine::beginGraphMutationBatch(); };
    c.endEffectGraphBatch = [] { return TrameloEngine::endGraphMutationBatch(); };
    // The capture merges in saved slots that are unavailable here, so restoring it later does not
    // lose them.
    c.captureRowPresetChain = [&chains](Row row) { return chains.captureSavedRowEffects(row); };
    c.restoreRowPresetChain = [&chains](RowEffectsSnapshot before) {
        // The continuation drops the EffectRestoreResult: the caller can wait for the restore to
        // end, but cannot read from this task which effects failed.
        return chains.restoreSavedRowEffects(std::move(before)).then([](const EffectRestoreResult&) {});
    };
    c.onInsertRowPresetEffect = [&edits](Row row, const std::string& effect) { return edits.insertRowEffect(row, effect, true); };
}

void bindMasterEffectPresetHost(widgets::MasterEffectsPanelInputs& in, EditorEffectChainEdits& edits, EditorEffectChains& chains)
{
    in.beginGraphMutationBatch = [] { return TrameloEngine::beginGraphMutationBatch(); };
    in.endGraphMutationBatch = [] { return TrameloEngine::endGraphMutationBatch(); };
    in.captureSavedEffects = [&chains] { return chains.captureSavedMasterEffects(); };
    in.restoreSavedEffects = [&chains](MasterEffectsSnapshot before) {
        return chains.restoreSavedMasterEffects(std::move(before)).then([](const EffectRestoreResult&) {});
    };
    in.onInsertPresetEffect = [&edits](const std::string& effect) { return edits.insertMasterEffect(effect, true); };
    // Takes the chain from both sides of the load; the row binding sets no counterpart.
    in.onPresetLoaded = [&edits](const MasterEffectsSnapshot& before, const MasterEffectsSnapshot& after) {
        return edits.masterPresetCommitted(before, after);
    };
}

} // namespace tramelo

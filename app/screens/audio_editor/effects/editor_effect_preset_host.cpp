#include "app/screens/audio_editor/effects/editor_effect_preset_host.h"

#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/effects/editor_effect_chains.h"
#include "app/screens/audio_editor/timeline/timeline_callbacks.h"
#include "tramelo_engine/tramelo_engine.h"

namespace tramelo
{

void bindRowEffectPresetHost(TimelineCallbacks& c, EditorEffectChainEdits& edits, EditorEffectChains& chains)
{
    using Row = std::int64_t;
    c.beginEffectGraphBatch = [] { return TrameloEngine::beginGraphMutationBatch(); };
    c.endEffectGraphBatch = [] { return TrameloEngine::endGraphMutationBatch(); };
    c.captureRowPresetChain = [&chains](Row row) { return chains.captureSavedRowEffects(row); };
    c.restoreRowPresetChain = [&chains](RowEffectsSnapshot before) {
        return chains.restoreSavedRowEffects(std::move(before)).then([](const EffectRestoreResult&) {});
    };
    c.onInsertRowPresetEffect = [&edits](Row row, const std::string& effect) { return edits.insertRowEffect(row, effect, true); };
}

} // namespace tramelo

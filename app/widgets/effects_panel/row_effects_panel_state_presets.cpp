#include "app/widgets/effects_panel/effect_chain_presets.h"
#include "app/widgets/effects_panel/effect_param_values.h"
#include "app/widgets/effects_panel/row_effects_panel_state.h"

#include <stdexcept>

namespace tramelo::widgets
{
namespace
{
using Row = RowEffectsPanelState::Row;
using RemoveRowEffect = std::function<async::Task<>(Row, std::int64_t, const std::string&, bool)>;

// Slot 0 once for each effect the chain held, engine only; the panel drops
// each from its list as it goes, so the chain view shrinks while it empties.
async::Task<> removeEveryEffect(RemoveRowEffect remove, Row row, std::vector<std::string> names, std::function<void()> droppedFirst)
{
    for (const auto& name : names)
    {
        auto removing = remove(row, 0, name, true);
        co_await removing;
        droppedFirst();
    }
}
} // namespace

bool RowEffectsPanelState::offersPresets() const
{
    return canMutate() && ! in.paramsOnly && in.beginGraphMutationBatch && in.endGraphMutationBatch && in.captureSavedEffects
           && in.restoreSavedEffects && in.onInsertPresetEffect && in.onPresetLoaded && in.onRemoveEffect && in.onEffectParamLive;
}

async::Task<> RowEffectsPanelState::loadPreset(std::string name)
{
    const auto* preset = findEffectChainPreset(name);
    if (preset == nullptr || ! offersPresets())
        return async::Task<>::completed();
    const auto alive = lifetime.token();
    const auto row = in.rowIndex;
    // The host's operations are copies, so a load that outlives the panel still ends its batch and its dialog.
    EffectChainPresetSteps<RowEffectsSnapshot> steps;
    steps.confirm = [confirm = dialogs.confirmPreset](const EffectChainPreset& p) { return confirm(p.name, p.confirmation); };
    steps.showProgress = dialogs.showPresetProgress;
    steps.capture = [capture = in.captureSavedEffects, row] { return capture(row); };
    steps.beginBatch = in.beginGraphMutationBatch;
    steps.endBatch = in.endGraphMutationBatch;
    steps.restore = in.restoreSavedEffects;
    steps.loaded = in.onPresetLoaded;
    // The chain as the panel showed it at the tap, for a load that outlives the panel.
    steps.emptyChain = [this, alive, remove = in.onRemoveEffect, row, shownAtTap = names] {
        return removeEveryEffect(remove, row, alive.isCancelled() ? shownAtTap : names, [this, alive] {
            if (alive.isCancelled() || names.empty())
                return;
            names.erase(names.begin());
            if (! keys.empty())
                keys.erase(keys.begin());
            if (! bypass.empty())
                bypass.erase(bypass.begin());
            // The saved slots no longer match the shrinking live chain; the reload brings them back.
            slots.clear();
            changed();
        });
    };
    steps.insert = [insert = in.onInsertPresetEffect, row](const std::string& effect) { return insert(row, effect); };
    steps.setParameter = [this, alive, gate = in.canMutateProject, live = in.onEffectParamLive, row](std::int64_t slot, const std::string& parameter,
                                                                                                      const EncodableValue& value) {
        if (! alive.isCancelled())
            return values->setTrackEffectParam(keys, row, slot, parameter, value);
        return gate() ? live(row, slot, parameter, value) : async::Task<>::completed();
    };
    steps.reload = [this, alive] { return alive.isCancelled() ? async::Task<>::completed() : loadEffects(true); };
    return loadEffectChainPreset(*preset, std::move(steps));
}

} // namespace tramelo::widgets

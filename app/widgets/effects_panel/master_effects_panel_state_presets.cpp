#include "app/widgets/effects_panel/effect_chain_presets.h"
#include "app/widgets/effects_panel/master_effects_panel_state.h"

namespace tramelo::widgets
{
namespace
{
using Index = MasterEffectsPanelState::Index;
using RemoveMasterEffect = std::function<async::Task<>(Index, const std::string&, bool)>;

// Slot 0 once for every effect the chain held when emptying began, engine
// only, then the chain read again.
async::Task<> removeEveryMasterEffect(RemoveMasterEffect remove, std::vector<std::string> names, std::function<async::Task<>()> reload)
{
    for (const auto& name : names)
    {
        auto removing = remove(0, name, true);
        co_await removing;
    }
    auto reloading = reload();
    co_await reloading;
}
} // namespace

bool MasterEffectsPanelState::offersPresets() const
{
    return core->canMutate() && in.beginGraphMutationBatch && in.endGraphMutationBatch && in.captureSavedEffects && in.restoreSavedEffects
           && in.onInsertPresetEffect && in.onPresetLoaded && in.onRemoveEffect && in.onEffectParamLive;
}

async::Task<> MasterEffectsPanelState::loadPreset(std::string name)
{
    const auto* preset = findEffectChainPreset(name);
    if (preset == nullptr || ! offersPresets())
        return async::Task<>::completed();
    const auto alive = lifetime.token();
    // The host's operations are copies, so a load that outlives the panel still ends its batch and its dialog.
    const auto reload = [this, alive] { return alive.isCancelled() ? async::Task<>::completed() : core->loadEffects(false); };
    EffectChainPresetSteps<MasterEffectsSnapshot> steps;
    steps.confirm = [confirm = dialogs.confirmPreset](const EffectChainPreset& p) { return confirm(p.name, p.confirmation); };
    steps.showProgress = dialogs.showPresetProgress;
    steps.capture = in.captureSavedEffects;
    steps.beginBatch = in.beginGraphMutationBatch;
    steps.endBatch = in.endGraphMutationBatch;
    steps.restore = in.restoreSavedEffects;
    steps.loaded = in.onPresetLoaded;
    steps.emptyChain = [this, alive, remove = in.onRemoveEffect, reload, shownAtTap = core->effectNames()] {
        return removeEveryMasterEffect(remove, alive.isCancelled() ? shownAtTap : core->effectNames(), reload);
    };
    steps.insert = in.onInsertPresetEffect;
    // The editor's callback applies its own mutation gate.
    steps.setParameter = [live = in.onEffectParamLive](std::int64_t slot, const std::string& parameter, const EncodableValue& value) {
        return live(slot, parameter, value);
    };
    steps.reload = reload;
    return loadEffectChainPreset(*preset, std::move(steps));
}

} // namespace tramelo::widgets

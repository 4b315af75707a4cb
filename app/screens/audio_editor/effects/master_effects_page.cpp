/*
 * Builds the callbacks and values through which the master effects panel reaches the editor, and
 * owns that panel as a child filling the page. Names, parameters and meters are read straight from
 * TrameloEngine, while chain changes go through the editor's chain edits. In the other direction
 * the panel hands over its reload, playback refetch and reveal functions, held under the page's
 * lifetime token. Tempo and the copied-effects flag are plain values, so they stay as built until
 * updateValues() passes newer ones.
 */
#include "app/screens/audio_editor/effects/master_effects_page.h"

#include "app/core/debug_log.h"
#include "app/helpers/mix_change_highlighter.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/editor_undo_manager.h"
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/effects/editor_effect_preset_host.h"
#include "app/screens/audio_editor/editor_app_lifecycle.h"
#include "app/screens/audio_editor/plugins/editor_desktop_plugins.h"
#include "app/widgets/effects_panel/master_effects_panel.h"
#include "embedding/async/run_detached.h"
#include "tramelo_engine/tramelo_engine.h"

namespace tramelo
{
namespace
{
// A copy the panel does not await; its failure is logged, never thrown into the view.
async::Task<> loggedCopy(async::Task<> copy)
{
    // The task is a by-value parameter, so this coroutine holds it for the whole copy; awaiting it
    // inside the try is what brings its std::exception to the handler.
    try
    {
        co_await copy;
    }
    catch (const std::exception& e)
    {
        debugPrint(std::string("[AudioEditor] copy master effects failed: ") + e.what());
    }
}
} // namespace

// The editor state, chain edits and plug-in list are captured by reference, so they must outlive
// the returned inputs. pageAlive must be a token that can be cancelled:
// RegisteredPanelCallback::set throws std::invalid_argument otherwise.
widgets::MasterEffectsPanelInputs masterEffectsPageInputs(AudioEditorScreenState2& state, async::CancellationToken pageAlive)
{
    using Index = std::int64_t;
    auto& objects = state.objects();
    auto& edits = *objects.effectChainEdits;
    auto registrations = objects.fxPanelRegistrations;
    auto& plugins = *objects.desktopPlugins;
    // After a paste or a clear (and every master undo step): the panel's chain again, then the editor view.
    const auto graphChanged = [&state, registrations] {
        // With no live panel registered this does nothing and returns false; the editor view is
        // refreshed either way.
        registrations->masterFxPanelReload();
        state.refreshAudioEditorView();
    };

    widgets::MasterEffectsPanelInputs in;
    in.canMutateProject = [&state] { return state.allowProjectMutation(); };
    // If pageAlive is already cancelled, set drops the earlier registration and stores nothing, so
    // a late call from a closing page leaves no callback behind.
    in.registerReload = [registrations, pageAlive](std::function<void()> reload) {
        registrations->masterFxPanelReload.set(std::move(reload), pageAlive);
    };
    in.loadProjectEffectSlots = [&edits] { return edits.masterProjectEffectSlots(); };
    in.onRemoveUnavailableEffect = [&edits](const EffectSnapshot& slot) { return edits.removeUnavailableMasterEffect(slot); };
    in.onReorderProjectEffectSlots = [&edits](Index from, Index to) { return edits.reorderMasterProjectEffectSlots(from, to); };
    in.loadEffectNames = [] { return TrameloEngine::getMasterEffects(); };
    in.loadEffectIds = [] { return TrameloEngine::getMasterEffectIds(); };
    in.loadEffectInstanceIds = [] { return TrameloEngine::getMasterEffectInstanceIds(); };
    in.loadEffectBypass = [](Index i) { return TrameloEngine::getMasterEffectBypassState(i); };
    in.undoHistoryStepCount = [&state] { return state.undoManager().historyStepCount(); };
    in.onBypassEffect = [&edits](Index i, bool bypassed) { return edits.bypassMasterEffect(i, bypassed); };
    in.onReorderEffects = [&edits](Index from, Index to) { return edits.reorderMasterEffects(from, to); };
    in.onRemoveEffect = [&edits](Index i, const std::string& name, bool engineOnly) { return edits.removeMasterEffect(i, name, engineOnly); };
    in.onInsertEffect = [&edits](const std::string& effect) { return edits.insertMasterEffect(effect); };
    in.loadEffectParameters = [](Index i) { return TrameloEngine::getMasterPluginParameters(i); };
    in.onEffectParamLive = [&edits](Index i, const std::string& id, const embedding::EncodableValue& value) {
        return edits.masterEffectParamLive(i, id, value);
    };
    in.onEffectParamCommitted = [&edits](Index i, const std::string& id, const embedding::EncodableValue& before,
                                         const embedding::EncodableValue& after) { return edits.masterEffectParamCommitted(i, id, before, after); };
    in.onEffectParamsCommitted = [&edits](Index i, std::vector<EffectParamChange> changes, std::string description) {
        return edits.masterEffectParamsCommitted(i, std::move(changes), std::move(description));
    };
    in.desktopPluginsForPicker = [&plugins] { return plugins.cachedDesktopPluginsForPicker(); };
    in.onToggleDesktopPluginFavorite = [&plugins](const std::string& id) { return plugins.toggleDesktopPluginFavorite(id); };
    in.onShowPluginManager = [&plugins] { return plugins.showDesktopPluginManagerDialog(); };
    // Only where the engine can show a plug-in's own window.
    if (objects.platformCapabilities.nativePluginEditor)
        in.onOpenEffectEditor = [&state](Index i) {
            // This call goes to the engine without passing through the chain edits, so permission
            // is checked here; a refusal answers false and opens nothing.
            if (! state.allowProjectMutation())
                return async::Task<bool>::completed(false);
            return TrameloEngine::openMasterPluginEditor(i);
        };
    in.onCopyEffects = [&edits] { async::runDetached(loggedCopy(edits.copyMasterEffects())); };
    in.onPasteEffects = [&edits, graphChanged] { return edits.pasteMasterEffects(graphChanged); };
    in.onClearEffects = [&edits, graphChanged] { return edits.clearMasterEffects(graphChanged); };
    in.hasCopiedEffects = edits.hasCopiedEffects();
    in.tempoBpm = state.project().tempo;
    bindMasterEffectPresetHost(in, edits, *objects.effectChains);
    in.loadCompressorMeter = [](Index i) { return TrameloEngine::getMasterCompressorMeter(i); };
    in.loadEqWaveform = [](Index i, std::int64_t count) { return TrameloEngine::getMasterEqWaveform(i, count); };
    in.loadStereoScope = [](Index i, std::int64_t count) { return TrameloEngine::getMasterStereoScope(i, count); };
    in.appLifecycle = state.appLifecycleHooks().appLifecycle;
    in.registerPlaybackRefetch = [registrations, pageAlive](std::function<void()> refetch) {
        registrations->masterFxPanelPlaybackRefresh.set(std::move(refetch), pageAlive);
    };
    in.registerRevealParameter = [registrations, pageAlive](std::function<async::Task<>(Index, std::string)> reveal) {
        // The registration returns nothing while reveal is a task, so it is started detached.
        // reveal takes the id by value, so the task does not rely on the caller's string
        // reference.
        registrations->masterFxPanelRevealParameter.set(
            [reveal = std::move(reveal)](std::int64_t i, const std::string& id) { async::runDetached(reveal(i, id)); }, pageAlive);
    };
    // Replaces whatever the hook held before. It captures the editor state and the registrations
    // but not the page, so a call after the page has gone touches no destroyed component.
    edits.hooks().onMasterFxGraphChanged = graphChanged;
    return in;
}

// The token comes from lifetime, which is already constructed when this body runs. No bounds are
// set here, so resized() is not reached before masterPanel exists.
MasterEffectsPage::MasterEffectsPage(AudioEditorScreenState2& s, MixChangeHighlighter& highlighter) : state(s)
{
    setComponentID("master_effects_page");
    masterPanel = std::make_unique<widgets::MasterEffectsPanel>(masterEffectsPageInputs(state, lifetime.token()), &highlighter);
    addAndMakeVisible(*masterPanel);
}

MasterEffectsPage::~MasterEffectsPage()
{
    // Cancelling withdraws the stored functions while the panel still exists. In the reverse
    // order, a reload or playback tick arriving during the panel's destruction could call into it.
    lifetime.cancel();
    masterPanel.reset();
}

void MasterEffectsPage::updateValues()
{
    const auto tempo = state.project().tempo;
    // A copy (here or on a row) only refreshes the view, so Paste follows the clipboard here.
    const auto copied = state.objects().effectChainEdits->hasCopiedEffects();
    const auto& shown = masterPanel->state().inputs();
    // Both values must match to skip the update. With 120 shown and 120 in the project, a first
    // copy still turns the flag from false to true, so the panel is updated.
    if (shown.tempoBpm == tempo && shown.hasCopiedEffects == copied)
        return;
    // A full copy carries every callback over unchanged, so nothing is registered or bound again
    // for a new tempo or flag.
    auto in = shown;
    in.tempoBpm = tempo;
    in.hasCopiedEffects = copied;
    masterPanel->update(std::move(in));
}

void MasterEffectsPage::resized() { masterPanel->setBounds(getLocalBounds()); }

} // namespace tramelo

#pragma once

// The master bus's chain panel state: the row panel's chain core
// (RowEffectsPanelState) in the master scope, fed by master inputs without a
// row argument, plus what only the master panel does: the reload it hands
// its host, and a removal that checks the chain it confirmed is still the
// engine's. No spinner, no params-only mode, no focus, no height report.
//
// Message thread only. Operations handed to the host carry a liveness token
// and do nothing once the state has gone.

#include "app/models/master_effects_snapshot.h"
#include "app/widgets/effects_panel/row_effects_panel_state.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tramelo::widgets
{

struct MasterEffectsPanelInputs
{
    using Index = std::int64_t;
    // Required: the gate, the reload hand-off, the chain reads, the playback
    // refetch hand-off, the live visuals' reads and the host's count of undos
    // and redos begun (a value sent before it moved no longer stands).
    std::function<bool()> canMutateProject;
    // Receives, once at start, an operation that reloads the chain while the panel is shown.
    std::function<void(std::function<void()>)> registerReload;
    std::function<async::Task<std::vector<std::string>>()> loadEffectNames;
    std::function<async::Task<std::vector<std::string>>()> loadEffectIds;
    std::function<async::Task<bool>(Index index)> loadEffectBypass;
    // The engine's instance of each effect, in chain order.
    std::function<async::Task<std::vector<std::string>>()> loadEffectInstanceIds;
    std::function<void(std::function<void()>)> registerPlaybackRefetch;
    std::function<std::uint64_t()> undoHistoryStepCount;
    std::function<async::Task<std::vector<double>>(Index index)> loadCompressorMeter;
    std::function<async::Task<std::vector<double>>(Index index, std::int64_t sampleCount)> loadEqWaveform;
    std::function<async::Task<std::vector<double>>(Index index, std::int64_t pointCount)> loadStereoScope;
    ui::AppLifecycle* appLifecycle = nullptr;

    // Optional; an edit whose operation is absent is not offered.
    std::function<async::Task<std::vector<ProjectEffectSlot>>()> loadProjectEffectSlots;
    std::function<async::Task<>(const EffectSnapshot&)> onRemoveUnavailableEffect;
    std::function<async::Task<>(Index from, Index to)> onReorderProjectEffectSlots;
    std::function<async::Task<>(Index index, bool bypassed)> onBypassEffect;
    std::function<async::Task<>(Index from, Index to)> onReorderEffects;
    std::function<async::Task<>(Index index, const std::string& name, bool engineOnly)> onRemoveEffect;
    std::function<async::Task<>(const std::string& effect)> onInsertEffect;
    std::function<async::Task<std::vector<ParameterDescription>>(Index index)> loadEffectParameters;
    std::function<async::Task<>(Index index, const std::string& name, const EncodableValue& value)> onEffectParamLive;
    std::function<async::Task<>(Index index, const std::string& effectName, const std::string& parameterId, const std::string& parameterName)>
        onEffectAutomationRequest;
    std::function<async::Task<std::vector<Json>>()> desktopPluginsForPicker;
    std::function<async::Task<>(const std::string& pluginId)> onToggleDesktopPluginFavorite;
    std::function<async::Task<>()> onShowPluginManager;
    // Absent where the platform cannot show plug-in windows.
    std::function<async::Task<bool>(Index index)> onOpenEffectEditor;
    std::function<async::Task<>(Index index, const std::string& name, const EncodableValue& oldValue, const EncodableValue& newValue)>
        onEffectParamCommitted;
    // Commits of one effect as one undo step with the description (a page's Reset).
    std::function<async::Task<>(Index index, std::vector<EffectParamChange> changes, std::string description)> onEffectParamsCommitted;
    std::function<void()> onCopyEffects;
    std::function<async::Task<>()> onPasteEffects;
    std::function<async::Task<>()> onClearEffects;
    bool hasCopiedEffects = false;
    double tempoBpm = 120.0;
    std::function<void(std::function<async::Task<>(Index index, std::string name)>)> registerRevealParameter;

    // The preset strip's host, all of them or no strip (as the row panel's).
    std::function<async::Task<>()> beginGraphMutationBatch;
    std::function<async::Task<>()> endGraphMutationBatch;
    std::function<async::Task<MasterEffectsSnapshot>()> captureSavedEffects;
    std::function<async::Task<>(MasterEffectsSnapshot)> restoreSavedEffects;
    std::function<async::Task<>(const std::string& effect)> onInsertPresetEffect;
    std::function<async::Task<>(const MasterEffectsSnapshot& before, const MasterEffectsSnapshot& after)> onPresetLoaded;
};

// The core's inputs for the master chain: each read and edit without its row.
RowEffectsPanelInputs masterChainCoreInputs(const MasterEffectsPanelInputs& in);

class MasterEffectsPanelState
{
public:
    using Index = std::int64_t;
    static constexpr std::int64_t maxEntriesWithAdd = 10;

    MasterEffectsPanelState(MasterEffectsPanelInputs inputs, RowEffectsPanelDialogs dialogs, std::function<void()> onChanged);
    ~MasterEffectsPanelState();

    MasterEffectsPanelState(const MasterEffectsPanelState&) = delete;
    MasterEffectsPanelState& operator=(const MasterEffectsPanelState&) = delete;

    // Loads the chain and hands the host its reload and refetches.
    void start();
    // New inputs only rebuild: nothing is reloaded on their account.
    void update(MasterEffectsPanelInputs next);
    void dispose();

    RowEffectsPanelState& chain() noexcept { return *core; }
    const RowEffectsPanelState& chain() const noexcept { return *core; }
    const MasterEffectsPanelInputs& inputs() const noexcept { return in; }

    // Below ten displayed entries, while inserts are offered.
    bool showsAddTile() const;

    // The host's reload: the chain again, while shown, and the open page's values.
    async::Task<> reload();
    // "Delete Effect?", then a fresh read of the chain: when the effect at
    // the index is no longer the one confirmed, nothing is removed and the
    // chain reloads.
    async::Task<> confirmRemove(Index live);

    // ---- Presets (master_effects_panel_state_presets.cpp)
    bool offersPresets() const;
    // Confirms, then replaces the master chain with the preset's as one step.
    async::Task<> loadPreset(std::string name);

private:
    async::Task<> reloadBody(async::CancellationToken alive);
    async::Task<> removeBody(Index live, std::string confirmedKey, std::string name, async::CancellationToken alive);

    MasterEffectsPanelInputs in;
    RowEffectsPanelDialogs dialogs;
    async::CancellationSource lifetime;
    std::unique_ptr<RowEffectsPanelState> core;
};

} // namespace tramelo::widgets

#pragma once

// The state of an effect chain panel, without a window: the chain as the
// engine reports it (names, stable keys, bypass flags, the saved slots of
// missing plug-ins), the three index spaces, loads, selection, reorder,
// removal, the add-effect flow, the chain menu, the refetches its host calls
// and the height report. An open effect's page is its ParamPageLoader's, with
// the pending values of live edits in its EffectParamValues. It never changes
// the project: every read and edit is one of its inputs. The views
// (RowEffectsPanel) draw it and call it.
//
// Everything runs on the message thread. Loads are numbered: only the newest
// one writes its result, so an older load finishing last cannot put back a
// stale chain. Operations handed to the host carry a liveness token and do
// nothing once the state has gone.

#include "app/core/json_text.h"
#include "app/helpers/effect_chains/project_plugin_recovery.h"
#include "app/models/effect_param_change.h"
#include "app/models/effect_snapshot.h"
#include "app/models/row_effects_snapshot.h"
#include "embedding/encodable_value.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::ui
{
class AppLifecycle;
}

namespace tramelo::widgets
{

using embedding::EncodableValue;
// A parameter as the engine describes it: "name", "value" and the rest, numbers, truth values or texts.
using ParameterDescription = embedding::EncodableMap;
class EffectParamValues;
class EffectVisualPolls;
class ParamPageLoader;

using tramelo::ProjectEffectSlot;

// Whose chain: a row's (halo scope "row:<r>", tiles "device_effect_<key>")
// or the master's ("master", "master_effect_<key>").
struct EffectChainScope
{
    std::string haloScope;
    std::string tileKeyPrefix;

    static EffectChainScope row(std::int64_t row);
    static EffectChainScope master();
    bool isMaster() const;
};

// One entry of a chain as the views show it: a live effect by its stable
// key, or the saved slot of a missing plug-in ("unavailable:<id>#<n>").
struct EffectChainEntry
{
    std::string key;
    std::optional<std::int64_t> live;
    const ProjectEffectSlot* slot = nullptr;
};

struct RowEffectsPanelInputs
{
    using Row = std::int64_t;
    // Required: the gate, the chain reads, the height report, the playback
    // refresh and the history count.
    std::function<bool()> canMutateProject;
    std::function<async::Task<std::vector<std::string>>(Row)> loadEffectNames;
    std::function<async::Task<std::vector<std::string>>(Row)> loadEffectIds;
    std::function<async::Task<bool>(Row, std::int64_t index)> loadEffectBypass;
    // The engine's instance of each effect, in chain order: the open effect is
    // found again by it, as equal effects share a stable key once one is put
    // back before another. An answer whose count differs from the names' falls
    // back to the keys.
    std::function<async::Task<std::vector<std::string>>(Row)> loadEffectInstanceIds;
    std::function<void(double height)> onContentHeightChanged;
    // The host's refreshes: the parameter read-back it runs on playback ticks,
    // and (optional) the chain after an outside change.
    std::function<void(std::function<void()>)> registerPlaybackRefetch;
    std::function<void(std::function<void()>)> registerRefetch;
    // The host's count of undos and redos begun; a value the page sent
    // before it moved no longer stands over the engine's read.
    std::function<std::uint64_t()> undoHistoryStepCount;
    // The open page's live visuals: the engine's meter, waveform and scope
    // reads (the engine client's default reply on a failure).
    std::function<async::Task<std::vector<double>>(Row, std::int64_t index)> loadCompressorMeter;
    std::function<async::Task<std::vector<double>>(Row, std::int64_t index, std::int64_t sampleCount)> loadEqWaveform;
    std::function<async::Task<std::vector<double>>(Row, std::int64_t index, std::int64_t pointCount)> loadStereoScope;
    // The application's lifecycle; visuals run only while it is resumed. None
    // (a test without a window) counts as resumed throughout.
    ui::AppLifecycle* appLifecycle = nullptr;

    Row rowIndex = 0;
    // The row's id, where the host keeps one panel per row (-1: the panel
    // shows whichever row stands at `rowIndex`). A new index with the same id
    // is the row moving, and a drag held on it is committed there.
    std::int64_t rowId = -1;
    double minHeight = 176.0;

    // Optional; an edit whose operation is absent is not offered.
    std::function<async::Task<std::vector<ProjectEffectSlot>>()> loadProjectEffectSlots;
    std::function<async::Task<>(const EffectSnapshot&)> onRemoveUnavailableEffect;
    std::function<async::Task<>(std::int64_t from, std::int64_t to)> onReorderProjectEffectSlots;
    std::function<async::Task<>(Row, std::int64_t index, bool bypassed)> onBypassEffect;
    std::function<async::Task<>(Row, std::int64_t from, std::int64_t to)> onReorderEffects;
    std::function<async::Task<>(Row, std::int64_t index, const std::string& name, bool engineOnly)> onRemoveEffect;
    std::function<async::Task<>(Row, const std::string& effect)> onInsertEffect;
    // An empty list when the engine cannot answer.
    std::function<async::Task<std::vector<ParameterDescription>>(Row, std::int64_t index)> loadEffectParameters;
    std::function<async::Task<std::vector<Json>>()> desktopPluginsForPicker;
    std::function<async::Task<>(const std::string& pluginId)> onToggleDesktopPluginFavorite;
    std::function<async::Task<>()> onShowPluginManager;
    // Absent where the platform cannot show plug-in windows.
    std::function<async::Task<bool>(Row, std::int64_t index)> onOpenEffectEditor;
    std::function<void(Row, std::int64_t index, const std::string& name)> onOnboardingEffectAdded;
    // The parameter edits of an open page; a page offers editing only with both.
    std::function<async::Task<>(Row, std::int64_t index, const std::string& name, const EncodableValue& value)> onEffectParamLive;
    std::function<async::Task<>(Row, std::int64_t index, const std::string& name, const EncodableValue& oldValue, const EncodableValue& newValue)>
        onEffectParamCommitted;
    // Optional: commits of one effect recorded as one undo step with the
    // description (a page's Reset); without it each commit is its own step.
    std::function<async::Task<>(Row, std::int64_t index, std::vector<EffectParamChange> changes, std::string description)>
        onEffectParamsCommitted;
    std::function<void()> onCopyEffects;
    std::function<async::Task<>()> onPasteEffects;
    std::function<async::Task<>()> onClearEffects;
    bool hasCopiedEffects = false;

    bool deviceLayout = false;
    bool paramsOnly = false;
    bool openParamsOnSelect = false;
    std::optional<std::int64_t> focusedEffectIndex;
    std::function<void(std::int64_t index)> onEffectSelected;
    std::function<void()> onEffectParamsClosed;

    // The project tempo, for the delay row's note divisions.
    double tempoBpm = 120.0;
    // Optional: the automation of a parameter (row, index, effect name,
    // parameter id, parameter name); without it a parameter offers no "Automate".
    std::function<async::Task<>(Row, std::int64_t index, const std::string& effectName, const std::string& parameterId,
                                const std::string& parameterName)>
        onRequestEffectAutomation;
    // Optional: receives the reveal of a parameter (index, name) when the state starts.
    std::function<void(std::function<async::Task<>(std::int64_t index, std::string name)>)> registerParameterReveal;

    // The preset strip's host, all of them or no strip: the engine batch
    // around a load, the chain as the editor saves it and its full restore,
    // a load's inserts (engine only: the whole load is one step) and that step.
    std::function<async::Task<>()> beginGraphMutationBatch;
    std::function<async::Task<>()> endGraphMutationBatch;
    std::function<async::Task<RowEffectsSnapshot>(Row)> captureSavedEffects;
    std::function<async::Task<>(RowEffectsSnapshot)> restoreSavedEffects;
    std::function<async::Task<>(Row, const std::string& effect)> onInsertPresetEffect;
    std::function<async::Task<>(const RowEffectsSnapshot& before, const RowEffectsSnapshot& after)> onPresetLoaded;
};

// What the panel asks its view to show: a confirmation, the add-effect dialog.
struct AddEffectDialogRequest
{
    std::vector<Json> plugins; // effect plug-ins only
    // The dialog has closed when these are called.
    std::function<void(const std::string& displayName)> pickBuiltIn;
    std::function<void(const std::string& pluginId)> pickOnDevice;
    std::function<async::Task<>(const std::string& pluginId)> toggleFavorite;
    std::function<async::Task<>()> showPluginManager;
};

// Every one is required: a missing one throws std::invalid_argument.
struct RowEffectsPanelDialogs
{
    // "Delete Effect?" with the given content text (empty for none); true to delete.
    std::function<async::Task<bool>(const std::string& content)> confirmDelete;
    std::function<void(AddEffectDialogRequest)> openAddEffect;
    // Lights the halo keys for the duration on the editor's highlighter.
    std::function<void(const std::vector<std::string>& keys, std::chrono::milliseconds duration)> flashHalos;
    // A preset's confirmation (title its name, content its text, both English;
    // true for "Load Preset") and the progress dialog, closed by what it returns.
    std::function<async::Task<bool>(const std::string& name, const std::string& text)> confirmPreset;
    std::function<std::function<void()>()> showPresetProgress;
};

enum class RowEffectsMenuAction
{
    copy,
    paste,
    clear
};

class RowEffectsPanelState
{
public:
    using Row = std::int64_t;

    RowEffectsPanelState(RowEffectsPanelInputs inputs, EffectChainScope scope, RowEffectsPanelDialogs dialogs, std::function<void()> onChanged);
    ~RowEffectsPanelState();

    RowEffectsPanelState(const RowEffectsPanelState&) = delete;
    RowEffectsPanelState& operator=(const RowEffectsPanelState&) = delete;

    // Loads with spinner and hands the host its refetch.
    void start();
    // New inputs: a new row refetches; a new focus re-syncs params-only mode.
    void update(RowEffectsPanelInputs next);
    // Withdraws everything handed out; waiting operations end.
    void dispose();

    const RowEffectsPanelInputs& inputs() const noexcept { return in; }
    const EffectChainScope& scope() const noexcept { return chainScope; }

    // ---- The chain, by live index
    const std::vector<std::string>& effectNames() const noexcept { return names; }
    const std::vector<std::string>& effectKeys() const noexcept { return keys; }
    const std::vector<bool>& bypassStates() const noexcept { return bypass; }
    const std::vector<ProjectEffectSlot>& projectSlots() const noexcept { return slots; }
    bool isLoading() const noexcept { return loading; }
    bool isMenuOpen() const noexcept { return menuOpen; }
    std::optional<std::int64_t> draggingIndex() const noexcept { return dragging; }
    std::optional<std::int64_t> openEffectIndex() const noexcept;
    const std::vector<ParameterDescription>& openEffectParams() const noexcept;
    bool paramsLoading() const noexcept;
    bool offersParamEdits() const noexcept { return in.onEffectParamLive && in.onEffectParamCommitted; }
    // The open page's values and loads, for its editors.
    EffectParamValues& paramValues() noexcept { return *values; }
    ParamPageLoader& paramPage() noexcept { return *pageLoader; }
    // The live visuals of the open page and their frames.
    EffectVisualPolls& effectVisuals() noexcept { return *visuals; }
    const EffectVisualPolls& effectVisuals() const noexcept { return *visuals; }
    // Whether the panel is onstage (shown, not in a hidden tab); visuals run only then.
    void setVisualsOnstage(bool onstage);
    bool canMutate() const;

    // ---- Index spaces
    bool hasUnavailableEffects() const;
    std::int64_t displayEffectCount() const;
    std::optional<std::int64_t> nativeEffectIndex(std::int64_t position) const;
    std::int64_t displayEffectIndex(std::int64_t live) const;
    // The entries in display order; the slots stay valid until the next load.
    std::vector<EffectChainEntry> displayEntries() const;
    std::string rawEffectIdAt(std::int64_t live) const;
    // The engine's instance of the effect at a display position; empty where unknown.
    std::string effectInstanceAtPosition(std::int64_t position) const;
    bool isLikelyExternalEffectSlot(std::int64_t live) const;
    std::vector<std::string> effectHaloKeys(std::int64_t live, const std::string& name) const;
    bool isSelected(std::int64_t live) const;
    bool isActive(std::int64_t live) const;

    // ---- What the views offer
    bool offersAdd() const;
    bool offersRemove() const;
    bool offersBypass() const;
    bool offersReorder() const;
    // An action is offered when its operation is given, and enabled as its state allows.
    bool offersMenuAction(RowEffectsMenuAction action) const;
    bool offersMenu() const;
    bool menuActionEnabled(RowEffectsMenuAction action) const;

    // ---- Operations
    async::Task<> loadEffects(bool showLoading = true);
    async::Task<> refetchAll();
    async::Task<> refetchParamsForPlayback();
    async::Task<> handleEffectSelected(std::int64_t live);
    async::Task<std::int64_t> resolveLiveEffectIndex(std::int64_t live);
    async::Task<> confirmRemove(std::int64_t live);
    // The removal of a missing plug-in's slot, for its tile to run once its
    // question is answered: by then the state may have gone, and it does nothing.
    std::function<async::Task<>()> unavailableRemover(EffectSnapshot snapshot);
    async::Task<> toggleDeviceBypass(std::int64_t live);
    // A drop in the strip, in display positions, to counted before the dragged entry is taken out.
    async::Task<> reorder(std::int64_t from, std::int64_t to);
    async::Task<> showAddEffectModal();
    async::Task<> tryOpenTrackPluginEditor(std::int64_t live);
    async::Task<> handleMenuAction(RowEffectsMenuAction action);
    void toggleMenu();
    void closeMenu();
    void dragStarted(std::int64_t position);
    void dragEnded();
    // The read-only inspection's Back.
    void closeOpenEffect();

    // ---- The open page (row_effects_panel_state_page.cpp)
    // Local display, live send and commit of a parameter of the open effect;
    // a parameter gone from the page meanwhile is left alone.
    void writeLocalParamValue(std::int64_t index, const std::string& name, const EncodableValue& value);
    void sendParamValue(std::int64_t index, const std::string& name, const EncodableValue& value);
    void commitParamValue(std::int64_t index, const std::string& name, const EncodableValue& oldValue, const EncodableValue& newValue);
    // Runs the body; the commits of the open effect it makes (across its
    // awaits) go to the host together, as one undo step with the description.
    async::Task<> commitAsOneUndoStep(std::string description, std::function<async::Task<>()> body);
    std::optional<double> sliderDragStart() const noexcept;
    void setSliderDragStart(std::optional<double> v) noexcept;
    std::optional<double> faderDragStart() const noexcept;
    void setFaderDragStart(std::optional<double> v) noexcept;
    int eqParametricTabIndex() const noexcept { return eqTab; }
    void setEqParametricTabIndex(int tab);
    // Back: the list again, the host told, and the tile highlighted after the frame unless another effect opened.
    void returnToEffectsList(std::int64_t index);
    // The tile at the index in its return-highlight look for 420 ms.
    void setReturnHighlight(std::int64_t index);
    std::optional<std::int64_t> returnHighlightIndex() const noexcept;
    static constexpr std::chrono::milliseconds returnHighlightLength { 420 };
    std::vector<std::string> paramHaloKeys(std::int64_t index, const std::string& name) const;
    void triggerHalos(const std::vector<std::string>& keys, std::chrono::milliseconds duration = std::chrono::milliseconds(800));
    // Opens the effect's page, picks the EQ tab and flashes the parameter three times.
    async::Task<> revealParameter(std::int64_t index, std::string wanted);
    bool offersAutomation() const noexcept { return static_cast<bool>(in.onRequestEffectAutomation); }
    // The chosen "Automate": the halos again, then the host's request.
    async::Task<> requestAutomation(std::int64_t index, std::string effectName, std::vector<std::string> haloKeys, std::string id, std::string name);

    std::optional<std::int64_t> selectedEffectIndexAfterReorder(std::int64_t from, std::int64_t to) const;
    void applyLocalReorder(std::int64_t from, std::int64_t to);

    // ---- Presets (row_effects_panel_state_presets.cpp)
    // The strip: while the chain may change and the host and the view give a load all it needs.
    bool offersPresets() const;
    // Confirms, then replaces the chain with the preset's as one step.
    async::Task<> loadPreset(std::string name);

    // After a frame: the laid-out height, reported when it moved by more than 0.5 px.
    void reportHeight(double laidOutHeight);

private:
    void makeVisuals();
    async::Task<> loadBody(bool showLoading, std::uint64_t number, async::CancellationToken alive);
    async::Task<> refetchBody(async::CancellationToken alive);
    async::Task<> selectBody(std::int64_t live, async::CancellationToken alive);
    async::Task<std::int64_t> resolveBody(std::int64_t live, async::CancellationToken alive);
    async::Task<> removeBody(std::int64_t live, async::CancellationToken alive);
    async::Task<> removeUnavailableBody(EffectSnapshot snapshot, async::CancellationToken alive);
    async::Task<> bypassBody(std::int64_t live, async::CancellationToken alive);
    async::Task<> reorderBody(std::int64_t from, std::int64_t to, async::CancellationToken alive);
    async::Task<> projectReorderBody(std::int64_t from, std::int64_t to, async::CancellationToken alive);
    async::Task<> addEffectBody(async::CancellationToken alive);
    async::Task<> insertBody(std::string effect, bool hosted, async::CancellationToken alive);
    async::Task<> openEditorBody(std::int64_t live, async::CancellationToken alive);
    async::Task<> menuBody(RowEffectsMenuAction action, async::CancellationToken alive);
    void syncExternallySelectedEffect(bool force);
    void closePage();
    void changed();
    bool shown() const noexcept { return ! lifetime.isCancelled(); }
    bool hasOpenParam(std::int64_t index, const std::string& name) const;
    // The page's controls go under a held slider or fader, whose release
    // never comes: its drag is committed as the release would have.
    void endHeldDrag();
    // The same without the commit: the drag's values went elsewhere.
    void dropHeldDrag();
    // The open effect is at `now` (-1: gone) in a chain read afresh: one that
    // left the page's place under a held drag takes the gesture's step with
    // it, and the page's controls are made anew so the rest of the press
    // reaches no other effect.
    void followOpenEffect(std::int64_t now);
    // Where the effect at the live index is in a fresh chain (-1: gone), by
    // instance where both reads have them, else by stable key.
    std::int64_t effectPlaceNow(std::int64_t live, const std::vector<std::string>& freshKeys,
                                const std::vector<std::string>& freshInstances) const;
    async::Task<> revealBody(std::int64_t index, std::string wanted, async::CancellationToken alive);
    async::Task<> emptyChainForPreset(async::CancellationToken alive);
    async::Task<> oneUndoStepBody(std::string description, std::function<async::Task<>()> body, async::CancellationToken alive);

    RowEffectsPanelInputs in;
    EffectChainScope chainScope;
    RowEffectsPanelDialogs dialogs;
    std::function<void()> onChanged;
    async::CancellationSource lifetime;

    std::vector<std::string> names, keys;
    // Empty unless the host reads instances and they matched the names.
    std::vector<std::string> instances;
    std::vector<bool> bypass;
    std::vector<ProjectEffectSlot> slots;
    bool loading = true;
    bool menuOpen = false;
    std::optional<std::int64_t> dragging;
    // The newest value a held slider or fader sent, with the row it went to.
    struct HeldDragSend
    {
        std::int64_t row, index;
        std::string name;
        EncodableValue value;
    };
    std::optional<HeldDragSend> heldDragSend;
    std::uint64_t latestLoad = 0;
    std::optional<double> lastReportedHeight;
    bool shownMutable = true;
    // The loader reads the values, so it goes first.
    std::unique_ptr<EffectParamValues> values;
    std::unique_ptr<ParamPageLoader> pageLoader;
    int eqTab = 0;
    std::optional<std::uint64_t> returnHighlightTimer;
    std::unique_ptr<EffectVisualPolls> visuals;
};

} // namespace tramelo::widgets

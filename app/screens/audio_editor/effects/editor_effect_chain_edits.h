#pragma once

// The editor's edits of row and master effect chains, as the panels call
// them: each is one undo step that changes the engine, keeps the saved chain
// (with the slots of plug-ins this device cannot load) in step, and reports
// to producer capture and analytics. Edits of one chain run one after
// another; the chain clipboard copies, pastes and clears whole chains with
// their effect automation. Message thread; made with the editor and reached
// through EditorStateObjects.

#include "app/core/serial_task_queue.h"
#include "app/helpers/effect_chains/project_plugin_recovery.h"
#include "app/models/automation_lane_snapshot.h"
#include "app/models/effect_param_change.h"
#include "app/screens/audio_editor/effects/effects_clipboard_entry.h"
#include "app/screens/audio_editor/persisted_undo_snapshots.h"
#include "app/screens/audio_editor/producer_manual_edit.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/completer.h"
#include "embedding/async/task.h"
#include "embedding/encodable_value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

class EditorEffectChains;
class EditorRowTable;
class EditorUndoManager;
struct EditorStateObjects;
struct ProjectModel;

class EditorEffectChainEdits
{
public:
    using Value = embedding::EncodableValue;

    struct Session
    {
        ProjectModel& project;
        EditorRowTable& rows;
        EditorStateObjects& objects;
        EditorUndoManager& undo;
        async::CancellationToken alive;
    };

    // Required: a missing one throws std::invalid_argument.
    struct Services
    {
        std::function<bool()> allowProjectMutation;
        std::function<void(const std::function<void()>& update)> refreshAudioEditorView;
        RecordProducerManualEdit recordProducerManualEdit;
        std::function<void(const std::string& english)> showSmallNotice;
        // The row's saved lanes other than volume.
        std::function<std::vector<AutomationLaneSnapshot>(std::size_t row)> pluginAutomationLanesForRowSave;
        std::function<async::Task<>(std::int64_t row)> syncNativeAutomationForRow;
        // The row changes under way, or an empty task when none is: the
        // engine may already have its rows in their new order.
        std::function<async::Task<>()> rowChangesUnderWay;
    };

    // What the automation targets and the master page register once they
    // exist; until then theirs do nothing. The right panel's are the editor's.
    struct Hooks
    {
        std::function<async::Task<>(std::int64_t row, std::string oldInstanceId, std::string newInstanceId)>
            remapRowEffectAutomationInstance = [](std::int64_t, std::string, std::string) { return async::Task<>::completed(); };
        std::function<void(std::int64_t row)> scheduleAutomationTargetsRefreshForRow = [](std::int64_t) {};
        std::function<void()> scheduleAutomationTargetsRefreshForAllRows = [] {};
        std::function<async::Task<>(std::int64_t row)> refreshAutomationTargetsForRow
            = [](std::int64_t) { return async::Task<>::completed(); };
        // Effect index, parameter id, value, row (none for the master).
        std::function<void(std::int64_t effectIndex, const std::string& paramId, const Value& value,
                           std::optional<std::int64_t> row)>
            updateAutomationTargetBaselineForEffectParameter
            = [](std::int64_t, const std::string&, const Value&, std::optional<std::int64_t>) {};
        // Set by the editor that owns the panel; an unset one fails loudly.
        std::function<void(std::int64_t row, std::int64_t index)> syncTabletRowFxSelectionAfterRemove;
        std::function<void(std::int64_t row)> clearTabletRowFxSelectionForRow;
        std::function<void(std::int64_t row)> followTabletRowFxSelection;
        std::function<void()> onMasterFxGraphChanged = [] {};
    };

    EditorEffectChainEdits(Session session, Services services);

    Hooks& hooks() noexcept { return registered; }

    // ---- Project chains with their missing slots
    async::Task<std::vector<ProjectEffectSlot>> rowProjectEffectSlots(std::int64_t row);
    async::Task<> removeUnavailableRowEffect(std::int64_t row, EffectSnapshot snapshot);
    async::Task<> reorderRowProjectEffectSlots(std::int64_t row, std::int64_t from, std::int64_t to);
    async::Task<std::vector<ProjectEffectSlot>> masterProjectEffectSlots();
    async::Task<> removeUnavailableMasterEffect(EffectSnapshot snapshot);
    async::Task<> reorderMasterProjectEffectSlots(std::int64_t from, std::int64_t to);

    // ---- Row chain edits
    // engineOnly: a preset load's insert, recorded by the load's one step.
    async::Task<> insertRowEffect(std::int64_t row, std::string pathOrName, bool engineOnly = false);
    // engineOnly: the preset loader empties a chain it records as one step itself.
    async::Task<> removeRowEffect(std::int64_t row, std::int64_t index, std::string name, bool engineOnly);
    async::Task<> reorderRowEffects(std::int64_t row, std::int64_t from, std::int64_t to);
    async::Task<> bypassRowEffect(std::int64_t row, std::int64_t index, bool bypassed);
    // Ends once every edit queued on any chain so far has ended, and every
    // edit held for a history step that has ended has taken its turn: what an
    // undo waits for, since an edit under way is the newest step.
    async::Task<> editsSettled();

    async::Task<> rowEffectParamLive(std::int64_t row, std::int64_t index, std::string paramId, Value value);
    async::Task<> rowEffectParamCommitted(std::int64_t row, std::int64_t index, std::string paramId, Value before, Value after);
    // Several parameters of one effect (a page's Reset) as one undo step with the description.
    async::Task<> rowEffectParamsCommitted(std::int64_t row, std::int64_t index, std::vector<EffectParamChange> changes,
                                           std::string description);
    // A preset the panel built: the whole change as one step.
    async::Task<> rowPresetCommitted(RowEffectsSnapshot before, RowEffectsSnapshot after);

    // ---- Master chain edits
    async::Task<> insertMasterEffect(std::string pathOrName, bool engineOnly = false);
    async::Task<> removeMasterEffect(std::int64_t index, std::string name, bool engineOnly);
    async::Task<> reorderMasterEffects(std::int64_t from, std::int64_t to);
    async::Task<> bypassMasterEffect(std::int64_t index, bool bypassed);
    async::Task<> masterEffectParamLive(std::int64_t index, std::string paramId, Value value);
    async::Task<> masterEffectParamCommitted(std::int64_t index, std::string paramId, Value before, Value after);
    async::Task<> masterEffectParamsCommitted(std::int64_t index, std::vector<EffectParamChange> changes, std::string description);
    async::Task<> masterPresetCommitted(MasterEffectsSnapshot before, MasterEffectsSnapshot after);

    // ---- Clipboard
    bool hasCopiedEffects() const noexcept;
    async::Task<> copyRowEffects(std::int64_t row);
    async::Task<> pasteRowEffects(std::int64_t row);
    async::Task<> clearRowEffects(std::int64_t row);
    async::Task<CopiedRowEffectsEntry> captureCopiedRowEffectsEntry(std::int64_t row);
    async::Task<> applyCopiedRowEffectsEntry(std::int64_t row, CopiedRowEffectsEntry entry);
    // The master keeps no effect automation: lanes on the clipboard stay there.
    async::Task<> copyMasterEffects();
    async::Task<> pasteMasterEffects(std::function<void()> afterApply);
    async::Task<> clearMasterEffects(std::function<void()> afterApply);

    // ---- Global effect bypass: every effect off, rows at unity gain, centre
    // pan and flat volume in the engine, then everything back. Not an undo step.
    bool globalFxBypassed() const noexcept { return globalBypass; }
    async::Task<> toggleGlobalFxBypass(bool bypass);
    // A render of the project's mix (export, capture). The bypass is a
    // listening comparison, not the mix: while it holds, the engine plays the
    // project's mix again for the render and is forced once more after it. A
    // press meanwhile waits for the render.
    async::Task<std::string> renderWithBypassLifted(std::function<async::Task<std::string>()> render);
    // While the bypass is on, a capture takes each effect's flag as recorded
    // (rows by instance id, so moved effects keep theirs; the master by place).
    void applyRecordedBypass(bool master, EffectChain& captured) const;

private:
    // The chain an edit is on: a row's by its index, or the master's when none.
    using ChainScope = std::optional<std::int64_t>;
    // A project chain: the live chain with the saved missing slots in place.
    struct ProjectChain
    {
        std::int64_t rowId = -1;
        EffectChain effects;
    };

    // The bodies that take the editor's lifetime token (the edits' own below
    // as well) end Cancelled at an engine wait the editor did not outlive,
    // instead of resuming into it.
    async::Task<> toggleGlobalFxBypassBody(bool bypass, async::CancellationToken alive);
    async::Task<> snapshotFxBypassState(async::CancellationToken alive);
    // recordedOnly: only the effects the records hold (after a render lifted the bypass).
    async::Task<> forceBypassAllFx(async::CancellationToken alive, bool recordedOnly = false);
    async::Task<> restoreFxBypassState(async::CancellationToken alive);
    async::Task<std::string> renderWithBypassLiftedBody(std::function<async::Task<std::string>()> render,
                                                        async::CancellationToken alive);
    // The chains a row plays, as the engine's forceIndividualRow: its calls' chain and, for a lead, its own.
    std::vector<bool> chainsPlayedBy(std::int64_t row) const;
    // An effect's bypass set (or undone) while the global bypass holds it is the
    // user's from then on: neither a save nor turning the bypass off puts the
    // recorded flag back over it.
    async::Task<> releaseRecordedBypass(ChainScope chain, std::int64_t index, async::CancellationToken alive);
    async::Task<> applyCopiedRowEffectsEntryBody(std::int64_t row, CopiedRowEffectsEntry entry, async::CancellationToken alive);
    async::Task<CopiedRowEffectsEntry> copiedRowEffectsEntryNow(std::int64_t row, async::CancellationToken alive);
    async::Task<> copyRowEffectsNow(std::int64_t row, async::CancellationToken alive);
    async::Task<> copyMasterEffectsNow(async::CancellationToken alive);

    // The edit in a turn of its chain (EditorEffectChains), run only when
    // the project may be changed as its turn comes: the one gate of the edits.
    // While an undo, a redo or a jump asked before it has not ended, the edit
    // is held before its chain's turns, in the order edits were asked: its
    // step would wait for the history step inside the turn, and the history
    // step's own rebuild of that chain would queue behind it.
    // A row's edit is asked on the row at that index then, and lands on that
    // row wherever it is as its turn comes (the index it is given); a row
    // gone by then drops it.
    async::Task<> queuedOn(ChainScope chain, std::function<async::Task<>(ChainScope chain)> edit);
    // An edit's place among the edits asked, and the history steps asked before it.
    struct HeldEdit
    {
        std::uint64_t number = 0;
        std::uint64_t stepsAsked = 0;
    };
    async::Task<> heldOrQueuedOn(ChainScope chain, std::int64_t rowId, std::function<async::Task<>(ChainScope chain)> edit,
                                 HeldEdit asked, async::CancellationToken alive);
    async::Task<> editsSettledBody(async::CancellationToken alive);
    // Where the row with that id is now; none when it is gone.
    std::optional<ChainScope> chainNow(ChainScope chain, std::int64_t rowId) const;

    bool effectUnavailable(const EffectSnapshot& effect) const;
    bool savedChainHasUnavailableEntry(ChainScope chain) const;
    async::Task<ProjectChain> captureProjectChain(ChainScope chain, async::CancellationToken alive);
    async::Task<std::vector<ProjectEffectSlot>> projectEffectSlotsOf(ChainScope chain, async::CancellationToken alive);
    async::Task<bool> removeWithUnavailableSlots(ChainScope chain, std::int64_t index, async::CancellationToken alive);
    async::Task<> removeUnavailableEffectNow(ChainScope chain, EffectSnapshot snapshot, async::CancellationToken alive);
    async::Task<> reorderProjectEffectSlotsNow(ChainScope chain, std::int64_t from, std::int64_t to, async::CancellationToken alive);
    // A composite step over the project chain: the engine step, then the
    // saved chain recorded without touching the engine.
    async::Task<> executeChainChange(ChainScope chain, std::string description, ProjectChain before, EffectChain after,
                                     std::shared_ptr<class NativeEffectGraphMutationAction> engineStep, async::CancellationToken alive);
    async::Task<> effectParamLive(ChainScope chain, std::int64_t index, std::string paramId, Value value);
    void storeCopiedEffects(EffectsClipboardEntry entry, const std::string& notice);
    // The master's chain rebuilt whole in the engine.
    std::function<async::Task<>(const MasterEffectsSnapshot&)> fullMasterRestore();

    async::Task<> insertEffectNow(ChainScope chain, std::string pathOrName, bool engineOnly, async::CancellationToken alive);
    async::Task<> removeEffectNow(ChainScope chain, std::int64_t index, std::string name, async::CancellationToken alive);
    async::Task<> reorderEffects(ChainScope chain, std::int64_t from, std::int64_t to);
    async::Task<> bypassEffect(ChainScope chain, std::int64_t index, bool bypassed);
    async::Task<> effectParamCommitted(ChainScope chain, std::int64_t index, std::string paramId, Value before, Value after);
    // The commits as one step: their own when there is one and no description, else a compound.
    async::Task<> effectParamsCommitted(ChainScope chain, std::int64_t index, std::vector<EffectParamChange> changes,
                                        std::optional<std::string> oneStepDescription);
    // Once no capture runs from outside; rowId finds the row's chain again.
    async::Task<> effectParamsCommittedOutsideCaptures(ChainScope chain, std::int64_t rowId, std::int64_t index,
                                                    std::vector<EffectParamChange> changes,
                                                    std::optional<std::string> oneStepDescription,
                                                    async::CancellationToken alive);
    // In the chain's turn; refused is set when a capture from outside runs then.
    async::Task<> effectParamsCommittedNow(ChainScope chain, std::int64_t index, std::vector<EffectParamChange> changes,
                                           std::optional<std::string> oneStepDescription, std::shared_ptr<bool> refused);
    void recordChainEdit(ChainScope chain, const std::string& kind, Json details);
    void scheduleTargetsRefresh(ChainScope chain);
    async::Task<> pasteRowEffectsNow(std::int64_t row, async::CancellationToken alive);
    async::Task<> clearRowEffectsNow(std::int64_t row, async::CancellationToken alive);
    async::Task<> pasteMasterEffectsNow(std::function<void()> afterApply, async::CancellationToken alive);
    async::Task<> clearMasterEffectsNow(std::function<void()> afterApply, async::CancellationToken alive);

    // What an undo step of the chain calls once applied: the row's view and
    // panel, or the master page.
    void chainApplied(ChainScope chain);
    async::Task<> refreshSavedChain(ChainScope chain);
    void refreshRow(std::int64_t row);
    void trackPluginEvent(const char* event, const std::string& pathOrName, const char* scope,
                          std::optional<std::int64_t> row) const;
    async::Task<> trackPluginParameterCommitted(std::int64_t index, Value after, Value before, std::string paramId,
                                                std::string scope, std::optional<std::int64_t> row,
                                                async::CancellationToken alive) const;
    bool rowInRange(std::int64_t row) const;
    std::int64_t rowIdAt(std::int64_t row) const;
    EditorEffectChains& chains() const;

    ProjectModel& project;
    EditorRowTable& rowTable;
    EditorStateObjects& objects;
    EditorUndoManager& undo;
    async::CancellationToken alive;
    Services services;
    Hooks registered;
    bool globalBypass = false;
    // By engine instance id: an effect added, removed or moved while the
    // bypass holds keeps its own flag.
    std::map<std::string, bool> recordedRowBypass;
    std::map<std::string, bool> recordedMasterBypass;
    SerialTaskQueue bypassTurns;
    // The edits held while a history step asked before them has not ended,
    // by the order they were asked: the steps asked before each.
    std::map<std::uint64_t, std::uint64_t> heldEdits;
    std::uint64_t editsAsked = 0;
    async::Completer<> heldEditLeft { "held effect edits" };
};

// The plug-in name analytics may carry: the scanned catalogue's name for
// the id, a display name, else a path's file name without its extension;
// never a folder.
std::string analyticsPluginName(const std::string& pathOrName, const std::vector<Json>& catalogue = {});

} // namespace tramelo

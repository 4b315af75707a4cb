#pragma once

// The editor's rows and track groups: the row list and its per-row state,
// row structure edits run one after another, mute and solo, groups, the
// undoable deletion and the row automation sent to the engine. Message
// thread only.

#include "app/models/automation_point.h"
#include "app/models/row_effects_snapshot.h"
#include "app/models/timeline_row.h"
#include "app/models/track_group.h"
#include "app/screens/audio_editor/editor_undo_action.h"
#include "app/screens/audio_editor/editor_while_alive.h"
#include "app/screens/audio_editor/row_layout_snapshot_action.h"
#include "app/screens/audio_editor/rows/row_snapshots.h"
#include "app/core/serial_task_queue.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/completer.h"
#include "embedding/async/task.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tramelo
{

class ClipOperationIndex;
class EditorAccess;
class EditorNotices;
class EditorRowTable;
class EditorUndoHistory;
class WaveformDetailProvider;
struct AutomationClipSnapshot;
struct AutomationClipsBaseLane;
struct AutomationTargetLane;
struct RowMixState;
struct EditorStateFields;
struct ProjectModel;
enum class ClipKind;

class EditorRows
{
public:
    // The open session the rows read and change; owned by the editor.
    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
        EditorRowTable& rowTable;
        EditorNotices& notices;
        EditorUndoHistory& undo;
        EditorAccess& access;
        ClipOperationIndex& clipIndex;
        WaveformDetailProvider& waveformDetail;
        // The editor's lifetime: work left waiting after it ends as Cancelled.
        async::CancellationToken alive;
    };

    struct Services
    {
        // ---- Required: a missing one throws std::invalid_argument.
        std::function<void()> refreshAudioEditorView;
        std::function<std::int64_t()> nowMicros;   // wall clock, microseconds since the epoch
        std::function<bool()> canMutateProject;
        // The clips' part of a row change: re-files changed and removed clips
        // and takes the project length from the last clip end.
        std::function<void(const std::vector<EditorClip>& changed, const std::vector<EditorClip>& removed,
                           bool forceRebuild, bool notifyUi)>
            updateOverallDurationIfNeeded;
        // Whether a clip of this kind may be on the row.
        std::function<bool(std::int64_t rowIndex, ClipKind kind)> rowAllowsClipKind;
        // Adds an audio clip of a deleted row back from its file, under its
        // clip id and settings, for the deletion's undo.
        std::function<async::Task<>(AudioTrack settings)> readdDeletedRowClip;
        // Stores a row's saved chain and rebuilds it in the engine, with its restore entries.
        std::function<async::Task<>(RowEffectsSnapshot snapshot)> restoreSavedRowEffects;
        // The same for a group lead's own chain, which its row calls do not reach.
        std::function<async::Task<>(RowEffectsSnapshot snapshot)> restoreLeadRowOwnEffects;
        // The row's chain as it plays (the engine's, keeping the saved slots
        // of plug-ins not available now), for the copy a deletion or a
        // duplication keeps; the saved chain while the engine is stopped.
        std::function<async::Task<RowEffectsSnapshot>(std::int64_t rowIndex)> captureRowEffects;
        // The same for a group lead's own chain.
        std::function<async::Task<RowEffectsSnapshot>(std::int64_t rowIndex)> captureLeadRowOwnEffects;
        // A clip loop preview runs: it has lifted every row's and group's mute
        // and solo in the engine, and they wait for its stop.
        std::function<bool()> clipLoopPreviewRunning;

        // Whether the user edits a shared project as one of its editors: the
        // editor's own answer, which its access policy gives.
        std::function<bool()> isSharedEditor;
        // The session plays the project's rendered compatibility audio
        // (listen-only): the editor's own flag, which its access, save and
        // exit read too.
        std::function<bool()> usingCompatibilityAudio;
        // Ends every mix gesture still held, as its release would: a row
        // layout step changes which row leads a group, and snapshots the
        // groups' gain and pan, so a held fader is committed first to what it
        // played and the snapshot holds no uncommitted live value.
        std::function<void()> endLiveGestures;
        // Ends once no effect chain work is under way. A chain restore or
        // edit addresses its row by index, one engine call after another: a
        // row deleted, added or moved above it meanwhile would send the rest
        // of its calls to another row's chain. Not while an undo, a redo or
        // a jump is under way, which chain edits wait for.
        std::function<async::Task<>()> chainWorkSettled;
        // Whether a saved slot is left out of the engine's chain (its plug-in
        // is missing or failed): the effect lanes count only the other slots
        // when they address the engine's chain.
        std::function<bool(const EffectSnapshot& effect)> effectUnavailable;

        // ---- Optional, as the editor's own services of the same names (unset: the answer given).
        std::function<async::Task<bool>(std::int64_t rowId)> disableMonitoringBeforeRemovingRow;   // it may
        std::function<bool(std::size_t rowIndex)> hasPendingAutomationTargetRemap;   // none has
        std::function<async::Task<>(bool syncNativeWhenDone)> refreshAutomationTargetsForAllRows;   // nothing to do
    };

    // Plug-ins that publish their parameters late get this many rounds of
    // this wait (plus a refresh each) after a load to resolve saved lanes.
    static constexpr int automationTargetStabilizationRounds = 4;
    static constexpr std::chrono::milliseconds automationTargetStabilizationWait { 120 };

    EditorRows(Session session, Services services);

    EditorRows(const EditorRows&) = delete;
    EditorRows& operator=(const EditorRows&) = delete;

    using Alive = async::CancellationToken;

    // Lookups answer -1 (or a fallback) for an index out of range.
    std::int64_t rowCount() const noexcept;
    bool isValidRowIndex(std::int64_t index) const noexcept;
    std::int64_t rowIdAt(std::int64_t index) const noexcept;
    std::int64_t rowIndexForId(std::int64_t rowId) const noexcept;
    std::string rowDisplayName(std::int64_t index) const;
    std::optional<std::int64_t> parseRowIndexValue(const Json& value, bool preferOneBased) const;

    using RowRef = tramelo::RowRef;
    RowRef rowRefAt(std::int64_t index) const noexcept;
    std::vector<RowRef> rowRefsAt(const std::vector<std::int64_t>& indices) const;
    // Where the row is now; -1 when it is gone (or was never a row).
    std::int64_t currentIndexOf(RowRef row) const noexcept;
    // The rows still there, in the given order.
    std::vector<std::int64_t> currentIndicesOf(const std::vector<RowRef>& rows) const;

    // The rows' ids as the view draws them, noted at each build of it. A press
    // names a row by its place there, and a row change installs its list
    // before the view is drawn again: that place may hold another row by then.
    using ShownRowIds = std::shared_ptr<const std::vector<std::int64_t>>;
    ShownRowIds noteRowsShown();
    // Where the row shown at that place is now; none when it is gone. A place
    // past the rows shown (a row still to be made) is kept.
    std::optional<std::int64_t> indexNowOfShown(const ShownRowIds& shown, std::int64_t shownIndex) const noexcept;
    std::optional<std::int64_t> indexNowOfShown(std::int64_t shownIndex) const noexcept;

    using RowUiStateSnapshot = tramelo::RowUiStateSnapshot;
    std::map<std::int64_t, RowUiStateSnapshot> captureRowUiStateById() const;

    // Installs a new row list: groups reconciled with it, every row's state
    // carried over by row id (new ids get new-row state), clips moved to
    // their rows' new positions, groups sent to the engine when changed.
    async::Task<> applyRowsToEditorState(std::vector<TimelineRow> rows, bool refreshAutomationTargets,
                                         bool syncClipRows = true);
    // Its steps that need no wait: rows, groups, per-row state and clips.
    void installRowList(const std::vector<TimelineRow>& rows, bool syncClipRows);
    void seedMissingTrackGroupsFromRows(const std::vector<TimelineRow>& rows);
    std::vector<TimelineRow> sanitizeTrackGroupsForRows(const std::vector<TimelineRow>& rows);
    void syncTrackGroupColorsFromRows(const std::vector<TimelineRow>& rows);
    void syncAudioTrackRowsToCurrentRows(const std::map<std::int64_t, std::int64_t>& previousIndexByRowId);
    async::Task<> syncTrackGroupsToEngine();

    // Who is audible: under any solo exactly the soloed rows, else the
    // unmuted ones; sends each row's effective mute when it changed.
    async::Task<> recomputeAudibleState();

    // Undoable row edits: each records the row layout before and after it
    // when it changed the rows.
    async::Task<> addRow();
    async::Task<> insertRowBelow(std::int64_t index);
    async::Task<> insertRowAbove(std::int64_t index);
    async::Task<> renameRow(std::int64_t index, std::string name);
    RowLayoutSnapshot captureRowLayoutSnapshot() const;
    // Makes the engine's rows, then the editor's, match the snapshot.
    async::Task<> applyRowLayoutSnapshot(RowLayoutSnapshot snapshot, std::shared_ptr<GroupChains> droppedChains = nullptr);

    // Mute and solo. A viewer (or a shared project's editor on its
    // compatibility audio) changes only a private listening view; everyone
    // else changes the project through an undo step. A group's lead row
    // carries the group bus's flag with it, and a member that drops its flag
    // drops the group's too.
    bool usesSessionListening() const;
    bool listeningMuted(std::size_t index) const;
    bool listeningSoloed(std::size_t index) const;
    bool listeningFlag(std::size_t index, bool solo) const;
    bool listeningGroupFlag(const TrackGroup& group, bool solo) const;
    // The group whose first member is the row at this index; null when none.
    const TrackGroup* trackGroupForLeadRowIndex(std::int64_t index) const;
    async::Task<> setRowMutedFromUi(std::int64_t index, bool muted);
    async::Task<> setRowSoloedFromUi(std::int64_t index, bool soloed);

    // Track groups: two or more adjacent rows sharing a group bus. Every
    // change sets rows' group ids and the group list, then applies the rows,
    // which reconciles the groups and sends them to the engine.
    async::Task<> createRowGroup(std::vector<std::int64_t> rowIndices, std::optional<std::string> name = {},
                                 std::optional<std::int64_t> color = {});
    async::Task<bool> createRowGroupImpl(std::vector<std::int64_t> rowIndices, std::optional<std::int64_t> color,
                                         std::optional<std::string> name);
    async::Task<> removeRowFromGroup(std::int64_t index);
    async::Task<bool> removeRowFromGroupImpl(std::int64_t index);
    // A viewer folds only their own view; anyone else through an undo step.
    async::Task<> toggleRowGroupCollapsed(std::string groupId);
    async::Task<bool> toggleRowGroupCollapsedImpl(std::string groupId);
    async::Task<> expandCollapsedGroupContainingRow(std::int64_t index);
    const TrackGroup* trackGroupById(std::string_view groupId) const;
    // The ids of the project's groups, in list order.
    std::vector<std::string> trackGroupIds() const;
    std::int64_t trackGroupLeadRowIndex(const TrackGroup& group) const;
    std::optional<std::int64_t> trackGroupLeadRowIndexForId(std::string_view groupId) const;
    std::string trackGroupDisplayName(std::string_view groupId) const;
    // The group's bus in the engine with this gain (0..3) or pan (0..1); a
    // missing group sends the placeholder's defaults.
    async::Task<> setTrackGroupGainNative(std::string groupId, double gain);
    async::Task<> setTrackGroupPanNative(std::string groupId, double pan);
    // Unset flags as the group's mute and solo buttons show them.
    async::Task<> setTrackGroupMuteSoloNative(std::string groupId, std::optional<bool> muted = {},
                                              std::optional<bool> soloed = {});
    void applyTrackGroupMuteSoloState(std::string_view groupId, std::optional<bool> muted, std::optional<bool> soloed);
    // The group's gain (pan) in the project, clamped, and shown.
    void writeTrackGroupMixValue(std::string_view groupId, double value, bool pan);
    // The undo step of a lead row's fader or pan: it moves the group's bus.
    EditorUndoActionPtr makeGroupBusMixStep(std::int64_t row, double oldValue, double newValue, bool pan,
                                            std::string groupId);
    // Brings the engine's row order to the wanted rows' order (the editor
    // rows are the caller's to apply).
    async::Task<bool> applyEngineRowOrder(std::vector<TimelineRow> wanted);
    async::Task<> setRowColor(std::int64_t index, std::int64_t color);
    async::Task<bool> setRowColorImpl(std::int64_t index, std::int64_t color);

    // Deletion. The only row is never removed: it is emptied and reset to a
    // fresh "Track 1" under its own id. Clearing unloads the row's clips,
    // removes its effects from the last and resets its mix.
    async::Task<bool> deleteRowImpl(std::int64_t index);
    async::Task<> clearRowContent(std::int64_t index);

    // The undoable deletion: undo re-creates the row under its old id.
    using DeletedRowSnapshot = tramelo::DeletedRowSnapshot;
    async::Task<> deleteRow(std::int64_t index);
    // Ends a fader or slider still held on what it played, its step recorded
    // first: a row layout step or a deletion may change which row leads a
    // group, and its snapshots would keep a live gain or pan no step takes back.
    void endLiveGesturesBeforeRowChange();
    std::optional<DeletedRowSnapshot> captureDeletedRowSnapshot(std::int64_t index) const;
    // The chain the row plays now, for a step that must give it back (or copy
    // it) as the user left it: a plug-in turned in its own window since the
    // last save included. None when the row is gone or moved during the read,
    // or when it plays no chain and never had one saved.
    async::Task<std::optional<EffectChain>> liveRowChain(std::int64_t rowId, Alive alive);
    // A group lead's own chain as it plays; none when the row leads no group,
    // is gone or moved during the read.
    async::Task<std::optional<EffectChain>> liveLeadOwnChain(std::int64_t rowId, Alive alive);
    // The chains the groups with these ids play now, read through their leads.
    async::Task<GroupChains> liveGroupChains(std::vector<std::string> groupIds, Alive alive);
    // Gives each group made since groupsBefore its kept chain: the engine made it with none.
    async::Task<> giveBackGroupChains(GroupChains chains, std::set<std::string> groupsBefore, Alive alive);
    std::set<std::string> trackGroupIdSet() const;
    // The ids of the groups holding any of these rows, in group order.
    std::vector<std::string> trackGroupIdsHolding(const std::vector<std::int64_t>& rowIds) const;
    async::Task<std::int64_t> restoreDeletedRowFromSnapshot(std::shared_ptr<const DeletedRowSnapshot> snapshot);
    std::vector<TimelineRow> applyCurrentTrackGroupMembership(const std::vector<TimelineRow>& rows) const;
    void restoreDeletedRowGroups(const DeletedRowSnapshot& snapshot, std::int64_t newRowId);
    async::Task<> applyRowSelectionUndoState(std::optional<std::int64_t> rowId);

    // Persisted undo steps of rows: their kinds go to the undo history's
    // reader (the editor registers them once). A saved deletion is restored from its snapshot
    // map (its clips' files must still be in the project's audio folder).
    void registerPersistedUndoKinds();
    void registerAutomationUndoKinds();
    // After an automation step: the row's curves, then the target's value at the playhead.
    async::Task<> syncTargetAutomationAfterUndo(std::int64_t row, std::string targetId, Alive alive);
    // After an automation clips step: a row to show them below the last, then the row's curves.
    async::Task<> syncAutomationClipsAfterUndo(std::int64_t row, Alive alive);
    async::Task<std::int64_t> restoreDeletedRowFromPersistedSnapshot(Json snapshot);
    // Hands `keep` the row's live chains in the snapshot's forms and the clips that went, each as it is known.
    async::Task<> deletePersistedRowForUndo(std::int64_t rowId, std::int64_t fallbackIndex, bool closesMidiEditor,
                                            std::function<void(Json entries)> keep);

    // ---- Row automation pushes, the restore of a deleted row's clips and state, mutes not taken
    // The row's curves to the engine (volume always; gain and pan, or none;
    // its effect and instrument parameter curves after clearing them), then
    // the master's. Each call replaces the engine's whole curve.
    async::Task<> syncNativeAutomationForRow(std::int64_t index);
    async::Task<> syncNativeRowAutomationForRow(std::int64_t index);
    async::Task<> syncNativeMasterAutomation();
    // Folds automation clips into lane points and sends every row's and the master's curves.
    async::Task<> syncNativeAutomationForAllRows();
    // The row's lane for the target when it holds points; null otherwise. A
    // master target's lane is the first row's that holds points, whichever row asks.
    const AutomationTargetLane* explicitAutomationLane(std::size_t rowIndex, std::string_view targetId) const;
    // The same push, as the automation steps name it after a plug-in target changed.
    async::Task<> syncNativePluginAutomationForRow(std::int64_t index);
    // The engine's current value of one target made the curve's value at the
    // playhead (gain, pan, an effect or instrument parameter), remembered in
    // lastPushedAutomationValues under "row|target".
    async::Task<> syncAutomationTargetToCurrentTime(std::int64_t row, std::string targetId)
    {
        return syncAutomationTargetToCurrentTime(row, std::move(targetId), lifetime);
    }
    async::Task<> syncAutomationTargetToCurrentTime(std::int64_t row, std::string targetId, Alive alive);
    std::map<std::string, double> lastPushedAutomationValues;
    static std::string automationPushKey(std::int64_t row, std::string_view targetId);
    // A last row that shows automation clips gets a row below it.
    async::Task<> ensureAutomationClipDisplayRowExists(std::int64_t row);
    // The automation steps' appliers: copies of the lists go into the row's
    // state, for a valid row (and a target id that is not empty).
    void applyPersistedRowAutomationState(std::int64_t row, const AutomationPoints& points);
    void applyPersistedTargetAutomationState(std::int64_t row, const std::string& targetId,
                                             const AutomationPoints& points);
    // With a base lane, the target's lane beneath the clips becomes that one (or goes, when there was none).
    void applyPersistedTargetAutomationClipsState(std::int64_t row, const std::string& targetId,
                                                  const std::vector<AutomationClipSnapshot>& clips,
                                                  const AutomationClipsBaseLane* base = nullptr);
    // The target's lane as the row holds it now.
    AutomationClipsBaseLane automationClipsBaseLane(std::int64_t row, const std::string& targetId);
    // Moves clips back to remembered list positions, lowest position first.
    void restoreClipOrderIndexes(const std::map<std::string, std::int64_t>& positions);
    // Re-adds copies of the clips on the row through the clip adder, one
    // after another, in the snapshot's order. A clip that cannot come back
    // leaves the others to come back; the answer holds each such failure.
    async::Task<std::vector<std::exception_ptr>> restoreDeletedRowClips(std::int64_t index, std::vector<EditorClip> clips,
                                                                        Alive alive);
    // A row's saved chain stored and rebuilt in the engine (a restored or duplicated row's).
    async::Task<> restoreSavedRowEffects(RowEffectsSnapshot snapshot) { return services.restoreSavedRowEffects(std::move(snapshot)); }
    async::Task<> restoreDeletedRowState(std::int64_t index, const DeletedRowSnapshot& snapshot, Alive alive);
    // A mute the engine did not take: the next audible-state recompute sends it again.
    void forgetAppliedMute(std::size_t index);

    // Row panels as the timeline reports them: opening one closes the others
    // unless several may be open; a tab is 1, 2 or else 0.
    void handleTimelineRowExpansionChanged(std::int64_t index, bool expanded);
    void handleTimelineRowTabSelected(std::int64_t index, std::int64_t tab);
    // Makes the row below row `index` an empty audio row for a result derived
    // from a clip on that row. When a row had to be inserted, answers the
    // layout step "Insert output row" for the caller to record with its own
    // step (neither run nor recorded here); none otherwise.
    async::Task<EditorUndoActionPtr> ensureDedicatedOutputRowBelow(std::int64_t index);

    // Row structure operations. The queued entry points run one after
    // another, so an add overlapping a rename or a grouping cannot drop
    // either result; the bodies run inside the queue. An add or insert
    // answers the id of the row it made (none when it made none): other row
    // work may have added rows too by the time the caller resumes.
    async::Task<std::optional<std::int64_t>> addRowImpl(std::optional<std::int64_t> preferredRowId = {});
    async::Task<std::optional<std::int64_t>> insertRowBelowImpl(std::int64_t index, std::optional<std::int64_t> preferredRowId = {});
    async::Task<std::optional<std::int64_t>> insertRowAboveImpl(std::int64_t index, std::optional<std::int64_t> preferredRowId = {});
    async::Task<bool> renameRowImpl(std::int64_t index, std::string name);
    async::Task<> reloadRowsFromEngine(bool refreshAutomationTargets = true);
    async::Task<bool> ensureRowIndexExists(std::int64_t index);

private:
    // The bodies take the editor's lifetime token, so that one left waiting
    // on the engine ends (Cancelled) instead of resuming into a destroyed state.
    async::Task<> applyRowsImpl(std::vector<TimelineRow> rows, bool refreshAutomationTargets, bool syncClipRows,
                                Alive alive);
    async::Task<> syncTrackGroupsImpl(Alive alive);
    // A new row list keeps the selection on its row wherever that went; when
    // the row is gone the selection keeps its index, within the rows.
    RowRef selectedRowRef() const noexcept;
    void keepSelectedRow(RowRef selected);
    async::Task<> automationForRowBody(std::int64_t index, Alive alive);
    async::Task<> automationForAllRowsBody(Alive alive);
    async::Task<> rowAutomationBody(std::int64_t index, Alive alive);
    async::Task<> masterAutomationBody(Alive alive);
    // The place in the engine's chain (the master's, else the row's) of the
    // effect a lane names by its place in the saved chain; none when the
    // engine's chain lacks that slot.
    std::optional<std::int64_t> engineEffectIndex(bool master, std::int64_t rowIndex, std::int64_t savedIndex) const;
    async::Task<> recomputeAudibleImpl(Alive alive);
    async::Task<std::optional<std::int64_t>> addRowBody(std::optional<std::int64_t> preferredRowId, Alive alive);
    async::Task<std::optional<std::int64_t>> insertRowBody(std::int64_t index, bool below,
                                                           std::optional<std::int64_t> preferredRowId, Alive alive);
    async::Task<bool> renameRowBody(std::int64_t index, std::string name, Alive alive);
    async::Task<> reloadRowsBody(bool refreshAutomationTargets, Alive alive);
    async::Task<bool> ensureRowIndexBody(std::int64_t index, Alive alive);
    async::Task<> applyAddedRow(std::vector<TimelineRow> preparedRows, std::string name, std::int64_t newRowId,
                                Alive alive);
    async::Task<> restoreRowsBeforeAdd(std::vector<TimelineRow> preparedRows, std::vector<TrackGroup> preparedGroups,
                                       Alive alive);
    async::Task<> reconcileRowsFromEngine(Alive alive);
    // regroupedRowIds: rows the body may take out of their groups; a group it
    // drops so keeps its chain in the step, as it plays.
    async::Task<> runRowLayoutActionWithUndo(std::string description, std::function<async::Task<bool>(Alive)> body,
                                             std::vector<std::int64_t> regroupedRowIds = {});
    async::Task<> rowLayoutStep(std::string description, std::function<async::Task<bool>(Alive)> body,
                                std::vector<std::int64_t> regroupedRowIds, Alive alive);
    // The step of the body's change; none when it changed nothing.
    async::Task<EditorUndoActionPtr> rowLayoutUndoBody(std::string description, std::function<async::Task<bool>(Alive)> body,
                                                       std::vector<std::int64_t> regroupedRowIds, Alive alive);
    async::Task<> afterRowLayoutSteps(Alive alive);
    async::Task<> applyRowLayoutBody(RowLayoutSnapshot snapshot, std::shared_ptr<GroupChains> droppedChains, Alive alive);
    async::Task<> queueRowFlagFromUi(std::int64_t index, bool value, bool solo);
    async::Task<> setRowFlagFromUi(std::int64_t index, bool value, bool solo, Alive alive);
    // lead: a group lead row's id and the flag the step gives it, when a
    // member's step takes the lead's flag with the group's.
    async::Task<> applyRowFlagUndoState(bool solo, std::int64_t rowId, bool value, std::string groupId,
                                        std::optional<bool> groupValue,
                                        std::optional<std::pair<std::int64_t, bool>> lead, Alive alive);
    async::Task<std::int64_t> restoreDeletedRowBody(std::shared_ptr<const DeletedRowSnapshot> snapshot, Alive alive);
    // keepChain takes the row's live chain just before the row goes, for the
    // step to bring back, and keepOwnChain a group lead's own chain beside it;
    // not called, the step keeps the chain it holds.
    // keepGroupChains takes the chains of the groups the deletion drops (their
    // lead another row) as they play.
    // keepClips takes the clips the deletion took out of the clip list, with
    // their list positions by clip id: a clip that reached the row while the
    // deletion waited goes too, and the step must bring it back.
    using KeepChain = std::function<void(EffectChain chain)>;
    using KeepGroupChains = std::function<void(GroupChains chains)>;
    using KeepClips = std::function<void(std::vector<EditorClip> clips, std::map<std::string, std::int64_t> positions)>;
    async::Task<> deleteRowForUndo(std::int64_t rowId, std::int64_t fallbackIndex, KeepChain keepChain,
                                   KeepChain keepOwnChain, KeepGroupChains keepGroupChains, KeepClips keepClips,
                                   Alive alive);
    async::Task<bool> deleteRowKeepingChain(RowRef row, std::int64_t stepRowId, KeepChain keepChain, KeepChain keepOwnChain,
                                            KeepGroupChains keepGroupChains, KeepClips keepClips, Alive alive);
    async::Task<bool> deleteRowBody(std::int64_t index, Alive alive, KeepClips keepClips = {});
    // Moves the saved chains of the rows that began or stopped leading a group
    // to the key the engine now plays them under.
    void followLeadRowChains(const std::map<std::int64_t, std::string>& leadsBefore);
    // Forgets the saved chains of the rows among idsBefore that are gone.
    void dropSavedChainsOfRowsGone(const std::vector<std::int64_t>& idsBefore);
    async::Task<> clearRowBody(std::int64_t index, Alive alive, KeepClips keepClips = {});
    async::Task<bool> createRowGroupBody(std::vector<std::int64_t> rowIndices, std::optional<std::int64_t> color,
                                         std::optional<std::string> name, Alive alive);
    async::Task<bool> removeRowFromGroupBody(std::int64_t index, Alive alive);
    async::Task<bool> setRowColorBody(std::int64_t index, std::int64_t color, Alive alive);
    bool toggleGroupCollapsedFlag(std::string_view groupId);
    TrackGroup trackGroupOrStandBy(std::string_view groupId) const;
    async::Task<> setTrackGroupMixNative(const std::string& groupId, std::optional<double> gain,
                                         std::optional<double> pan);
    // The group's mute and solo as the engine is to have them: unset ones as
    // the mute and solo buttons show them (the listener's in listening mode),
    // none while a clip preview runs.
    std::pair<bool, bool> trackGroupFlagsHeard(const TrackGroup& group, std::optional<bool> muted,
                                               std::optional<bool> soloed) const;
    async::Task<> sendTrackGroupMixState(const TrackGroup& group, double gain, double pan,
                                         std::optional<bool> muted = {}, std::optional<bool> soloed = {});
    async::Task<bool> applyEngineRowOrderBody(std::vector<TimelineRow> wanted, Alive alive);
    async::Task<EditorUndoActionPtr> dedicatedOutputRowBody(std::int64_t index, Alive alive);
    // Under any solo a new row starts silent.
    async::Task<> silenceNewRowUnderSolo(std::int64_t rowId, bool required, Alive alive);

public:
    static TimelineRow newAudioRow(std::string name, std::int64_t rowId);
    // A new project's groups go to the engine even when they look like the last ones sent.
    void forgetSentTrackGroups() noexcept { lastNativeTrackGroupSignature.clear(); }
    std::string nextRowName() const;
    // The name a new row takes at a position.
    static std::string rowNameAt(std::size_t position);

    // What a capture of row work waits for before it begins, or an empty
    // task when nothing holds it: a capture from outside, which would not let
    // it begin, or a row layout step under way, which records after its
    // change and would be refused by a capture begun meanwhile. The caller
    // looks again after the wait and begins its capture in the same turn.
    async::Task<> whatHoldsARowCapture();

    // Row structure changes run one at a time, in the order they were asked
    // for, each once the chain work begun before its turn has ended.
    template <typename T>
    async::Task<T> runRowStructureOperation(std::function<async::Task<T>()> operation)
    {
        return rowStructureQueue.enqueue<T>(
            [this, operation = std::move(operation)] {
                return services.chainWorkSettled().then(
                    whileAlive(lifetime, [this, operation] { return asRowChange<T>(operation, lifetime); }));
            },
            lifetime);
    }

    // What a send addressed by a row's index waits for, or an empty task
    // when nothing holds it: a row structure change under way. Its engine
    // work may stand the engine's rows in their new order while the list
    // here still has the old, so an index would reach another row. The
    // caller finds its row again by id once the wait ends, and looks again.
    async::Task<> rowChangesUnderWay();

    // After a load: up to four rounds of waiting and refreshing while any
    // row still has an unresolved automation target. Lanes left unresolved
    // stay orphaned and the load goes on.
    async::Task<> stabilizeAutomationTargetsAfterProjectLoad();

    // After the row states are restored (which folds their clips into lane
    // points): a last row that still carries automation clips gets a new
    // audio row below it.
    async::Task<> ensureLoadedAutomationDisplayRowsExist();

private:
    bool anyRowHasPendingAutomationTarget() const;
    // The row's state, made to exist for every row; null for no row.
    RowMixState* rowStateForAutomationUndo(std::int64_t row);
    // The first lane describing the target: the row's own, else any row's.
    const AutomationTargetLane* automationTargetDescription(std::int64_t row, const std::string& targetId) const;

    // The tasks above take this token so that one left waiting ends
    // (Cancelled) instead of resuming into a destroyed state.
    async::Task<> stabilizeAutomationTargets(async::CancellationToken alive);
    async::Task<> ensureAutomationDisplayRow(async::CancellationToken alive);


private:
    friend struct AudioEditorScreenState2TestAccess;
    // The row header's commands run the row bodies inside the structure queue.
    friend class EditorRowCommands;

    // Counts one piece of work while it runs; its end sends the signal (a
    // fresh one waits for the next). Nothing once the editor has gone.
    class UnderWay
    {
    public:
        UnderWay(int& count, async::Completer<>& ended, Alive alive) : count(count), ended(ended), alive(std::move(alive))
        {
            ++count;
        }
        ~UnderWay()
        {
            if (alive.isCancelled())
                return;
            --count;
            std::exchange(ended, async::Completer<> { "row work under way" }).complete();
        }
        UnderWay(const UnderWay&) = delete;
        UnderWay& operator=(const UnderWay&) = delete;

    private:
        int& count;
        async::Completer<>& ended;
        Alive alive;
    };

    template <typename T>
    async::Task<T> asRowChange(std::function<async::Task<T>()> operation, Alive alive)
    {
        const UnderWay underWay(rowChangesRunning, rowChangeEnded, alive);
        auto running = operation();
        if constexpr (std::is_void_v<T>)
            co_await running;
        else
            co_return co_await running;
    }
    void refreshAudioEditorView() { services.refreshAudioEditorView(); }
    bool allowProjectMutation() const { return services.canMutateProject(); }
    bool canMutateProject() const { return services.canMutateProject(); }
    void updateOverallDurationIfNeeded(const std::vector<EditorClip>& changed = {},
                                       const std::vector<EditorClip>& removed = {})
    {
        services.updateOverallDurationIfNeeded(changed, removed, false, true);
    }
    bool rowAllowsClipKind(std::int64_t rowIndex, ClipKind kind) const { return services.rowAllowsClipKind(rowIndex, kind); }

    ProjectModel& openProject;
    EditorStateFields& stateFields;
    EditorRowTable& rowTable;
    EditorNotices& editorNotices;
    EditorUndoHistory& undoHistory;
    EditorAccess& editorAccess;
    ClipOperationIndex& clipIndex;
    WaveformDetailProvider& waveformDetailProvider;
    async::CancellationToken lifetime;
    Services services;
    // Row structure operations, one after another.
    SerialTaskQueue rowStructureQueue;
    // Row layout steps asked for and not yet recorded, and the signal each
    // sends (a fresh one waits for the next) when it ends.
    int layoutStepsUnderWay = 0;
    async::Completer<> layoutStepEnded { "row layout steps under way" };
    // The same for the row structure operations running.
    int rowChangesRunning = 0;
    async::Completer<> rowChangeEnded { "row changes under way" };
    // Mute and solo requests, one after another.
    SerialTaskQueue rowFlagQueue;
    // Automation pushes to the engine, one after another.
    SerialTaskQueue automationPushQueue;
    // The groups as last sent to the engine; an unchanged list is not sent again.
    std::string lastNativeTrackGroupSignature;
    // The rows that lead a group as the engine was last told, with their group's id.
    std::map<std::int64_t, std::string> lastNativeLeadRowIds;
    ShownRowIds rowsShown;
};

} // namespace tramelo

#pragma once

#include "app/helpers/audio_project_persistence.h"
#include "app/helpers/daw_project_access.h"
#include "app/l10n/l10n_context.h"
#include "app/screens/audio_editor/access/editor_access.h"
#include "app/screens/audio_editor/clip_editor_hooks.h"
#include "app/screens/audio_editor/clip_fades.h"
#include "app/screens/audio_editor/access/editor_access_loss.h"
#include "app/screens/audio_editor/access/editor_listen_only.h"
#include "app/screens/audio_editor/access/editor_viewer_copy.h"
#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/clip_presence_actions.h"
#include "app/screens/audio_editor/clip_stretch_resize_action.h"
#include "app/screens/audio_editor/clip_timing.h"
#include "app/screens/audio_editor/clip_waveform_extractor.h"
#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "app/screens/audio_editor/session/editor_app_lifecycle_observer.h"
#include "app/screens/audio_editor/editor_exit_task.h"
#include "app/screens/audio_editor/editor_write_gate.h"
#include "app/screens/audio_editor/editor_lifecycle_hooks.h"
#include "app/screens/audio_editor/save/editor_cloud_auto_save.h"
#include "app/screens/audio_editor/save/editor_save.h"
#include "app/screens/audio_editor/editor_session_hooks.h"
#include "app/screens/audio_editor/editor_row_table.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "app/screens/audio_editor/exit/editor_exit.h"
#include "app/screens/audio_editor/hosted_plugin_restore.h"
#include "app/screens/audio_editor/late_bound.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_document_builder.h"
#include "app/screens/audio_editor/project_load_issue.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/row_layout_snapshot_action.h"
#include "app/screens/audio_editor/rows/row_snapshots.h"
#include "app/screens/audio_editor/serial_task_queue.h"
#include "app/screens/audio_editor/text_field_value.h"
#include "app/ui/app_lifecycle.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/completer.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/subscription.h"
#include "embedding/async/task.h"
#include "tramelo_engine/audio_route_transition_result_v2.h"
#include "tramelo_engine/engine_event.h"
#include "tramelo_engine/juce_mutation_result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace juce
{
class Component;
}

namespace tramelo
{
class EditorNoticeHost;
class MixChangeHighlighter;

namespace widgets
{
class ProjectRecoveryLauncherCard;
class TrameloDropdownFieldView;
template <typename T>
struct TrameloDropdownFieldSetup;
} // namespace widgets

// The editor's state object: owns the open project and the editor's
// services. A plain class, not a component, so building, saving and loading
// a project run without a window. Views and engine wiring come later.
//
// It is the façade the screen talks to. Each area that has moved out is an
// object of its own in the area's folder, owning its fields and given only
// the session it reads and the services it calls: notices/ (EditorNotices),
// undo/ (EditorUndoHistory), save/ (EditorSave, EditorCloudAutoSave) and
// session/ (EditorAppLifecycleObserver), exit/ (EditorExit) and access/
// (EditorAccess: the policy and the mutation gate; EditorAccessLoss,
// EditorViewerCopy, EditorListenOnly). Rows and groups, clips and load still
// live in this class's sources. Message thread only.
class AudioEditorScreenState2
{
public:
    struct Services
    {
        // ---- Required: the editor is not made without them (std::invalid_argument
        // naming the first one missing). Tests pass doubles.
        // Rebuilds the editor's views from the state.
        std::function<void()> refreshAudioEditorView;
        // The host of the editor's notices; it answers null while there is none.
        std::function<EditorNoticeHost*()> noticeHost;
        // Pops the editor's route when it can be popped; every exit ends here.
        std::function<void()> popEditorRoute;
        // The route the editor is shown in when it can be left in the
        // background; null when it leaves in the foreground.
        std::function<EditorBackgroundLeave*()> backgroundRoute;
        // The notices of a background exit after the editor has gone: asked
        // when the exit starts, the answer answers null once its messenger
        // has gone (an empty answer: the editor's notices while it lives).
        std::function<std::function<EditorNoticeHost*()>()> messengerAfterExit;

        // ---- Optional, each with the answer it gives when unset.
        std::function<std::int64_t()> nowMicros;            // wall clock, microseconds since the epoch
        std::function<void()> yieldToEventLoop;
        // The write check of the project's source files: throws when the
        // project may not be written (unset: it may). Called on a worker
        // thread while the undo history is saved.
        std::function<void()> requireProjectSourceWrite;

        // Whether the open project may be changed now (mounted, the access
        // policy allows editing, not a listen-only compatibility session).
        // Unset: the flag of setCanMutateProject.
        std::function<bool()> canMutateProject {};

        // Whether the user edits a shared project as one of its editors (unset: not).
        std::function<bool()> isSharedEditor {};
        // Whether a row may be deleted now; the recording side turns the row's
        // input monitoring off first. Unset: it may.
        std::function<async::Task<bool>(std::int64_t rowId)> disableMonitoringBeforeRemovingRow {};

        // The automation targets of hosted plug-ins. Whether the row has a
        // lane other than "volume" whose target has no description or an
        // orphaned one (unset: none has).
        std::function<bool(std::size_t rowIndex)> hasPendingAutomationTargetRemap {};
        // Rediscovers the master's and every row's targets; with native sync
        // it also sends each row's plug-in automation (unset: nothing to do).
        std::function<async::Task<>(bool syncNativeWhenDone)> refreshAutomationTargetsForAllRows {};

        // Saves, names the project on its first exit and leaves the editor
        // (unset: the editor's own back action).
        std::function<async::Task<>()> handleBackPressed {};

        // Whether the editor is on screen (unset: it is).
        std::function<bool()> isMounted {};
        // The language of the editor's texts (unset: the system's).
        std::function<L10nContext()> l10nContext {};
        // Retries the restore of the project's desktop plug-ins (unset: nothing to retry).
        std::function<async::Task<>()> retryDesktopPluginRestore {};
        // Redraws the open project settings view (unset: none is open).
        std::function<void()> refreshProjectSettingsView {};
        // The screen's cloud-projects side (unset: the screen carries none,
        // and a viewer's request for edit access does nothing).
        std::function<EditorCloudProjects*()> cloudProjects {};
        // Puts a centred system line into the co-producer chat.
        std::function<void(const std::string& text, const Json& metadata)> insertSystemChatText {};
        // The piano roll, the pitch editor, live MIDI and comment anchoring as clip edits reach them.
        ClipEditorHooks clipEditors {};
    };

    // Plug-ins that publish their parameters late get this many rounds of
    // this wait (plus a refresh each) after a load to resolve saved lanes.
    static constexpr int automationTargetStabilizationRounds = 4;
    static constexpr std::chrono::milliseconds automationTargetStabilizationWait { 120 };

    // A required service or dialog service that is missing throws std::invalid_argument.
    AudioEditorScreenState2(Services services, EditorDialogServices dialogs);
    ~AudioEditorScreenState2();

    AudioEditorScreenState2(const AudioEditorScreenState2&) = delete;
    AudioEditorScreenState2& operator=(const AudioEditorScreenState2&) = delete;

    // State shared by every editor of the process.
    struct ProcessWide
    {
        std::optional<async::Task<>> pendingEngineShutdown;
        // Tells one shutdown from the next, as a waiter must see a change.
        std::uint64_t pendingEngineShutdownSerial = 0;
        std::optional<async::Task<>> pendingBackgroundLeave;
        // Shows the retry of that leave again after an attempt failed; unset
        // while no attempt has failed.
        std::function<void()> pendingBackgroundLeaveRetry;
        // Tells one background leave from the next.
        std::uint64_t pendingBackgroundLeaveSerial = 0;
        // Cancels the running export; made on first use, replaced when an
        // export begins.
        std::shared_ptr<async::CancellationSource> cancelSignal;
    };
    static ProcessWide& processWide();
    static async::CancellationSource& exportCancelSignal();
    static void renewExportCancelSignal();

    // The open project: the one copy the document builder and reader use.
    ProjectModel& project() noexcept;
    const ProjectModel& project() const noexcept;

    EditorStateFields& fields() noexcept;
    const EditorStateFields& fields() const noexcept;

    // Rows change through this, so their per-row state moves with them.
    EditorRowTable& rows() noexcept;
    const EditorRowTable& rows() const noexcept;

    // Time since the editor was made, on the scheduler's clock; the
    // transport clock interpolates with it.
    std::chrono::milliseconds transportStopwatchElapsed() const;

    // The project's access: its policy (set once when the editor is
    // initialised; reading earlier throws) and the mutation gate.
    EditorAccess& access() noexcept;
    void bindAccessPolicy(std::unique_ptr<DawProjectAccessPolicy> policy);
    DawProjectAccessPolicy& accessPolicy();
    void bindProjectPersistence(std::shared_ptr<AudioProjectPersistence> persistence);
    AudioProjectPersistence& persistence();

    bool canMutateProject() const;
    void setCanMutateProject(bool canMutate) noexcept;

    // Saving context that comes from the load and the plug-in catalogue.
    ProjectDocumentBuildContext& saveContext() noexcept;

    // The version 6 document of the open project, without "undoHistory".
    // Folds automation clips into lane points first when the project can
    // be changed.
    Json buildProjectJsonSnapshot();
    // What the same document is built from, taken in one short step.
    ProjectDocumentSnapshot snapshotProjectDocument();

    // The editor's undo: its steps, the persisted command kinds and the
    // history that travels with the project.
    EditorUndoHistory& undo() noexcept;
    EditorUndoManager& undoManager() noexcept;
    const EditorUndoManager& undoManager() const noexcept;

    // Keeps a clip entry the load could not admit, to be written back at its place.
    void preserveRejectedProjectTrack(const Json& entry, std::int64_t position, JuceMutationResult reason);

    // The editor's short notices and their capture while assistant actions run.
    EditorNotices& notices() noexcept;

    // The top bar's back button; ignored while an exit sequence runs.
    void handleBackButtonTap();

    // ---- Fields of the application's own types (clipboard, records, services)
    EditorStateObjects& objects() noexcept;
    const EditorStateObjects& objects() const noexcept;

    // The editor's one registry of highlighted controls, made on first use
    // and handed to every view that wraps controls in halos.
    MixChangeHighlighter& mixHighlighter();

    // ---- Views the state builds for its panels and dialogs
    // The editor's glass dropdown field over the caller's option values
    // (defined in editor_dropdown_field.h, which its users include).
    template <typename T>
    std::unique_ptr<widgets::TrameloDropdownFieldView> buildTrameloDropdownField(
        widgets::TrameloDropdownFieldSetup<T> field) const;

private:
    friend struct AudioEditorScreenState2TestAccess;

    std::unique_ptr<MixChangeHighlighter> _mixHighlighter;

    bool allowProjectMutation() const;
    // The open project's folder; set by the load (throws before).
    const std::filesystem::path& projectDir() const;

    // A light tap, the end of the frame and 48 ms, then the exit itself.
    async::Task<> runBackButtonExitSequence();
    async::Task<> backExitSequence(async::CancellationToken alive);

    // The folder for a listening session's instrument renders, made on first
    // use on a worker; removed with everything in it when the editor goes.
    async::Task<std::filesystem::path> viewerRenderFolder();

    // One "ui_click" event with the project id attached.
    void trackUiClick(const std::string& controlId, const std::string& surface,
                      const std::string& controlType = "button", const Json& extra = Json::object(),
                      const Json& value = Json()) const;

    // A number rounded to 4 decimals, a bool as is, anything else as
    // trimmed text; null for none, empty text and non-finite numbers.
    static Json analyticsPropertyValue(const Json& value);

    // The trimmed lower-case tool name, the one action type, or
    // "multi_action"; none for a blank tool name.
    static std::optional<std::string> toolVariantForAnalytics(std::string_view toolName,
                                                              const std::vector<std::string>& distinctActionTypes);

    // mm:ss:hh within the hour; hours are dropped on purpose (the top bar
    // has room for no more).
    static std::string formatDuration(std::chrono::microseconds duration);

    // The row's saved lanes other than volume, as copied with its effects.
    std::vector<AutomationLaneSnapshot> pluginAutomationLanesForRowSave(std::size_t rowIndex) const;

    template <typename T>
    static async::Task<T> measureManualPerformanceOperation(std::function<async::Task<T>()> operation)
    {
        auto running = operation();
        co_return co_await running;
    }

    // Rows. Lookups answer -1 (or a fallback) for an index out of range.
    std::int64_t rowCount() const noexcept;
    bool isValidRowIndex(std::int64_t index) const noexcept;
    std::int64_t rowIdAt(std::int64_t index) const noexcept;
    std::int64_t rowIndexForId(std::int64_t rowId) const noexcept;
    std::string rowDisplayName(std::int64_t index) const;
    std::optional<std::int64_t> parseRowIndexValue(const Json& value, bool preferOneBased) const;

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
    void refreshAudioEditorView();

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
    async::Task<> applyRowLayoutSnapshot(RowLayoutSnapshot snapshot);

    // Mute and solo. A viewer (or a shared project's editor on its
    // compatibility audio) changes only a private listening view; everyone
    // else changes the project through an undo step. A group's lead row
    // carries the group bus's flag with it.
    bool usesSessionListening() const;
    bool listeningMuted(std::size_t index) const;
    bool listeningSoloed(std::size_t index) const;
    bool listeningFlag(std::size_t index, bool solo) const;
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
    std::int64_t trackGroupLeadRowIndex(const TrackGroup& group) const;
    std::optional<std::int64_t> trackGroupLeadRowIndexForId(std::string_view groupId) const;
    std::string trackGroupDisplayName(std::string_view groupId) const;
    async::Task<> setTrackGroupPanNative(std::string groupId, double pan);
    // Unset flags come from the listener's view, else the group.
    async::Task<> setTrackGroupMuteSoloNative(std::string groupId, std::optional<bool> muted = {},
                                              std::optional<bool> soloed = {});
    void applyTrackGroupMuteSoloState(std::string_view groupId, std::optional<bool> muted, std::optional<bool> soloed);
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
    std::optional<DeletedRowSnapshot> captureDeletedRowSnapshot(std::int64_t index) const;
    async::Task<std::int64_t> restoreDeletedRowFromSnapshot(std::shared_ptr<const DeletedRowSnapshot> snapshot);
    std::vector<TimelineRow> applyCurrentTrackGroupMembership(const std::vector<TimelineRow>& rows) const;
    void restoreDeletedRowGroups(const DeletedRowSnapshot& snapshot, std::int64_t newRowId);
    async::Task<> applyRowSelectionUndoState(std::optional<std::int64_t> rowId);

    // ---- Row automation pushes, the restore of a deleted row's clips and state, mutes not taken
    // The row's curves to the engine (volume always; gain and pan, or none;
    // its effect and instrument parameter curves after clearing them), then
    // the master's. Each call replaces the engine's whole curve.
    async::Task<> syncNativeAutomationForRow(std::int64_t index);
    async::Task<> syncNativeRowAutomationForRow(std::int64_t index);
    async::Task<> syncNativeMasterAutomation();
    // Folds automation clips into lane points and sends every row's and the master's curves.
    async::Task<> syncNativeAutomationForAllRows();
    // The row's lane for the target when it holds points; null otherwise.
    const AutomationTargetLane* explicitAutomationLane(std::size_t rowIndex, std::string_view targetId) const;
    // Moves clips back to remembered list positions, lowest position first.
    void restoreClipOrderIndexes(const std::map<std::string, std::int64_t>& positions);
    // Re-adds copies of the clips on the row through the clip adder, one
    // after another, in the snapshot's order.
    async::Task<> restoreDeletedRowClips(std::int64_t index, std::vector<EditorClip> clips);
    async::Task<> restoreDeletedRowState(std::int64_t index, const DeletedRowSnapshot& snapshot);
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
    // either result; the bodies run inside the queue.
    async::Task<bool> addRowImpl(std::optional<std::int64_t> preferredRowId = {});
    async::Task<bool> insertRowBelowImpl(std::int64_t index, std::optional<std::int64_t> preferredRowId = {});
    async::Task<bool> insertRowAboveImpl(std::int64_t index, std::optional<std::int64_t> preferredRowId = {});
    async::Task<bool> renameRowImpl(std::int64_t index, std::string name);
    async::Task<> reloadRowsFromEngine(bool refreshAutomationTargets = true);
    async::Task<bool> ensureRowIndexExists(std::int64_t index);

    // The bodies take the editor's lifetime token, so that one left waiting
    // on the engine ends (Cancelled) instead of resuming into a destroyed state.
    using Alive = async::CancellationToken;
    async::Task<> applyRowsImpl(std::vector<TimelineRow> rows, bool refreshAutomationTargets, bool syncClipRows,
                                Alive alive);
    async::Task<> syncTrackGroupsImpl(Alive alive);
    async::Task<> recomputeAudibleImpl(Alive alive);
    async::Task<bool> addRowBody(std::optional<std::int64_t> preferredRowId, Alive alive);
    async::Task<bool> insertRowBody(std::int64_t index, bool below, std::optional<std::int64_t> preferredRowId,
                                    Alive alive);
    async::Task<bool> renameRowBody(std::int64_t index, std::string name, Alive alive);
    async::Task<> reloadRowsBody(bool refreshAutomationTargets, Alive alive);
    async::Task<bool> ensureRowIndexBody(std::int64_t index, Alive alive);
    async::Task<> applyAddedRow(std::vector<TimelineRow> preparedRows, std::string name, std::int64_t newRowId,
                                Alive alive);
    async::Task<> restoreRowsBeforeAdd(std::vector<TimelineRow> preparedRows, std::vector<TrackGroup> preparedGroups,
                                       Alive alive);
    async::Task<> reconcileRowsFromEngine(Alive alive);
    async::Task<> runRowLayoutActionWithUndo(std::string description, std::function<async::Task<bool>(Alive)> body);
    async::Task<> rowLayoutUndoBody(std::string description, std::function<async::Task<bool>(Alive)> body, Alive alive);
    async::Task<> applyRowLayoutBody(RowLayoutSnapshot snapshot, Alive alive);
    async::Task<> setRowFlagFromUi(std::int64_t index, bool value, bool solo, Alive alive);
    async::Task<> applyRowFlagUndoState(bool solo, std::int64_t rowId, bool value, std::string groupId,
                                        std::optional<bool> groupValue, Alive alive);
    async::Task<std::int64_t> restoreDeletedRowBody(std::shared_ptr<const DeletedRowSnapshot> snapshot, Alive alive);
    async::Task<> deleteRowForUndo(std::int64_t rowId, std::int64_t fallbackIndex);
    async::Task<bool> deleteRowBody(std::int64_t index, Alive alive);
    async::Task<> clearRowBody(std::int64_t index, Alive alive);
    async::Task<bool> createRowGroupBody(std::vector<std::int64_t> rowIndices, std::optional<std::int64_t> color,
                                         std::optional<std::string> name, Alive alive);
    async::Task<bool> removeRowFromGroupBody(std::int64_t index, Alive alive);
    async::Task<bool> setRowColorBody(std::int64_t index, std::int64_t color, Alive alive);
    bool toggleGroupCollapsedFlag(std::string_view groupId);
    TrackGroup trackGroupOrStandBy(std::string_view groupId) const;
    async::Task<bool> applyEngineRowOrderBody(std::vector<TimelineRow> wanted, Alive alive);
    async::Task<EditorUndoActionPtr> dedicatedOutputRowBody(std::int64_t index, Alive alive);
    // Under any solo a new row starts silent.
    async::Task<> silenceNewRowUnderSolo(std::int64_t rowId, bool required, Alive alive);
    static TimelineRow newAudioRow(std::string name, std::int64_t rowId);
    std::string nextRowName() const;

    // Row structure changes run one at a time, in the order they were asked for.
    template <typename T>
    async::Task<T> runRowStructureOperation(std::function<async::Task<T>()> operation)
    {
        return rowStructureQueue.enqueue<T>(std::move(operation), lifetime.token());
    }

    // After a load: up to four rounds of waiting and refreshing while any
    // row still has an unresolved automation target. Lanes left unresolved
    // stay orphaned and the load goes on.
    async::Task<> stabilizeAutomationTargetsAfterProjectLoad();

    // After the row states are restored (which folds their clips into lane
    // points): a last row that still carries automation clips gets a new
    // audio row below it.
    async::Task<> ensureLoadedAutomationDisplayRowsExist();

    bool anyRowHasPendingAutomationTarget() const;

    // The tasks above take this token so that one left waiting ends
    // (Cancelled) instead of resuming into a destroyed state.
    async::Task<> stabilizeAutomationTargets(async::CancellationToken alive);
    async::Task<> ensureAutomationDisplayRow(async::CancellationToken alive);

    // Clips. A clip's index is its position in the clip list; the indexes
    // answer per-row and per-id questions without a scan.
    ClipTempoContext clipTempoContext() const noexcept;
    std::int64_t clipRowIdForFadeSync(const AudioTrack& clip) const;
    bool isValidClipIndex(std::int64_t index) const noexcept;
    bool isShown() const;
    bool rowHasTimelineClip(std::int64_t rowIndex);
    bool rowAllowsClipKind(std::int64_t rowIndex, ClipKind kind) const;
    void showClipAdmissionFailure(JuceMutationResult result);
    std::string audioClipDisplayName(const AudioTrack& clip) const;
    // Re-files the changed clips and unfiles the removed ones (or rebuilds),
    // then takes the project length from the last clip end; the view is
    // rebuilt when the length changed, notifyUi is set and it is shown.
    void updateOverallDurationIfNeeded(const std::vector<EditorClip>& changedClips = {},
                                       const std::vector<EditorClip>& removedClips = {}, bool forceRebuild = false,
                                       bool notifyUi = true);

    // Admits one audio clip from a file: the engine loads it under a newly
    // reserved id, then it joins the list and the indexes. A refused load
    // leaves no clip and is reported to onAdmissionResult.
    struct AudioClipAdd
    {
        std::filesystem::path file;
        std::int64_t rowIndex = 0;
        double startMs = 0.0;
        std::string label;
        std::optional<AudioTrack> settings;   // gain, pitch, stretch, ... and the clip id to keep
        std::optional<std::chrono::microseconds> trimStart;
        std::optional<std::chrono::microseconds> trimEnd;
        bool startWaveform = true;
        std::function<void(JuceMutationResult)> onAdmissionResult;
        // The caller made sure the row exists (it may run inside the row
        // queue, which the row check would wait on). The project load's
        // admissions also leave the view, the project length, the timeline and
        // mix pushes and the fades to the load's one pass after all clips.
        bool rowAlreadyEnsured = false;
        bool notifyUi = true;
        bool updateProjectDuration = true;
        // A new engine slot holds the mix defaults: only differences are sent.
        bool assumeFreshEngineDefaults = false;
    };
    async::Task<> addAudioTrackFromProjectFile(AudioClipAdd add);
    async::Task<> addAudioTrackBody(AudioClipAdd add, Alive alive);
    // Re-adds a clip from a copy of it: same clip id and settings, new engine id.
    async::Task<> addClipFromUndoPayload(AudioTrack payload);
    // Moves the clip with this id to the index when both are valid.
    void restoreClipOrderIndex(const std::string& clipId, std::int64_t index);

    // Clip state pushed to the engine.
    // A clip's engine state once it joined: its timeline and mix (left to the
    // load's one batch while a project loads on fresh engine slots), then a
    // MIDI clip's hosted instrument state.
    async::Task<> syncClipEngineStateAfterLoad(EditorClip clip, bool assumeEngineDefaults = false,
                                               bool deferHostedInstrumentStateRestore = false);
    async::Task<> syncClipTimelineModelToEngine(EditorClip clip);
    async::Task<> syncClipTimingToEngine(std::int64_t index, std::set<std::int64_t> additionalFadeRowIds = {});
    async::Task<> syncClipMixToEngine(EditorClip clip, bool assumeEngineDefaults = false);
    async::Task<> syncClipFadesForRowsToEngine(std::set<std::int64_t> rowIds);
    async::Task<> syncAllClipFadesToEngine();
    async::Task<> syncRemovedClipFadesAfterUndo(EditorClip removed);
    async::Task<> syncDeferredClipTimelineBatchToEngine(std::vector<std::int64_t> indices, bool includeMix = false);
    // Clips per batch message: bounded while a project loads, else all at once.
    std::size_t engineClipMessageSize() const noexcept;
    void repairClipRow(AudioTrack& clip);

    // Structural clip edits, each one undo step.
    async::Task<> handleDeleteClips(std::vector<std::int64_t> indices);
    std::shared_ptr<DeleteClipAction> buildDeleteClipAction(const EditorClip& clip);
    // False after an instrument switch failed (rolled back when asked).
    async::Task<bool> runClipMoveActions(std::vector<EditorUndoActionPtr> actions, std::string description,
                                         bool rollBackOnInstrumentSwitchFailure = false);
    async::Task<> handleCutClipAt(std::int64_t index, double timeMs);
    std::shared_ptr<AddClipAction> buildPasteAction(EditorClip source, std::int64_t row, double timeMs,
                                                    std::chrono::microseconds trimStart, std::chrono::microseconds trimEnd,
                                                    std::optional<Json> commentSource);
    // Selects the clips a paste or import appended; a MIDI clip among them
    // becomes the primary one (the last such), else the last clip.
    void focusInsertedClipsAfterPaste(const std::vector<EditorClip>& inserted);
    async::Task<> pasteAudioTrack(EditorClip source, std::int64_t row, std::optional<Json> commentSource,
                                  std::chrono::microseconds trimEnd, std::chrono::microseconds trimStart, double timeMs);

    // The timeline's visible window: the detail tiles of the visible audio
    // clips become the provider's wanted set; a newer window wins.
    async::Task<> handleWaveformDetailViewport(WaveformDetailViewport viewport);
    async::Task<> detailViewportBody(WaveformDetailViewport viewport, Alive alive);

    // Tempo follow and stretch of audio clips.
    ClipStretchSnapshot captureClipStretchSnapshot(const AudioTrack& clip) const;
    // The clip's snapshot when its tempo may be edited now (an audio clip of
    // a project that may change); none otherwise.
    std::optional<ClipStretchSnapshot> audioClipStretchSnapshotForEdit(std::int64_t index) const;
    async::Task<> applyClipStretchSnapshot(std::int64_t index, const std::string& clipId, ClipStretchSnapshot snapshot);
    async::Task<bool> executeStretchAction(std::int64_t index, std::string description, ClipStretchSnapshot before,
                                           ClipStretchSnapshot after);
    TempoStretchUiModeSnapshot captureTempoStretchUiModeSnapshot() const;
    async::Task<> applyTempoStretchUiModeSnapshot(TempoStretchUiModeSnapshot snapshot);
    // Every clip's timeline, stretch and mix, then every clip's fades.
    async::Task<> syncAllTempoStretchToEngine();
    // Makes every audio clip that does not follow the tempo follow it at the
    // length it has now; answers how many clips changed.
    async::Task<std::int64_t> enableTempoFollowForProjectAudio(bool skipEnginePush, bool preservePitch);
    async::Task<> setClipSourceTempo(std::int64_t index, double bpm);
    async::Task<> setClipTempoFollowMode(std::int64_t index, bool preservePitch, bool useExistingSourceTempo = false);
    async::Task<> handleDisableClipTempoFollow(std::int64_t index);
    async::Task<bool> applyExactClipStretch(std::int64_t index, std::optional<double> newStartMs, bool preservePitch,
                                            double targetMs);

    // Clip glue, single-clip deletion, the clip name field, and the clip
    // edits' reach into the piano roll, the pitch editor and live MIDI.
    async::Task<> handleDeleteClip(std::int64_t index);
    async::Task<> handleDeleteClipsUnmeasured(std::vector<std::int64_t> indices);
    async::Task<> handleGlueClips(std::vector<std::int64_t> indices);
    async::Task<> glueClipsBody(std::vector<std::int64_t> indices, Alive alive);
    std::string buildGlueExportClipSnapshotJson(const std::set<std::int64_t>& indices, double windowStartSec) const;
    std::shared_ptr<AddClipAction> buildGluedClipAddAction(std::filesystem::path file, std::int64_t row, double startMs,
                                                           std::chrono::milliseconds trimEnd);
    // Undoes what a failed glue step had done; false when something could not be undone.
    async::Task<bool> rollBackPartialGlue(std::vector<std::shared_ptr<DeleteClipAction>> deletions,
                                          std::shared_ptr<AddClipAction> add);
    // A MIDI clip goes back through the MIDI adder, never as an audio clip.
    async::Task<> addMidiTrack(AudioTrack payload);
    void setTabletAudioClipNameField(const std::string& text);
    void closeMidiClipEditor();
    void closePitchLabEditor();
    void retargetOpenMidiClipEditorToSelection(std::int64_t clipIndex);
    void retargetOpenPitchLabEditorToSelection(std::int64_t clipIndex);
    async::Task<> reconcileLiveMidiArmForSelectedRow();
    async::Task<> syncLiveMidiInputTargetClip();
    TextFieldValue tabletAudioClipNameController;

    // ---- Project load (audio_editor_screen_state2_load*.cpp) ----
public:
    // Turns the project folder into the live session, once per editor: the
    // document's header, then rows, clips, row states and automation inside
    // one engine clip-load bracket, then the engine's verdict. True when the
    // project is loaded (also on a later call); false when this or an
    // earlier attempt failed. Never throws; never writes the project folder.
    async::Task<bool> loadProjectIfAny();
    // The notices of the last load, in the order they were found.
    const std::vector<ProjectLoadIssue>& projectLoadIssues() const noexcept;
    // Once after a successful load: the load's notice as a snack bar.
    void showProjectLoadRecoveryNoticeIfNeeded();
    // Every notice of the last load and every hosted plug-in restore that has
    // not loaded, in a dialog.
    void showProjectRecoveryDialog();
    // Hosted plug-in restores that have not loaded.
    std::int64_t activePluginRestoreNoticeCount() const;
    // The load's issues plus the restores that have not loaded.
    std::int64_t totalProjectRecoveryNoticeCount() const;
    // The project settings card that opens the recovery dialog, its badge
    // counting the notices as they stand now.
    std::unique_ptr<widgets::ProjectRecoveryLauncherCard> buildProjectRecoveryLauncher();
    // Set when a refused clip publication was rolled back: the editor must close.
    bool projectPublicationFailed() const noexcept;
    // Re-points clip files into the new folder's audio folder after a rename.
    void remapProjectAudioPaths(const std::filesystem::path& newProjectDir, const std::filesystem::path& oldProjectDir);
    // Where the restore of each saved hosted plug-in stands, for the recovery views.
    const HostedPluginRestoreEntries& hostedPluginRestoreEntries() const noexcept;

private:
    struct ProjectLoadRollbackSnapshot
    {
        RowLayoutSnapshot rowLayout;
        std::map<std::int64_t, RowUiStateSnapshot> rowUiById;
        std::map<std::int64_t, EffectChain> rowEffects;
        EffectChain masterEffects;
        double masterGain = 2.0;
        double masterPan = 0.5;
        std::int64_t selectedRowId = -1;
    };
    struct ProjectLoadAttempt;
    async::Task<bool> loadProjectBody(Alive alive);
    async::Task<> runProjectLoad(ProjectLoadAttempt& attempt, Alive alive);
    void resetPerLoadCollections();
    ProjectLoadRollbackSnapshot captureProjectLoadRollbackSnapshot() const;
    async::Task<> applyProjectHeader(ProjectLoadAttempt& attempt, Alive alive);
    async::Task<> restoreProjectContentInsideBracket(ProjectLoadAttempt& attempt, Alive alive);
    async::Task<> restoreRowsFromProjectJson(std::vector<Json> rows, Json clips, Alive alive);
    async::Task<> ensureTrackRowReady(ProjectLoadAttempt& attempt, std::int64_t rowIndex, Alive alive);
    async::Task<> admitSavedClips(ProjectLoadAttempt& attempt, Alive alive);
    async::Task<> restoreSavedRowStates(ProjectLoadAttempt& attempt, Alive alive);
    async::Task<> rollbackFailedProjectClipPublication(std::vector<Json> rawTracks, std::size_t firstLoadedClip,
                                                       std::vector<EditorClip>& restoredClips,
                                                       JuceMutationResult result,
                                                       ProjectLoadRollbackSnapshot snapshot, Alive alive);
    void restoreProjectLoadRowUi(const std::map<std::int64_t, RowUiStateSnapshot>& byRowId);
    void appendPreservedProjectTrackNotice();
    async::Task<> settleTransportAfterProjectLoad(const Json& document, std::vector<EditorClip> restoredClips, Alive alive);
    void startWaveformExtractionAfterNextFrame(std::vector<EditorClip> restoredClips);
    void reportProjectLoadFailure(std::exception_ptr error);
    // Engine pushes of the header, each awaited in turn.
    async::Task<> syncNativeMasterStaticState(double gain, double pan);
    async::Task<> syncNativeLoopRegion();
    async::Task<> syncMetronomeTimingToEngine();
    async::Task<bool> applyAudioEngineSettingsToNative(std::string reason, bool notifyOnFailure = true);
    // Hosted plug-ins: restore entries and the deferred instruments of MIDI
    // clips, instantiated near the end of the load.
    void setHostedPluginRestoreEntry(HostedPluginRestoreEntry entry);
    bool instrumentIdUsesExternalPlugin(const std::string& instrumentId) const;
    bool isKnownDesktopPluginId(const std::string& pluginId) const;
    async::Task<> restoreDeferredHostedInstrumentLoadsDuringProjectLoad(Alive alive);
    std::vector<ProjectLoadIssue> loadIssues;
    HostedPluginRestoreEntries pluginRestoreEntries;
    bool engineSettingsApplyInFlight = false;
    // ---- end of project load ----

    Services services;
    EditorDialogServices dialogServices;
    EditorNotices editorNotices;
    ProjectModel openProject;
    EditorStateFields stateFields;
    EditorStateObjects stateObjects;
    EditorRowTable rowTable;
    std::chrono::milliseconds transportStopwatchStart { 0 };
    async::CancellationSource lifetime;
    EditorSessionHooks sessionHookSet;
    EditorAccess editorAccess;
    LateBound<std::shared_ptr<AudioProjectPersistence>> projectPersistence;
    std::optional<async::Task<std::filesystem::path>> viewerRenderDirFuture;   // of the enclosing captures
    ProjectDocumentBuildContext buildContext;
    EditorUndoHistory undoHistory;
    // Row structure operations, one after another.
    SerialTaskQueue rowStructureQueue;
    ClipOperationIndex clipIndex;
    ClipWaveformExtractor waveforms;
    WaveformDetailProvider waveformDetailProvider;


    // ---- Saving (autosave, explicit save, the audio folder), access and engine events ----
public:
    using SaveOptions = EditorSaveOptions;
    EditorSave& save() noexcept;
    EditorSaveHooks& saveHooks() noexcept;
    AutosaveCoordinator& projectAutosaveCoordinator() noexcept;
    // The session plays the project's rendered compatibility audio (listen-only).
    bool usingCompatibilityAudio = false;

private:
    friend struct EditorSaveTestAccess;
    void requireProjectSourceWrite();
    bool isSharedEditorSession() const;
    EditorSave editorSave;
    // Every recorded edit, undo and redo changes the project: each one schedules an autosave.
    ui::ChangeNotifier::Subscription editAutosaveSubscription;

    // Access to the project and the engine's events.
public:
    EditorSessionHooks& sessionHooks() noexcept;
    // The engine event stream's handler: keeps recording readiness in step.
    void handleJuceEngineEvent(const EngineEvent& event);
    // Re-checks a workspace owner's rights with the cloud; a refusal leaves
    // the project view only for this session.
    async::Task<> refreshWorkspaceOwnerAccess();

private:
    async::Task<> observeReadinessGeneration(std::int64_t generation, Alive alive);

    friend struct EditorCloudAutoSaveTestAccess;
    EditorCloudAutoSave editorCloudAutoSave;

    // ---- end of saving, access and engine events ----

    // ---- Lost access, private recovery, viewer copies, access requests and
    // listen-only discards (access/) ----
public:
    EditorAccessHooks& accessHooks() noexcept;
    EditorAccessLoss& accessLoss() noexcept;
    EditorViewerCopy& viewerCopy() noexcept;
    EditorListenOnly& listenOnly() noexcept;
    // Saves the project as an independent project of the user's own and
    // continues in it; any failure is a notice.
    async::Task<> saveViewerCopy(bool ownerConflict = false);

private:
    AuthService* signInService() const noexcept;
    EditorAccessLoss editorAccessLoss;
    EditorViewerCopy editorViewerCopy;
    EditorListenOnly editorListenOnly;
    // ---- end of lost access, viewer copies, access requests and listen-only discards

    // ---- Lifecycle and session start-up (audio_editor_screen_state2_session.cpp) ----
public:
    EditorLifecycleHooks& lifecycleHooks() noexcept;
    // The application's lifecycle as the editor observes it from initState on.
    EditorAppLifecycleObserver& appLifecycle() noexcept;
    EditorAppLifecycleHooks& appLifecycleHooks() noexcept;
    // Builds the session's services and schedules the start-up for after the first frame.
    void initState(EditorOpening opening);
    // While the project loads the transport may not start: shows "Project is
    // still loading. Please wait." and answers true.
    bool rejectTransportStartWhileProjectLoading();
    // Releases everything without waiting; shuts the engine down unless an exit did.
    void dispose();
    // Once per editor, when the session is ready: the recent-project record
    // (unless an initial action opened it) and the opening's analytics.
    void trackSuccessfulProjectOpen();
    // afterRename: the project's folder was renamed by the exit's naming.
    async::Task<> recordRecentProjectOpen(bool afterRename);
    async::Task<> recordRecentProjectOpenImpl(bool afterRename, Alive alive);
    // The failure view's Retry.
    void retryAudioEditorStartup();
    // Completes when the running (or last) start-up has ended, on every path.
    async::Task<> editorSessionCompletion() const;
    // Starts the engine shutdown and registers it as the process's pending one.
    static async::Task<> shutdownEngineForEditor();

private:
    struct StartupRun;
    async::Task<> startEditorSession();
    async::Task<> runEditorSession(Alive alive);
    async::Task<> runEditorSessionStages(StartupRun& run, Alive alive);
    async::Task<bool> awaitPriorEngineShutdown(StartupRun& run, Alive alive);
    async::Task<bool> initialiseEngineWithRetries(StartupRun& run, Alive alive);
    async::Task<> prepareEditorServices(Alive alive);
    async::Task<> enterEditorStartupFailure(StartupRun& run, std::string diagnosticCode);
    async::Task<> exitAfterUnsafeProjectOpen(StartupRun& run, std::string diagnosticCode);
    async::Task<bool> completeEditorSessionAfterProjectLoad(StartupRun& run, Alive alive);
    void logEditorStartupSummary(const StartupRun& run, const std::string& diagnosticCode) const;
    void finishEditorSessionStart();
    async::Task<> runInitialActionIfNeeded(Alive alive);
    void accountSessionChanged();
    // Captured sessions go out only while the user has producer capture on.
    void drainProducerUploadsIfCapturing(bool insideSharedCache);
    void quiesceStartupWriters();
    async::Task<> shutdownEngineAfterFailedStart(std::string failurePrefix);
    EditorLifecycleHooks lifecycleHookSet;
    EditorAppLifecycleObserver appLifecycleObserver;
    EditorOpening opening;
    AuthService* authService = nullptr;
    int authListenerId = 0;
    // Idempotent: dispose and the destructor both call it.
    void stopListeningToSignIn();
    std::optional<async::Completer<>> editorSessionCompleter;
    async::Subscription engineEventSubscription;
    bool disposed = false;
    // ---- end of lifecycle and session start-up ----

    // ---- Leaving the editor (exit/) ----
public:
    EditorExit& exit() noexcept;
    EditorExitHooks& exitHooks() noexcept;
    async::Task<> handleBackPressed();
    std::optional<AudioEditorExitAction> exitAction() const noexcept;
    void setExitAction(std::optional<AudioEditorExitAction> action) noexcept;
    // The write check workers hold: it outlives the editor and refuses once it is gone.
    std::function<void()> workerWriteGate() const;

private:
    static EditorExit::PendingBackgroundLeave pendingBackgroundLeave();
    void projectFolderRenamed(const std::filesystem::path& renamed, const std::filesystem::path& old);
    std::shared_ptr<EditorWriteGate> writeGate;
    EditorExit editorExit;

    // ---- end of leaving the editor ----
};

} // namespace tramelo

/*
 * Gives tests a way into an editor state's inner areas through static functions that keep no data
 * of their own. A call takes the state by reference and goes on to the area that does the work:
 * rows, clips, load, exit or undo history. Where that area answers with a task, the same task
 * comes back unawaited, so the test has to run it and keep the state alive until it ends. One
 * template builds a second copy of an area over the same session with other services. Lifetime
 * tokens tie tasks and made areas to the state, and cancelling its lifetime reaches them all.
 */
#pragma once

#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/editor_analytics_format.h"
#include "app/screens/audio_editor/editor_capture_mix.h"
#include "app/screens/audio_editor/export/editor_export.h"

#include <memory>
#include <type_traits>

namespace tramelo
{

// The state object's private operations, for its tests.
struct AudioEditorScreenState2TestAccess
{
    // No co_await or co_return stands in these forwarders, so they are plain functions: they add
    // no coroutine frame, and the task a test gets is the very one the area made.
    static async::Task<> stabilizeAutomationTargetsAfterProjectLoad(AudioEditorScreenState2& state)
    {
        return state.editorRows.stabilizeAutomationTargetsAfterProjectLoad();
    }

    static async::Task<> ensureLoadedAutomationDisplayRowsExist(AudioEditorScreenState2& state)
    {
        return state.editorRows.ensureLoadedAutomationDisplayRowsExist();
    }

    // The new path comes first and the old one second. Both have the same type, so swapped
    // arguments would still compile.
    static void projectFolderRenamed(AudioEditorScreenState2& state, const std::filesystem::path& renamed,
                                     const std::filesystem::path& old)
    {
        state.projectFolderRenamed(renamed, old);
    }

    static async::Task<> runBackButtonExitSequence(AudioEditorScreenState2& state)
    {
        return state.runBackButtonExitSequence();
    }

    // The state is const here, so a click can be tracked from a test that holds a read-only state.
    // Three strings and then two Json values follow each other, and the compiler can't tell a
    // swapped pair: control, surface, type, then extra before value.
    static void trackUiClick(const AudioEditorScreenState2& state, const std::string& controlId, const std::string& surface,
                             const std::string& controlType, const Json& extra, const Json& value)
    {
        state.trackUiClick(controlId, surface, controlType, extra, value);
    }

    static async::Task<std::filesystem::path> viewerRenderFolder(AudioEditorScreenState2& state)
    {
        return state.viewerRenderFolder();
    }

    // The namespace has to be spelled out. Inside this struct the bare name finds the static
    // function itself first, which would then call itself without end; the same holds for the two
    // functions below.
    static Json analyticsPropertyValue(const Json& value) { return tramelo::analyticsPropertyValue(value); }

    // The result is optional, so a test can tell a tool without a variant from one whose variant
    // is an empty text.
    static std::optional<std::string> toolVariantForAnalytics(std::string_view tool, const std::vector<std::string>& types)
    {
        return tramelo::toolVariantForAnalytics(tool, types);
    }

    // Takes whole microseconds. Coarser std::chrono durations such as milliseconds convert without
    // a cast, while floating-point ones don't.
    static std::string formatDuration(std::chrono::microseconds duration)
    {
        return tramelo::formatDuration(duration);
    }

    // The row is a std::size_t here, while the row functions further down take a signed index. A
    // negative index passed on to this one would turn into a huge number instead of staying
    // negative.
    static std::vector<AutomationLaneSnapshot> pluginAutomationLanesForRowSave(const AudioEditorScreenState2& state,
                                                                               std::size_t row)
    {
        return state.pluginAutomationLanesForRowSave(row);
    }

    // An area made afresh over the editor's session with the given services.
    template <typename Area>
    static std::unique_ptr<Area> makeArea(AudioEditorScreenState2& state, typename Area::Services services)
    {
        // A short name for the state, as the lists below name its members many times.
        auto& s = state;
        // The token comes from the state's own lifetime and not from a new one, so endLifetime
        // also ends the work of an area made here.
        const auto alive = s.lifetime.token();
        // The conditions depend on Area, so the branches not taken are never instantiated, and a
        // Session has to fit its own list alone. Values are matched by position: a member added to
        // or moved in a Session needs the same change in its list here. The last branch has no
        // condition and takes whatever type isn't named before it, so a new area without a branch
        // of its own is built from that list and fails to compile if the list doesn't fit.
        if constexpr (std::is_same_v<Area, EditorRows>)
            return std::make_unique<Area>(typename Area::Session { s.openProject, s.stateFields, s.rowTable, s.editorNotices,
                                                                   s.undoHistory, s.editorAccess, s.clipIndex,
                                                                   s.waveformDetailProvider, alive },
                                          std::move(services));
        else if constexpr (std::is_same_v<Area, EditorClips>)
            return std::make_unique<Area>(typename Area::Session { s.openProject, s.stateFields, s.stateObjects, s.editorNotices,
                                                                   s.undoHistory, s.editorRows, s.clipIndex, s.waveforms,
                                                                   s.waveformDetailProvider, alive },
                                          std::move(services), ClipEditorHooks {});
        else if constexpr (std::is_same_v<Area, EditorExit>)
            return std::make_unique<Area>(typename Area::Session { s.openProject, s.stateFields, s.editorNotices, s.editorSave,
                                                                   *s.stateObjects.projectFolderRenders, s.undoHistory.manager(),
                                                                   EditorProcessWide::pendingBackgroundLeaveOfProcess(), alive },
                                          std::move(services), s.dialogServices);
        else if constexpr (std::is_same_v<Area, EditorCaptureMix>)
            return std::make_unique<Area>(typename Area::Session { s.openProject, s.stateFields, s.editorNotices,
                                                                   *s.stateObjects.editorExport, s.editorRowCommands,
                                                                   s.editorClips, *s.stateObjects.projectFolderRenders,
                                                                   *s.stateObjects.projectAudioFileHolds, alive },
                                          std::move(services));
        else if constexpr (std::is_same_v<Area, EditorDesktopDrops>)
            return std::make_unique<Area>(typename Area::Session { s.openProject, s.stateFields, s.editorNotices, s.editorRows, s.editorClips, alive },
                                          std::move(services));
        else if constexpr (std::is_same_v<Area, EditorLoad>)
            return std::make_unique<Area>(typename Area::Session { s.openProject, s.stateFields, s.stateObjects, s.rowTable,
                                                                   s.editorNotices, s.undoHistory, s.editorRows,
                                                                   s.editorClips, s.clipIndex, s.waveforms,
                                                                   s.waveformDetailProvider, alive },
                                          std::move(services));
        else
            return std::make_unique<Area>(typename Area::Session { s.openProject, s.stateFields, s.stateObjects, s.editorNotices,
                                                                   s.editorAccess, s.editorRows, s.editorLoad,
                                                                   s.editorTransport.playbackRoute(), s.lifecycleHookSet, s.opening, alive },
                                          std::move(services));
    }

    // The exit's own services, for a test that stands in for one.
    static EditorExit::Services& exitServices(AudioEditorScreenState2& state) { return state.editorExit.services; }
    // Runs this one step of the exit alone, on the exit area that belongs to the state, not on one
    // from makeArea.
    static async::Task<> endHeldEdits(AudioEditorScreenState2& state) { return state.editorExit.endHeldEdits(); }

    // The token is taken when this is called. After endLifetime a test therefore hands over a
    // token that is already cancelled.
    static async::Task<> persistUndoHistory(AudioEditorScreenState2& state)
    {
        return state.undoHistory.persist(state.lifetime.token());
    }

    // Reads the history out of the project's Json given here, not out of the state's open project,
    // so a test can restore a document it has altered by hand.
    static async::Task<> restorePersistedUndoHistory(AudioEditorScreenState2& state, const Json& projectJson)
    {
        return state.undoHistory.restore(projectJson, state.lifetime.token());
    }

    // Rows.
    using RowUiStateSnapshot = tramelo::RowUiStateSnapshot;
    // The list is taken by value and moved on, so a caller that passes it with std::move has no
    // rows left to compare with afterwards. syncClipRows is on unless a test turns it off;
    // refreshAutomationTargets has to be chosen each time.
    static async::Task<> applyRowsToEditorState(AudioEditorScreenState2& state, std::vector<TimelineRow> rows,
                                                bool refreshAutomationTargets, bool syncClipRows = true)
    {
        return state.editorRows.applyRowsToEditorState(std::move(rows), refreshAutomationTargets, syncClipRows);
    }
    // The direct counterpart of applyRowsToEditorState: it is no task, so its work is done on
    // return, and it leaves the caller's list as it was. Its syncClipRows has no default.
    static void installRowList(AudioEditorScreenState2& state, const std::vector<TimelineRow>& rows, bool syncClipRows)
    {
        state.editorRows.installRowList(rows, syncClipRows);
    }
    // The snapshot is a std::map, so a test that walks it meets the ids in rising order, whatever
    // the order of the rows.
    static std::map<std::int64_t, RowUiStateSnapshot> captureRowUiStateById(const AudioEditorScreenState2& state)
    {
        return state.editorRows.captureRowUiStateById();
    }
    static void seedMissingTrackGroupsFromRows(AudioEditorScreenState2& state, const std::vector<TimelineRow>& rows)
    {
        state.editorRows.seedMissingTrackGroupsFromRows(rows);
    }
    static std::string rowDisplayName(const AudioEditorScreenState2& state, std::int64_t index)
    {
        return state.editorRows.rowDisplayName(index);
    }
    // The same number can mean two rows, depending on where counting starts; preferOneBased tells
    // which reading to try first. The optional leaves room for a value that names no row.
    static std::optional<std::int64_t> parseRowIndexValue(const AudioEditorScreenState2& state, const Json& value,
                                                          bool preferOneBased)
    {
        return state.editorRows.parseRowIndexValue(value, preferOneBased);
    }
    // This and rowIdAt go opposite ways between a row's id and its place in the list. Both are
    // std::int64_t, so mixing them up compiles; a place changes when rows are inserted above, an
    // id stays with its row.
    static std::int64_t rowIndexForId(const AudioEditorScreenState2& state, std::int64_t id) { return state.editorRows.rowIndexForId(id); }
    static std::int64_t rowIdAt(const AudioEditorScreenState2& state, std::int64_t index) { return state.editorRows.rowIdAt(index); }
    // The names are shifted against the area's: this calls addRowImpl, while addRowWithUndo below
    // calls the area's addRow. The same pairing holds for inserting, renaming and deleting. The
    // plain form here returns the inner result, the form with undo returns nothing, so a test
    // picks this one to look at the value and the other to look at the history.
    static async::Task<std::optional<std::int64_t>> addRow(AudioEditorScreenState2& state, std::optional<std::int64_t> preferred = {})
    {
        return state.editorRows.addRowImpl(preferred);
    }
    static async::Task<std::optional<std::int64_t>> insertRowBelow(AudioEditorScreenState2& state, std::int64_t index)
    {
        return state.editorRows.insertRowBelowImpl(index);
    }
    static async::Task<std::optional<std::int64_t>> insertRowAbove(AudioEditorScreenState2& state, std::int64_t index)
    {
        return state.editorRows.insertRowAboveImpl(index);
    }
    // The bool is the inner operation's own answer, which renameRowWithUndo doesn't hand on.
    static async::Task<bool> renameRow(AudioEditorScreenState2& state, std::int64_t index, std::string name)
    {
        return state.editorRows.renameRowImpl(index, std::move(name));
    }
    // Refreshes by default, as a test mostly wants the state after a complete reload; pass false
    // to look at the reload without it.
    static async::Task<> reloadRowsFromEngine(AudioEditorScreenState2& state, bool refresh = true)
    {
        return state.editorRows.reloadRowsFromEngine(refresh);
    }
    static async::Task<bool> ensureRowIndexExists(AudioEditorScreenState2& state, std::int64_t index)
    {
        return state.editorRows.ensureRowIndexExists(index);
    }
    // Goes through the area's own entry point and yields no value, so a test has to read the new
    // row from the project's list.
    static async::Task<> addRowWithUndo(AudioEditorScreenState2& state) { return state.editorRows.addRow(); }
    static async::Task<> insertRowBelowWithUndo(AudioEditorScreenState2& state, std::int64_t index)
    {
        return state.editorRows.insertRowBelow(index);
    }
    static async::Task<> insertRowAboveWithUndo(AudioEditorScreenState2& state, std::int64_t index)
    {
        return state.editorRows.insertRowAbove(index);
    }
    static async::Task<> renameRowWithUndo(AudioEditorScreenState2& state, std::int64_t index, std::string name)
    {
        return state.editorRows.renameRow(index, std::move(name));
    }
    static async::Task<> setRowMutedFromUi(AudioEditorScreenState2& state, std::int64_t index, bool muted)
    {
        return state.editorRows.setRowMutedFromUi(index, muted);
    }
    static async::Task<> setRowSoloedFromUi(AudioEditorScreenState2& state, std::int64_t index, bool soloed)
    {
        return state.editorRows.setRowSoloedFromUi(index, soloed);
    }
    static void handleTimelineRowExpansionChanged(AudioEditorScreenState2& state, std::int64_t index, bool expanded)
    {
        state.editorRows.handleTimelineRowExpansionChanged(index, expanded);
    }
    static void handleTimelineRowTabSelected(AudioEditorScreenState2& state, std::int64_t index, std::int64_t tab)
    {
        state.editorRows.handleTimelineRowTabSelected(index, tab);
    }
    // The undo action goes to the caller as the task's result. A test that wants to reverse the
    // step has to keep it.
    static async::Task<EditorUndoActionPtr> ensureDedicatedOutputRowBelow(AudioEditorScreenState2& state, std::int64_t index)
    {
        return state.editorRows.ensureDedicatedOutputRowBelow(index);
    }
    // The row numbers are moved into the call. Without a name an empty optional is passed, which
    // is not the same as passing an empty text.
    static async::Task<> createRowGroup(AudioEditorScreenState2& state, std::vector<std::int64_t> rows,
                                        std::optional<std::string> name = {})
    {
        return state.editorRows.createRowGroup(std::move(rows), std::move(name));
    }
    static async::Task<> removeRowFromGroup(AudioEditorScreenState2& state, std::int64_t index)
    {
        return state.editorRows.removeRowFromGroup(index);
    }
    static async::Task<> toggleRowGroupCollapsed(AudioEditorScreenState2& state, std::string groupId)
    {
        return state.editorRows.toggleRowGroupCollapsed(std::move(groupId));
    }
    static async::Task<> setRowColor(AudioEditorScreenState2& state, std::int64_t index, std::int64_t color)
    {
        return state.editorRows.setRowColor(index, color);
    }
    static async::Task<> setTrackGroupGainNative(AudioEditorScreenState2& state, std::string id, double gain)
    {
        return state.editorRows.setTrackGroupGainNative(std::move(id), gain);
    }
    static async::Task<> setTrackGroupPanNative(AudioEditorScreenState2& state, std::string id, double pan)
    {
        return state.editorRows.setTrackGroupPanNative(std::move(id), pan);
    }
    static async::Task<> setTrackGroupMuteSoloNative(AudioEditorScreenState2& state, std::string id)
    {
        return state.editorRows.setTrackGroupMuteSoloNative(std::move(id));
    }
    static bool usesSessionListening(const AudioEditorScreenState2& state) { return state.editorRows.usesSessionListening(); }
    static std::string trackGroupDisplayName(const AudioEditorScreenState2& state, std::string_view id)
    {
        return state.editorRows.trackGroupDisplayName(id);
    }
    static async::Task<bool> deleteRow(AudioEditorScreenState2& state, std::int64_t index)
    {
        return state.editorRows.deleteRowImpl(index);
    }
    // The counterpart of deleteRow above; whether the deletion went through has to be seen from
    // the rows, as no bool comes back.
    static async::Task<> deleteRowWithUndo(AudioEditorScreenState2& state, std::int64_t index)
    {
        return state.editorRows.deleteRow(index);
    }
    // Takes a row id and not an index. An empty optional stands for no row.
    static async::Task<> applyRowSelectionUndoState(AudioEditorScreenState2& state, std::optional<std::int64_t> rowId)
    {
        return state.editorRows.applyRowSelectionUndoState(rowId);
    }
    static async::Task<> recomputeAudibleState(AudioEditorScreenState2& state) { return state.editorRows.recomputeAudibleState(); }
    static async::Task<> clearRowContent(AudioEditorScreenState2& state, std::int64_t index)
    {
        return state.editorRows.clearRowContent(index);
    }
    static async::Task<> syncNativeAutomationForRow(AudioEditorScreenState2& state, std::int64_t index)
    {
        return state.editorRows.syncNativeAutomationForRow(index);
    }
    static void restoreClipOrderIndexes(AudioEditorScreenState2& state, const std::map<std::string, std::int64_t>& positions)
    {
        state.editorRows.restoreClipOrderIndexes(positions);
    }
    // Stands among the row functions but calls the clip area. The changed and the removed clips
    // are separate lists of the same type, changed ones first. The interface is notified unless
    // the test passes false.
    static void updateOverallDurationIfNeeded(AudioEditorScreenState2& state, const std::vector<EditorClip>& changed,
                                              const std::vector<EditorClip>& removed, bool forceRebuild,
                                              bool notifyUi = true)
    {
        state.editorClips.updateOverallDurationIfNeeded(changed, removed, forceRebuild, notifyUi);
    }

    // Clips.
    using AudioClipAdd = EditorClips::AudioClipAdd;
    static async::Task<> addAudioTrackFromProjectFile(AudioEditorScreenState2& state, AudioClipAdd add)
    {
        return state.editorClips.addAudioTrackFromProjectFile(std::move(add));
    }
    using AudioFileImport = EditorClips::AudioFileImport;
    // Hands out the import object itself by reference, so what a test changes on it holds for the
    // later imports of this state.
    static EditorAudioImport& audioImport(AudioEditorScreenState2& state) { return state.editorClips.audioImport(); }
    static async::Task<bool> insertAudioFileOnRow(AudioEditorScreenState2& state, AudioFileImport import)
    {
        return state.editorClips.insertAudioFileOnRow(std::move(import));
    }
    static async::Task<> handleDeleteClips(AudioEditorScreenState2& state, std::vector<std::int64_t> indices)
    {
        return state.editorClips.handleDeleteClips(std::move(indices));
    }
    static async::Task<> handleCutClipAt(AudioEditorScreenState2& state, std::int64_t index, double timeMs)
    {
        return state.editorClips.handleCutClipAt(index, timeMs);
    }
    // Rolling back after a failed instrument switch is off by default, so a test of that path has
    // to ask for it. The actions are moved in and can't be used by the caller afterwards.
    static async::Task<bool> runClipMoveActions(AudioEditorScreenState2& state, std::vector<EditorUndoActionPtr> actions,
                                                std::string description, bool rollBackOnInstrumentSwitchFailure = false)
    {
        return state.editorClips.runClipMoveActions(std::move(actions), std::move(description), rollBackOnInstrumentSwitchFailure);
    }
    static async::Task<> handleDeleteClip(AudioEditorScreenState2& state, std::int64_t index)
    {
        return state.editorClips.handleDeleteClip(index);
    }
    static async::Task<> handleMoveClips(AudioEditorScreenState2& state, std::vector<TimelineClipMoveRequest> requests)
    {
        return state.editorClips.handleMoveClips(std::move(requests));
    }
    // Supplies three arguments a test would otherwise have to work out: the clip's trims and
    // offset as they stand before the new trim.
    static async::Task<> commitTimelineClipTrim(AudioEditorScreenState2& state, std::int64_t index, double trimStartMs,
                                                double trimEndMs)
    {
        // The index isn't checked here: it has to name a clip that is in the project. A negative
        // one would become a huge unsigned number through the cast.
        const auto& clip = *state.openProject.clips[static_cast<std::size_t>(index)];
        // Dividing as double keeps parts of a millisecond: 1500 microseconds give 1.5, where a
        // whole-number conversion would give 1.
        const auto ms = [](std::chrono::microseconds value) { return static_cast<double>(value.count()) / 1000.0; };
        // Everything after the index is in milliseconds. The trims are converted from microseconds
        // by ms, and the offset is multiplied by 1000, so 2.5 becomes 2500. Reading them here,
        // before the call, means they are the values from before the trim.
        return state.editorClips.commitTimelineClipTrim(index, trimStartMs, trimEndMs, ms(clip.trimStartRequested),
                                                        ms(clip.trimEndRequested), clip.offset * 1000.0);
    }
    static void handleCopyClip(AudioEditorScreenState2& state, std::int64_t index) { state.editorClips.handleCopyClip(index); }
    static async::Task<bool> handlePasteClipAt(AudioEditorScreenState2& state, std::int64_t rowIndex, double timeMs)
    {
        return state.editorClips.handlePasteClipAt(rowIndex, timeMs);
    }
    static async::Task<> handleGlueClips(AudioEditorScreenState2& state, std::vector<std::int64_t> indices)
    {
        return state.editorClips.handleGlueClips(std::move(indices));
    }
    static void setTabletAudioClipNameField(AudioEditorScreenState2& state, const std::string& text)
    {
        state.editorClips.setTabletAudioClipNameField(text);
    }
    // A mutable reference, so a test can read the field's text after an operation or set it
    // without going through setTabletAudioClipNameField.
    static TextFieldValue& tabletAudioClipNameController(AudioEditorScreenState2& state)
    {
        return state.editorClips.tabletAudioClipNameController;
    }
    static ClipEditorHooks& clipEditorHooks(AudioEditorScreenState2& state) { return state.editorClips.hooks(); }
    static async::Task<> syncClipEngineStateAfterLoad(AudioEditorScreenState2& state, EditorClip clip, bool assumeEngineDefaults,
                                                      bool deferRestore)
    {
        return state.editorClips.syncClipEngineStateAfterLoad(std::move(clip), assumeEngineDefaults, deferRestore);
    }
    // Writes the flag and nothing else. No refresh runs, so a view that depends on the flag has to
    // be refreshed by the test.
    static void setProjectLoading(AudioEditorScreenState2& state, bool loading) { state.stateFields.startup.isProjectLoading = loading; }
    static async::Task<> syncClipFadesForRowsToEngine(AudioEditorScreenState2& state, std::set<std::int64_t> rowIds)
    {
        return state.editorClips.syncClipFadesForRowsToEngine(std::move(rowIds));
    }
    static async::Task<> setClipTempoFollowMode(AudioEditorScreenState2& state, std::int64_t index, bool preservePitch)
    {
        return state.editorClips.setClipTempoFollowMode(index, preservePitch);
    }
    static async::Task<> handleDisableClipTempoFollow(AudioEditorScreenState2& state, std::int64_t index)
    {
        return state.editorClips.handleDisableClipTempoFollow(index);
    }
    static async::Task<> setClipSourceTempo(AudioEditorScreenState2& state, std::int64_t index, double bpm)
    {
        return state.editorClips.setClipSourceTempo(index, bpm);
    }
    // Passes no value for the second argument and gives the wanted length in milliseconds instead,
    // so the stretch is set by its target here.
    static async::Task<bool> applyExactClipStretch(AudioEditorScreenState2& state, std::int64_t index, double targetMs)
    {
        return state.editorClips.applyExactClipStretch(index, std::nullopt, true, targetMs);
    }
    static ClipOperationIndex& clipIndex(AudioEditorScreenState2& state) { return state.clipIndex; }
    static void focusInsertedClipsAfterPaste(AudioEditorScreenState2& state, const std::vector<EditorClip>& inserted)
    {
        state.editorClips.focusInsertedClipsAfterPaste(inserted);
    }
    // The first argument is fixed to false and can't be chosen by a test; the number comes back as
    // the task's result.
    static async::Task<std::int64_t> enableTempoFollowForProjectAudio(AudioEditorScreenState2& state, bool preservePitch)
    {
        return state.editorClips.enableTempoFollowForProjectAudio(false, preservePitch);
    }
    // This and the detail provider below are the same members that makeArea puts into an area's
    // Session, so a test can watch through them what a made area does.
    static ClipWaveformExtractor& waveforms(AudioEditorScreenState2& state) { return state.waveforms; }
    static WaveformDetailProvider& detailProvider(AudioEditorScreenState2& state) { return state.waveformDetailProvider; }
    static async::Task<> handleWaveformDetailViewport(AudioEditorScreenState2& state, WaveformDetailViewport viewport)
    {
        return state.editorClips.handleWaveformDetailViewport(std::move(viewport));
    }

    // Needs no state, as it calls a static function. T has to be written out when a lambda is
    // passed, because it can't be deduced through the std::function.
    template <typename T>
    static async::Task<T> measureManualPerformanceOperation(std::function<async::Task<T>()> operation)
    {
        return EditorClips::measureManualPerformanceOperation<T>(std::move(operation));
    }
    // The list itself and not a copy: a test can read what a load reported, and also plant or
    // clear entries before the next step.
    static std::vector<ProjectLoadIssue>& loadIssues(AudioEditorScreenState2& state) { return state.editorLoad.loadIssues; }

    // Hosted plug-in instruments of a project load.
    static void setHostedPluginRestoreEntry(AudioEditorScreenState2& state, HostedPluginRestoreEntry entry)
    {
        state.editorLoad.setHostedPluginRestoreEntry(std::move(entry));
    }
    // Carries the state's token, so a test can cut this restore short with endLifetime while it
    // still waits.
    static async::Task<> restoreDeferredHostedInstrumentLoadsDuringProjectLoad(AudioEditorScreenState2& state)
    {
        return state.editorLoad.restoreDeferredHostedInstrumentLoadsDuringProjectLoad(state.lifetime.token());
    }
    // As when the editor goes: work left waiting ends as Cancelled, the objects stay.
    static void endLifetime(AudioEditorScreenState2& state) { state.lifetime.cancel(); }
};

} // namespace tramelo

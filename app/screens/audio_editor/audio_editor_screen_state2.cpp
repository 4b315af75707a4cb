/*
 * Builds the audio editor's state object and joins its areas (rows, clips, transport, tempo, save,
 * undo, access, exit) into one working whole. The constructor checks the caller's services, hands
 * the areas references to the shared project, state fields and one another, and gives them
 * closures for whatever they ask of each other later. Its body then makes the heap-held objects,
 * fills in hooks and registers the undo kinds of saved histories. View changes pass through
 * refreshAudioEditorView, which acts only while the editor is shown. The destructor closes the
 * write gate and cancels the lifetime token before members go.
 */
#include "app/helpers/recording/recording_readiness_controller.h"
#include "embedding/async/run_detached.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/core/start_without_waiting.h"

#include "embedding/common/required_services.h"
#include "app/core/uuid.h"
#include "app/helpers/mix_change_highlighter.h"
#include "app/screens/audio_editor/editor_capture_mix.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/export/editor_export.h"
#include "app/screens/audio_editor/export/export_settings_sheet.h"
#include "app/core/debug_log.h"
#include "app/screens/audio_editor/effect_undo_kinds.h"
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/effects/editor_effect_chains.h"
#include "app/screens/audio_editor/plugins/editor_desktop_plugins.h"
#include "app/screens/audio_editor/project_load_migrations.h"
#include "app/screens/audio_editor/settings/project_settings_popup.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "app/screens/audio_editor/tempo_detection/set_clip_bpm_dialog.h"
#include "app/screens/audio_editor/transport/editor_timeline_end.h"
#include "app/screens/audio_editor/undo/editor_undo_commands.h"
#include "app/screens/audio_editor/viewer_render_folder.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/widgets/effects_panel/param_row_slider.h"
#include "app/helpers/sign_in/auth_service.h"
#include "app/screens/audio_editor/shortcuts/editor_desktop_preferences.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/waits.h"
#include "embedding/async/when_all.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

namespace tramelo
{
namespace
{

// The required services are there, and the wall clock unless the caller gives its own.
AudioEditorScreenState2::Services requiredServices(AudioEditorScreenState2::Services services)
{
    // Runs before any other member is built, since the constructor's first initializer calls it,
    // so later initializers may use these services without a check of their own. Each entry pairs
    // a finished test with the name to report. The decoders are tested one by one because a struct
    // with only one of them set would still look present. A new required service needs an entry
    // here as well as its field; the optional ones are left out and get their fallback where they
    // are used.
    requireServices("The editor", {
        { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
        { static_cast<bool>(services.noticeHost), "noticeHost" },
        { static_cast<bool>(services.popEditorRoute), "popEditorRoute" },
        { static_cast<bool>(services.replaceEditorRoute), "replaceEditorRoute" },
        { static_cast<bool>(services.backgroundRoute), "backgroundRoute" },
        { static_cast<bool>(services.messengerAfterExit), "messengerAfterExit" },
        { static_cast<bool>(services.captureException), "captureException" },
        { services.frames != nullptr, "frames" },
        { static_cast<bool>(services.isMounted), "isMounted" },
        { static_cast<bool>(services.l10nContext), "l10nContext" },
        { static_cast<bool>(services.closeMasterAutomationLane), "closeMasterAutomationLane" },
        { static_cast<bool>(services.snapTimelineFollowPlayhead), "snapTimelineFollowPlayhead" },
        { static_cast<bool>(services.probeSampleDuration), "probeSampleDuration" },
        { static_cast<bool>(services.waveformDecoders.overview), "waveformDecoders.overview" },
        { static_cast<bool>(services.waveformDecoders.tile), "waveformDecoders.tile" },
        { services.previewPlayer != nullptr, "previewPlayer" },
        { services.filePicker != nullptr, "filePicker" },
        { services.exportSaveChooser != nullptr, "exportSaveChooser" },
        { services.pluginFolderChooser != nullptr, "pluginFolderChooser" },
        { services.exportSuccess != nullptr, "exportSuccess" },
        { static_cast<bool>(services.revealTimelineRow), "revealTimelineRow" },
        { static_cast<bool>(services.timelineController), "timelineController" },
        { static_cast<bool>(services.revealTimelinePlayhead), "revealTimelinePlayhead" },
        { static_cast<bool>(services.isEditorTextEntryActive), "isEditorTextEntryActive" },
    });
    // Filled in here so that everything after may call nowMicros without a test. The constructor
    // calls it straight away for the held peaks' clock, and other areas receive a copy of the
    // function, so a default put in later would miss those copies.
    if (! services.nowMicros)
        services.nowMicros = [] {
            // The duration cast fixes the unit at microseconds whatever tick the platform's system
            // clock has. Callers divide by 1000 where they need milliseconds.
            return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    // The bundle comes back by value, now with a wall clock for sure, and becomes the member that
    // the closures read through this.
    return services;
}

// The held peaks' clock: the editor's wall time at its start advanced by the
// scheduler's steady clock, so a wall clock set back cannot freeze a hold.
MeterPeakHolds::Clock heldPeakClock(std::int64_t wallMicrosAtStart)
{
    // The wall reading is taken once and kept as the origin. After this the wall clock is not
    // asked again, so results stay comparable with one another however the system time is changed.
    const MeterPeakHolds::TimePoint startedAt { std::chrono::microseconds(wallMicrosAtStart) };
    // The start and the later readings both come from whichever scheduler is current at the time,
    // so the clock should be read where the same scheduler is current as here. Otherwise the
    // difference could mix two time origins.
    const auto steadyStart = async::Scheduler::current().now();
    // The origin plus the steady time gone by. Started at wall time 1,000,000 microseconds and
    // read 250 ms later on the scheduler, it answers 1,250,000 microseconds, even if the wall
    // clock was put back an hour in between.
    return [startedAt, steadyStart] { return startedAt + (async::Scheduler::current().now() - steadyStart); };
}

} // namespace

// Members are built in the order the class declares them, whatever order is written here. Closures
// over this may name objects declared later or made in the body, because they look them up when
// called; none of those may be called before its target exists. What is evaluated at once needs
// its source built already: services.nowMicros(), undoHistory.manager(), chromeFields() and the
// dereferenced pointers in stateObjects. Because so many closures and references point into this
// object, it has to stay at its address.
AudioEditorScreenState2::AudioEditorScreenState2(Services s, EditorDialogServices dialogs)
    : services(requiredServices(std::move(s))),
      dialogServices(dialogs.required()),
      editorNotices({ services.noticeHost, services.isMounted, services.l10nContext, services.insertSystemChatText,
                      [this] { return stateFields.cloud.editorInBackground; } }),
      rowTable { openProject, stateFields.selection.selectedRowIndex,
                 [this](std::size_t rowCount) { editorMeters.syncToRowCount(rowCount); },
                 [this](std::span<const std::optional<std::size_t>> previousIndexOf) { editorMeters.placeRows(previousIndexOf); } },
      editorMeters { { rowTable.heldPeakDb, rowTable.peakHoldLastUpdate, rowTable.peakHoldFreezeUntil },
                     { [this] { return stateFields.transport.isPlaying; },
                       // The piano roll and the pitch editor come with their own
                       // work; until then neither can fill the screen.
                       [] { return false; }, [] { return false; }, heldPeakClock(services.nowMicros()),
                       services.closeMasterAutomationLane,
                       [this]() -> MixChangeHighlighter& { return mixHighlighter(); },
                       [this] { return allowProjectMutation(); }, [this] { return openProject.rows.size(); },
                       [this](const std::string& message) { editorNotices.showSmallNotice(message); } } },
      editorAccess { { openProject, stateFields, sessionHookSet, lifetime.token() },
                     { [this] { return isShown(); }, [this] { return usingCompatibilityAudio.load(); },
                       [this] { refreshAudioEditorView(); }, [this] { editorAccessLoss.handleProjectAccessInvalidated(); },
                       [this] { return signInService(); },
                       services.canMutateProject, services.isSharedEditor, services.requireProjectSourceWrite } },
      projectPersistence { "projectPersistence" },
      undoHistory { { services.nowMicros, [this] { return canMutateProject(); },
                      [this] { return projectDir(); }, [this] { return workerWriteGate(); },
                      [this] { refreshAudioEditorView(); },
                      [this](std::int64_t row) { return editorRows.isValidRowIndex(row); },
                      [this] {
                          // Row ids in row order, so position i of the answer is the id of row i;
                          // a project without rows gives an empty list. The list is built anew on
                          // each call and therefore shows the rows as they are at that moment, not
                          // as they were when the history was made.
                          std::vector<std::int64_t> ids;
                          for (const auto& row : openProject.rows)
                              ids.push_back(row.rowId);
                          return ids;
                      },
                      [this](std::function<async::Task<>()> write) {
                          // The history's write is run as a render of the project folder, so it
                          // counts among the folder renders that the exit and the mix capture are
                          // also given. The write is moved in because the task may outlast this
                          // call.
                          return stateObjects.projectFolderRenders->duringRender(std::move(write));
                      },
                      [this] { return openProject.projectId; } } },
      clipIndex { openProject.clips, stateFields.clips,
                  { [this](const AudioTrack& clip) { return editorClips.clipRowIdForFadeSync(clip); },
                    [this](const AudioTrack& clip) { return clipEndMs(clip, editorClips.clipTempoContext()); } } },
      waveforms { { [this] { return isShown(); },
                    [this](const std::function<void()>& change) {
                        // The change is made first and without a test. Passing it to
                        // refreshAudioEditorView as its update would drop it while the editor is
                        // not shown, and the waveform state would then miss it; only the redraw
                        // depends on being shown.
                        change();
                        refreshAudioEditorView();
                    },
                    [this] { clipIndex.markVisualMutation(); },
                    [this] { waveformDetailProvider.resumeAfterOverviewWork(); }, services.waveformDecoders } },
      waveformDetailProvider {
          [this](WaveformDetailTileRequest request) { return waveforms.extractWaveformDetailTile(std::move(request)); },
          [this] { return waveforms.isOverviewWorkPending(); } },
      editorRows { { openProject, stateFields, rowTable, editorNotices, undoHistory, editorAccess, clipIndex,
                     waveformDetailProvider, lifetime.token() },
                   { [this] { refreshAudioEditorView(); }, services.nowMicros, [this] { return allowProjectMutation(); },
                     [this](const std::vector<EditorClip>& changed, const std::vector<EditorClip>& removed,
                            bool forceRebuild, bool notifyUi) {
                         // Passed through with its arguments in the same order. The two flags
                         // differ in kind: forceRebuild concerns the duration itself, notifyUi
                         // whether the views hear of it, and the tempo area below uses both
                         // combinations of notifyUi with a forced rebuild.
                         editorClips.updateOverallDurationIfNeeded(changed, removed, forceRebuild, notifyUi);
                     },
                     [this](std::int64_t rowIndex, ClipKind kind) { return editorClips.rowAllowsClipKind(rowIndex, kind); },
                     [this](AudioTrack settings) { return editorClips.readdDeletedRowClip(std::move(settings)); },
                     [this](RowEffectsSnapshot snapshot) -> async::Task<> {
                         // The snapshot is a parameter of this coroutine, so it lives in the
                         // coroutine's frame, and the chain's task is kept in a local while it is
                         // awaited. Nothing captured by the closure is read after the wait.
                         // Whatever the task yields is not passed on; the row area learns only
                         // that the restore has ended or failed.
                         auto restoring = stateObjects.effectChains->restoreSavedRowEffects(std::move(snapshot));
                         co_await restoring;
                     },
                     [this](RowEffectsSnapshot snapshot) -> async::Task<> {
                         // The same shape as the restore above, for the lead row's own effects.
                         // Here too the effect chains are reached through stateObjects at the time
                         // of the call, because they are made only in the constructor's body.
                         auto restoring = stateObjects.effectChains->restoreLeadRowOwnEffects(std::move(snapshot));
                         co_await restoring;
                     },
                     [this](std::int64_t rowIndex) { return stateObjects.effectChains->captureSavedRowEffects(rowIndex); },
                     [this](std::int64_t rowIndex) { return stateObjects.effectChains->captureLeadRowOwnEffects(rowIndex); },
                     [this] { return editorClips.loopPreview().running(); },
                     // The editor's answer: the screen's when it gives one, else the access policy's.
                     [this] { return isSharedEditorSession(); }, [this] { return usingCompatibilityAudio.load(); },
                     [this] { endLiveGestures(); },
                     [this] {
                         // Not while an undo, a redo or a jump is under way: a chain edit
                         // whose turn began before it waits for it inside that turn, and the step waits
                         // for its own row changes and for the row edits begun before it.
                         // The undo commands let the chain work asked before the step end first.
                         return undoHistory.manager().historyStepUnderWay() ? async::Task<>::completed()
                                                                           : stateObjects.effectChainEdits->editsSettled();
                     },
                     [this](const EffectSnapshot& effect) { return stateObjects.effectChains->effectUnavailable(effect); },
                     services.disableMonitoringBeforeRemovingRow,
                     services.hasPendingAutomationTargetRemap, services.refreshAutomationTargetsForAllRows } },
      editorClips { { openProject, stateFields, stateObjects, editorNotices, undoHistory, editorRows, clipIndex, waveforms,
                      waveformDetailProvider, lifetime.token() },
                    { [this] { refreshAudioEditorView(); }, [this] { return isShown(); },
                      [this] { return allowProjectMutation(); }, services.nowMicros, [this] { return projectDir(); },
                      [this](ProjectLoadIssue issue) { editorLoad.addLoadIssue(std::move(issue)); },
                      [this](bool busy) {
                          // The flag is set inside the refresh's update, so the views are rebuilt
                          // with the new value already in place. While the editor is not shown the
                          // flag is left as it was, together with the views.
                          refreshAudioEditorView([this, busy] { editorChrome.chromeFields().audioImportBusy = busy; });
                      },
                      [this] { return editorTransport.pausePlayback(); },
                      [this](std::string reason) { return editorTransport.ensurePlaybackRouteReady(std::move(reason)); },
                      services.probeSampleDuration,
                      [this](std::function<void()> change) { editorChrome.setStateAndRefreshProjectSettings(change); },
                      [this] { editorSave.scheduleProjectAutosave(); },
                      [this](EditorClip clip) { return editorTempoDetection.detectClipTempoBpm(std::move(clip)); },
                      { .captureException = services.captureException,
                        .previewPlayer = services.previewPlayer,
                        .filePicker = services.filePicker,
                        .onboardingActive = [this] { return editorChrome.chromeFields().dawOnboardingActive; },
                        .revealTimelineRow = services.revealTimelineRow },
                      { .syncTransportClock = [this](std::chrono::microseconds position, bool playing) {
                            // The loop preview moves the transport's clock through this group of
                            // callbacks, so the clips area needs no reference to the transport,
                            // which depends on the clips in turn.
                            editorTransport.syncTransportClock(position, playing);
                        },
                        .startTransportTicker = [this] { editorTransport.startTransportTicker(); },
                        .stopTransportTicker = [this] { editorTransport.stopTransportTicker(); },
                        .syncMeterPollingForVisibility = [this] { editorMeters.syncMeterPollingForVisibility(); },
                        .stopMeterPollingWithDecay = [this] { editorMeters.stopMeterPolling(true); },
                        .rejectStartWhileRendering = [this] { return rejectTransportStartWhileRendering(); } },
                      [this](std::function<async::Task<std::string>()> render) {
                          // The render is handed over unstarted, as a function. That lets the
                          // chain edits lift the bypass before it begins; a task already running
                          // would have begun without that.
                          return stateObjects.effectChainEdits->renderWithBypassLifted(std::move(render));
                      } },
                    std::move(services.clipEditors) },
      editorTempoDetection { { openProject, editorNotices, editorClips, waveforms, lifetime.token() },
                             { [this] { return isShown(); }, [this] { return allowProjectMutation(); },
                               [this] { refreshAudioEditorView(); },
                               [this](std::function<void()> change) { editorChrome.setStateAndRefreshProjectSettings(change); },
                               [this](SetClipBpmRequest request) {
                                   // The dialog opener comes from dialogServices, so a test can
                                   // answer the dialog without any window. The request is moved
                                   // because the dialog takes it over.
                                   return showSetClipBpmDialog(dialogServices.showGlassDialog, std::move(request));
                               },
                               [this](double bpm, bool recordUndo) { return editorTempo.applyProjectTempoChange(bpm, recordUndo); },
                               [](double bpm) { return EditorTempo::formatTempoBpm(bpm); },
                               [this] { editorSave.scheduleProjectAutosave(); } } },
      editorLoad { { openProject, stateFields, stateObjects, rowTable, editorNotices, undoHistory, editorRows, editorClips,
                     clipIndex, waveforms, waveformDetailProvider, lifetime.token() },
                   { [this] { refreshAudioEditorView(); }, [this] { return isShown(); },
                     [this] { return canMutateProject(); }, services.nowMicros, [this] { return projectDir(); },
                     [this]() -> AudioProjectPersistence& { return persistence(); },
                     [this] { editorSave.autosaveCoordinator().clearDirty(); }, [this] { return usingCompatibilityAudio.load(); },
                     services.noticeHost, dialogServices.showDialog,
                     [this] { editorMeters.setMasterMeterExpandedState(false); },
                     [this] { editorChrome.refreshOpenSettingsSheet(); },
                     [this](std::string reason) { return editorTransport.ensurePlaybackRouteReady(std::move(reason)); },
                     [this] { editorAccess.keepNewerDocumentUnwritten(); },
                     services.refreshAutomationTargetsForAllRows,
                     services.retryDesktopPluginRestore ? services.retryDesktopPluginRestore
                                                        : std::function<async::Task<>()>([this] {
                                                              // The choice between the caller's retry and this one
                                                              // is made once, when the loading area is built; a
                                                              // service set afterwards would not be noticed. The
                                                              // plug-in object itself is looked up only when the
                                                              // retry runs, as it does not exist yet at this
                                                              // point.
                                                              return stateObjects.desktopPlugins->retryDesktopPluginRestoreFromSavedSnapshots();
                                                          }) } },
      editorChrome { stateFields,
                     { [this] { return isShown(); },
                       [this](std::function<void()> update) { refreshAudioEditorView(update); }, services.nowMicros,
                       [this] { return openProject.projectId; }, [this] { return services.handleBackPressed(); },
                       // The tour's own end comes with the tour; until then ending it clears its flag.
                       [this] {
                           // The flag is cleared through a refresh, so the views and the flag
                           // change together; the clips area reads the same flag through its
                           // onboardingActive callback.
                           refreshAudioEditorView([this] { editorChrome.chromeFields().dawOnboardingActive = false; });
                           // A finished task, since clearing the flag leaves nothing to wait for.
                           // Callers can await the end of the tour in the same way whether or not
                           // it takes time.
                           return async::Task<>::completed();
                       } } },
      editorTransport {
          { openProject, stateFields, rowTable, editorChrome.chromeFields().globalAudioClock, lifetime.token(),
            *stateObjects.fxPanelRegistrations },
          { [this] { return isShown(); }, [this] { refreshAudioEditorView(); },
            [this](const std::string& message) { editorNotices.showSmallNotice(message); },
            [this] { return rejectTransportStartWhileProjectLoading(); },
            [this] { return rejectTransportStartWhileRendering(); },
            [this] { editorCloudAutoSave.quiesceEditorAutoPreparation(); },
            [this] { editorCloudAutoSave.scheduleEditorAutoSave(); },
            [this] { return std::chrono::microseconds(transportStopwatchElapsed()); }, services.nowMicros, services.frames,
            [] { return ui::primaryDisplayRefreshRate(); },
            services.captureException, [] { return TrameloEngine::validatePlaybackV2(); },
            [this] { return sessionHookSet.recordingReadiness != nullptr ? sessionHookSet.recordingReadiness->takeEpoch() : 0; },
            [] { return processWide().pendingEngineShutdown.has_value(); },
            [this] { return editorTimelineEndMs(openProject.clips, editorClips.clipTempoContext()); },
            [this] { return editorClips.loopPreview().running(); },
            [this] { return editorLoad.syncNativeLoopRegion(); },
            // Stopping a recording comes with the recording area; until then no recording runs.
            []() -> async::Task<> { throw std::logic_error("no recording to stop"); },
            [this](std::chrono::milliseconds debounce) { editorSave.scheduleProjectAutosave(debounce); },
            [this] { editorMeters.stopMeterPolling(); }, [this] { editorMeters.syncMeterPollingForVisibility(); },
            services.snapTimelineFollowPlayhead, services.revealTimelinePlayhead, services.isEditorTextEntryActive,
            { [this] { return isShown(); }, [this] { return allowProjectMutation(); },
              // The editor too: the timeline and the dock read follow and the metronome.
              [this](const std::function<void()>& change) { editorChrome.refreshProjectSettingsAndEditor(change); },
              [this](const std::string& control, const std::string& area, const std::string& type, bool value) {
                  // The metadata is an empty object rather than null, and the switch's new value
                  // travels as its own argument.
                  trackUiClick(control, area, type, Json::object(), value);
              },
              [this] { return editorLoad.syncNativeLoopRegion(); }, [this] { editorSave.scheduleProjectAutosave(); },
              [this](std::string reason) { return editorLoad.applyAudioEngineSettingsToNative(std::move(reason)); },
              [this] { return editorLoad.engineSettingsApplyRunning(); },
              [this](const std::string& message) { editorNotices.showSmallNotice(message); },
              [this](const std::function<void()>& change) { refreshAudioEditorView(change); } } } },
      editorRowCommands { { openProject, stateFields, rowTable, undoHistory, editorRows, editorClips, editorChrome,
                            *stateObjects.fxPanelRegistrations, lifetime.token() },
                          { [this] { return isShown(); }, [this] { return allowProjectMutation(); },
                            [this](std::function<void()> update) { refreshAudioEditorView(update); },
                            [this](std::string kind, Json details) { recordProducerManualEdit(std::move(kind), std::move(details)); } } },
      editorTempo { { openProject, undoHistory, lifetime.token() },
                    { [this] { return allowProjectMutation(); }, [this] { return canMutateProject(); },
                      [this] { return isShown(); },
                      [this](std::function<void()> change) { editorChrome.setStateAndRefreshProjectSettings(change); },
                      [this] { refreshAudioEditorView(); }, [this] { editorSave.scheduleProjectAutosave(); },
                      [this](bool force) { editorClips.updateOverallDurationIfNeeded({}, {}, force); },
                      [this] { editorClips.updateOverallDurationIfNeeded({}, {}, true, false); },
                      [this] { return editorLoad.syncNativeLoopRegion(); },
                      [this] { return editorLoad.syncMetronomeTimingToEngine(); },
                      [this] { return editorClips.syncAllTempoStretchToEngine(); },
                      [this] { return editorRows.syncNativeAutomationForAllRows(); },
                      [this] { return editorClips.captureTempoStretchUiModeSnapshot(); },
                      [this](TempoStretchUiModeSnapshot snapshot) {
                          return editorClips.applyTempoStretchUiModeSnapshot(std::move(snapshot));
                      },
                      [this](std::string_view english) { return editorNotices.translated(english); },
                      dialogServices.showGlassDialog,
                      [this](const std::string& message) { editorNotices.showSmallNotice(message); },
                      [this](const std::string& control, const std::string& area, const std::string& type, bool value) {
                          trackUiClick(control, area, type, Json::object(), value);
                      },
                      [this] { editorChrome.toggleTopPopup(); },
                      [this] { return stateFields.popups.activeTopPopup == TopPopupType::tempo; },
                      [this] { startWithoutWaiting(editorTempoDetection.detectAndSetProjectTempo(), "Project tempo detection"); },
                      [this] { return editorTempoDetection.isProjectDetectionRunning(); },
                      [this] {
                          // The held trim or stretch is finished on the timeline that is shown at
                          // the moment of the call. The controller is asked for each time and not
                          // kept, because it is null while no timeline is shown, and then there is
                          // no gesture to finish.
                          if (auto* timeline = services.timelineController())
                              timeline->finishHeldTrimOrStretch();
                      } } },
      editorSave {
          { openProject, stateFields, stateObjects, undoHistory, lifetime.token() },
          { services.nowMicros, [this] { return canMutateProject(); }, [this] { return isShown(); },
            [this] { return disposed; }, [this] { return usingCompatibilityAudio.load(); },
            [this] { return isSharedEditorSession(); },
            [this] { return ! editorAccess.hasPolicy() || accessPolicy().canReadHistory(); },
            [this] { return projectDir(); }, [this] { return workerWriteGate(); }, [this] { requireProjectSourceWrite(); },
            [this]() -> AudioProjectPersistence& { return persistence(); }, [this] { return snapshotProjectDocument(); },
            [this] { return editorCloudAutoSave.refreshEditorDeviceDraftStatus(); }, services.captureException,
            [this] { return editorExit.endHeldEdits(); },
            [this](std::function<void()> retry) { return editorExit.offerSaveRetry(std::move(retry)); } } },
      editAutosaveSubscription(undoHistory.manager().listen([this] { stateObjects.undoCommands->handleUndoHistoryChanged(); })),
      headerGainBurstHold(undoHistory.manager().holdPendingStep([this] {
          // Asked through the pending-step hold of the undo manager: the burst of header gain
          // changes is closed on the timeline so that its step can be recorded. Without a timeline
          // there is no burst and nothing happens. The value returned by holdPendingStep is kept
          // as a member, so the hold is tied to the editor's life, as the change subscription
          // above it is.
          if (auto* timeline = services.timelineController())
              timeline->finishHeaderGainBurst();
      })),
      editorCloudAutoSave {
          { openProject, stateFields, stateObjects, editorSave, editorAccess.fields(), lifetime.token() },
          { [this] { return isShown(); }, [this] { return isSharedEditorSession(); }, [this] { return canMutateProject(); },
            [this] { return usingCompatibilityAudio.load(); },
            [this] { return appLifecycleObserver.foreground().appInForeground; }, [this] { refreshAudioEditorView(); } } },
      editorAccessLoss { { openProject, stateFields, stateObjects, sessionHookSet, editorAccess, editorSave, undoHistory,
                           editorNotices, lifetime.token() },
                         { [this] { return isShown(); }, [this] { refreshAudioEditorView(); },
                           [this] { return usingCompatibilityAudio.load(); }, [this] { return snapshotProjectDocument(); } } },
      editorViewerCopy { { openProject, stateFields, stateObjects, editorAccess, editorSave, editorNotices, lifetime.token() },
                         { [this] { return isShown(); }, [this] { return usingCompatibilityAudio.load(); },
                           [this] { return projectDir(); }, [this] { return signInService(); },
                           [] { return shutdownEngineForEditor(); },
                           services.cloudProjects ? services.cloudProjects
                                                  : std::function<EditorCloudProjects*()>([] { return nullptr; }),
                           dialogServices.showConfirmDialog, [this] { return editorExit.endHeldEdits(); },
                           services.replaceEditorRoute, [this] { editorTransport.stopTransportTicker(); } } },
      editorListenOnly { { openProject, stateFields, editorSave, undoHistory, editorNotices, lifetime.token() },
                         { [this] { return isShown(); }, [this] { refreshAudioEditorView(); },
                           [this](const EditorClip& clip) { clipIndex.removeClip(clip, false); },
                           [this] { return loadProjectIfAny(); }, services.popEditorRoute } },
      editorCaptureQuiescence { { sessionHookSet, lifetime.token() }, { [this] { return closePluginWindows(); } } },
      appLifecycleObserver { {
          [this] { return isShown(); }, [this] { return disposed || stateFields.cloud.editorInBackground; },
          [this] { return stateFields.audioHold.audioPlaybackDeferred || editorSave.isAudioHeld(); },
          [] { return processWide().pendingEngineShutdown.has_value(); }, [this] { editorCloudAutoSave.scheduleEditorAutoSave(); },
          [this] { editorCloudAutoSave.quiesceEditorAutoPreparation(); }, lifetime.token() } },
      writeGate(std::make_shared<EditorWriteGate>([this] { requireProjectSourceWrite(); },
                                                [this] { editorAccess.requireProjectSourceWriteOnWorker(); })),
      editorExit {
          { openProject, stateFields, editorNotices, editorSave, *stateObjects.projectFolderRenders, undoHistory.manager(),
            EditorProcessWide::pendingBackgroundLeaveOfProcess(), lifetime.token() },
          { services.backgroundRoute, services.messengerAfterExit, [this] { return isShown(); },
            [this] { return canMutateProject(); }, [this] { return usingCompatibilityAudio.load(); },
            [this] { refreshAudioEditorView(); }, services.popEditorRoute, [this] { return projectDir(); },
            [this] { return workerWriteGate(); }, [this] { return editorSessionCompletion(); },
            [this] { return authService; },
            [this] { return editorAccess.hasContext(); }, [this] { return isSharedEditorSession(); },
            [this]() -> std::optional<std::int64_t> {
                // The context is tested before the policy is read, since a session may have
                // neither. The exit then gets no revision at all, which is not the same as a
                // revision of 0.
                if (! editorAccess.hasContext())
                    return std::nullopt;
                // Dereferencing the context relies on the test just above; the two belong
                // together.
                return accessPolicy().context()->revision;
            },
            [this](const std::filesystem::path& renamed, const std::filesystem::path& old) { projectFolderRenamed(renamed, old); },
            [] { return shutdownEngineForEditor(); }, [this] { return editorTransport.pausePlayback(); },
            [this] { editorCloudAutoSave.quiesceEditorAutoPreparation(); },
            [this] { editorCloudAutoSave.scheduleEditorAutoSave(); },
            [this] { editorCloudAutoSave.cancelCloudAutoSaveTimer(); }, services.captureException,
            [this] { endLiveGestures(); }, [this] { return stateObjects.effectChainEdits->editsSettled(); },
            [this] { return closePluginWindows(); },
            [this](const std::string& panel) { editorChrome.setDawPanelVisible(panel, false); },
            // Leaving waits for the private draft of a shared copy and stays while it still needs a retry.
            [this] { return editorAccessLoss.pendingDraftRecovery(); },
            [this] { return editorAccessLoss.retrySharedDraftRecovery(); } },
          dialogServices },
      editorDesktopDrops { { openProject, stateFields, editorNotices, editorRows, editorClips, lifetime.token() },
                           { [this] { return isShown(); }, [this] { return allowProjectMutation(); },
                             [this] { refreshAudioEditorView(); }, services.timelineController } },
      editorStartup { { openProject, stateFields, stateObjects, editorNotices, editorAccess, editorRows, editorLoad,
                        editorTransport.playbackRoute(), lifecycleHookSet, opening, lifetime.token() },
                      { [this] { refreshAudioEditorView(); }, [this] { return isShown(); },
                        [this] { return canMutateProject(); }, services.nowMicros, [this] { return projectDir(); },
                        services.popEditorRoute, [this] { return isSharedEditorSession(); },
                        [this] { return signInService(); }, [this] { editorSave.autosaveCoordinator().clearDirty(); },
                        [this] { editorCloudAutoSave.cancelCloudAutoSaveTimer(); },
                        [this] { editorCloudAutoSave.scheduleEditorAutoSave(); }, [this] { return saveViewerCopy(); },
                        [this](const EngineEvent& event) { handleJuceEngineEvent(event); },
                        [] { return shutdownEngineForEditor(); },
                        [this] {
                            // Both objects are made in the constructor's body, so startup must not
                            // run before the constructor has ended. The lifetime token goes along
                            // because the loading waits and the editor may be gone by the time it
                            // resumes.
                            return loadDesktopEditorAndPluginPrefs(*stateObjects.desktopPreferences, *stateObjects.desktopPlugins, lifetime.token());
                        },
                        [this] { return editorTransport.refreshMicrophonePermissionState(); },
                        [this] { return editorTransport.maybePromptMicrophonePermissionOnDawEntry(); },
                        [this] { return editorDesktopDrops.flushPendingDesktopFinderDrops(); } } }
{
    // From here on the body makes the objects that the closures above look up in stateObjects. The
    // order matters where a later one is built from an earlier one: the chain edits and the undo
    // kinds need the effect chains, and the mix capture needs the export. The account is read
    // through a callback, so signing in or out after this point is seen.
    stateObjects.desktopPreferences = std::make_shared<EditorDesktopPreferences>(EditorDesktopPreferences::Services {
        [this] { return isShown(); },
        [this] {
            // The service pointer may be null. The default Account then stands for nobody signed
            // in; otherwise the session's generation is given with the user id, both read in the
            // same call so that they belong to the same moment.
            const auto* auth = signInService();
            return auth == nullptr ? EditorDesktopPreferences::Account {}
                                   : EditorDesktopPreferences::Account { auth->sessionGeneration(), auth->signedInUserId() };
        },
        [this](std::function<void()> update) { refreshAudioEditorView(update); }, services.captureException }, lifetime.token());
    // Made before the chain edits, the undo registrations and the hook binding below, which all
    // use it. Its own question about the plug-in list names desktopPlugins, made further down;
    // that works because the closure follows the pointer only when asked.
    stateObjects.effectChains = std::make_shared<EditorEffectChains>(
        EditorEffectChains::Session { openProject, stateFields, stateObjects, editorLoad, lifetime.token() },
        EditorEffectChains::Services { [] { return TrameloEngine::isEngineRunning(); },
                                       [this] { return stateObjects.desktopPlugins->hostedPluginListReady(); } });
    // The chains put their part into the hooks of saving and of access, so both areas reach them
    // without knowing their type. It has to come after the chains exist and before the first save.
    bindEffectChainHooks(*stateObjects.effectChains, editorSave.hooks(), editorAccess.hooks());
    // The row table goes in by reference and the editing callbacks ask allowProjectMutation, not
    // canMutateProject, so a chain edit is refused as soon as an exit has closed the editor to
    // edits. rowChangesUnderWay lets a chain edit learn of row changes still running, the
    // counterpart of editsSettled given to the row area.
    stateObjects.effectChainEdits = std::make_shared<EditorEffectChainEdits>(
        EditorEffectChainEdits::Session { openProject, rowTable, stateObjects, undoHistory.manager(), lifetime.token() },
        EditorEffectChainEdits::Services {
            [this] { return allowProjectMutation(); },
            [this](const std::function<void()>& update) { refreshAudioEditorView(update); },
            [this](std::string kind, Json details) { recordProducerManualEdit(std::move(kind), std::move(details)); },
            [this](const std::string& message) { editorNotices.showSmallNotice(message); },
            [this](std::size_t row) { return pluginAutomationLanesForRowSave(row); },
            [this](std::int64_t row) { return editorRows.syncNativeAutomationForRow(row); },
            [this] { return editorRows.rowChangesUnderWay(); } });
    // Effects captured from the chains pass through the chain edits, which put in the bypass as
    // recorded. The hook holds a plain pointer, so it does not keep the chain edits alive and is
    // good only as long as stateObjects holds the same object. Replacing effectChainEdits would
    // mean setting this hook again.
    stateObjects.effectChains->adjustCapturedEffects = [edits = stateObjects.effectChainEdits.get()](bool master, EffectChain& captured) {
        edits->applyRecordedBypass(master, captured);
    };
    // The right panel's focused effect follows its row's chain: removals, clears and every other step.
    auto& chainHooks = stateObjects.effectChainEdits->hooks();
    // After a removal the panel needs both the row and the removed position, since the effects
    // behind that position move up. In a chain A, B, C the removal of index 0 leaves B at 0 and C
    // at 1, so a focus kept by number alone would point at the wrong effect.
    chainHooks.syncTabletRowFxSelectionAfterRemove = [this](std::int64_t row, std::int64_t index) {
        rightPanel().syncTabletRowFxSelectionAfterRemove(row, index);
    };
    // A cleared chain has no effect left to focus, so the row is enough here.
    chainHooks.clearTabletRowFxSelectionForRow = [this](std::int64_t row) { rightPanel().clearTabletRowFxSelectionForRow(row); };
    // The general case: the panel looks up its focused effect in the row's chain again instead of
    // being told what changed.
    chainHooks.followTabletRowFxSelection = [this](std::int64_t row) { rightPanel().followFocusedRowEffect(row); };
    // Made after the effect chains and the chain edits, whose closures already name it. It also
    // takes the loading, clips and notices areas by reference, which as members are all built by
    // the time the body runs.
    stateObjects.desktopPlugins = std::make_shared<EditorDesktopPlugins>(
        EditorDesktopPlugins::Session { openProject, stateFields, stateObjects, editorLoad, editorClips, editorNotices,
                                        lifetime.token() },
        EditorDesktopPlugins::Services {
            .isShown = [this] { return isShown(); },
            .allowProjectMutation = [this] { return allowProjectMutation(); },
            // The plug-in manager's card in an open settings popup shows the catalogue and a running rescan too.
            .refreshAudioEditorView = [this](std::function<void()> update) {
                // The change runs first, inside the editor's own refresh, so that the settings
                // sheet redrawn next reads the new state. With the order turned round the sheet
                // would show the state from before the change.
                refreshAudioEditorView(update);
                // The sheet is refreshed by a call of its own because refreshAudioEditorView asks
                // only the screen's view to rebuild.
                editorChrome.refreshOpenSettingsSheet();
            },
            .currentUserId = [this]() -> std::optional<std::string> {
                // Asked anew on each call, so a change of account is noticed. A missing service
                // and a service with nobody signed in can both end in an answer without a user id.
                const auto* auth = signInService();
                return auth == nullptr ? std::nullopt : auth->signedInUserId();
            },
            .folderChooser = services.pluginFolderChooser,
            .saveProjectLocally = [this] { return editorSave.saveProject({ .localOnly = true, .propagateFailure = true }); },
            .scheduleProjectAutosave = [this] { editorSave.scheduleProjectAutosave(); },
            .nowMs = [this] { return services.nowMicros() / 1000; },
            .showGlassDialog = dialogServices.showGlassDialog,
            .syncNativeAutomationForAllRows = [this] { return editorRows.syncNativeAutomationForAllRows(); } });
    // The mutation question here is allowProjectMutation, so undo and redo are refused once an
    // exit has closed edits, although the manager's own canMutate below still says yes for the
    // save. The pending tempo step and the pending effect steps have callbacks of their own: a
    // change still being made has to become a step before the newest step can be undone.
    stateObjects.undoCommands = std::make_shared<EditorUndoCommands>(
        EditorUndoCommands::Session { undoHistory, editorNotices, lifetime.token() },
        EditorUndoCommands::Services {
            .allowProjectMutation = [this] { return allowProjectMutation(); },
            .aiPlanExecuting = [this] { return editorChrome.chromeFields().aiV3ExecutionInProgress; },
            .isShown = [this] { return isShown(); },
            // A session without a policy yet reads its own history.
            .canReadHistory = [this] { return ! editorAccess.hasPolicy() || accessPolicy().canReadHistory(); },
            .holdStepForExit = [this] { return editorClips.beginImport(); },
            .commitPendingProjectTempoUndo = [this] { return editorTempo.commitPendingProjectTempoUndo(); },
            .commitPendingEffectSteps = [this] {
                // A click waiting for its double click, or a fader or slider
                // still held: the step the user sees as the newest is that gesture's.
                endLiveGestures();
                // A paste or a paint stroke's copy still being laid (and the
                // stroke's end) records its step first, or the undo would take
                // back the step before it and the late step empty the redo list.
                // A step may load a hosted plug-in back, which needs the engine's list.
                return async::whenAll(std::vector<async::Task<>> { stateObjects.effectChainEdits->editsSettled(),
                                                                    editorClips.pastesSettled(),
                                                                    stateObjects.desktopPlugins->hostedPluginListReady() });
            },
            .updateOverallDurationForced = [this] { editorClips.updateOverallDurationIfNeeded({}, {}, true); },
            .reconcileLiveMidiArmForSelectedRow = [this] { return editorClips.reconcileLiveMidiArmForSelectedRow(); },
            .refreshAudioEditorView = [this] { refreshAudioEditorView(); },
            .scheduleProjectAutosave = [this] { editorSave.scheduleProjectAutosave(); },
            // The producer data collector and the comments come with their own
            // work; until then a step reports to neither.
            .recordUndoRedo = [](const std::string&, bool, const std::string&) {},
            .captureUndoOutcome = [](const std::string&, bool) {},
            .refreshPersistedMasterEffectSnapshot = [this] { return stateObjects.effectChains->refreshPersistedMasterEffectSnapshot(); },
            .refreshPersistedEffectSnapshotForRow = [this](std::int64_t row) {
                // The snapshot is refreshed for the one row a step touched. The master and the
                // all-rows forms beside it serve steps with a wider reach.
                return stateObjects.effectChains->refreshPersistedEffectSnapshotForRow(row);
            },
            .refreshAllPersistedEffectSnapshots = [this] { return stateObjects.effectChains->refreshAllPersistedEffectSnapshots(); },
            .chainTurnsSettled = [this] { return stateObjects.effectChains->chainTurnsSettled(); },
            .showBottomSheet = dialogServices.showBottomSheet });
    // The popup gets a reference to the whole state object, so it is made only now, with the areas
    // and the objects above in place. The chrome area takes ownership of it and with that decides
    // how long the popup lives.
    editorChrome.bindProjectSettings(std::make_unique<ProjectSettingsPopup>(
        *this, ProjectSettingsPopup::Hooks {
                   [this] { return isShown(); }, [this] { return allowProjectMutation(); },
                   // The chat brings its own collapse; until then it is clearing its flag.
                   [this] { editorChrome.chromeFields().chatExpanded = false; } }));
    // Random identifiers made anew for this editor. Two editors in the same process, such as one
    // leaving in the background and one just opened, therefore do not share a chat session or an
    // audio route identity.
    stateFields.chat.chatSessionId = uuidV4();
    stateFields.audioRoute.editorInstanceId = uuidV4();
    // The zero point of transportStopwatchElapsed. It is taken from the scheduler's clock because
    // the elapsed time is computed against that same clock.
    transportStopwatchStart = async::Scheduler::current().now();
    // Deliberately the wider question: an exit closes edits while the save and the history it
    // writes still have to go through. User undo and redo are held back by the
    // allowProjectMutation check given to the undo commands. Capturing this is enough, since the
    // manager belongs to undoHistory, a member of this object.
    undoHistory.manager().canMutate = [this]() -> std::optional<bool> { return canMutateProject(); };
    // The save area decides about a single action, which canMutate cannot do because it is asked
    // without one. An action's kind can thus matter in a listen-only session.
    undoHistory.manager().mutationGate = [this](const EditorUndoActionPtr& action) { return editorSave.listenOnlyMutationGate(action); };
    // Lets whoever takes access away stop a capture under way through the session's hooks. The
    // task is returned, so the caller can wait until the capture is quiet before going on.
    sessionHookSet.quiesceInvalidatedEditorCapture = [this] { return editorCaptureQuiescence.quiesce(); };
    // The areas that own undo steps rebuild them from saved histories.
    editorRows.registerPersistedUndoKinds();
    // Clips and tempo register apart from the rows because each area knows how to rebuild its own
    // steps. A kind has to be registered before a saved history holding it is restored, which is
    // why this is done in the constructor and not on first use.
    editorClips.registerPersistedUndoKinds();
    editorTempo.registerPersistedUndoKinds();
    // Rebuilt steps call into the editor after engine waits that may outlive it.
    const auto alive = lifetime.token();
    // A saved step refers to its row by an index, and the index is checked against the history
    // when the check is called. The answer can therefore change as rows come and go, which a value
    // computed here could not follow.
    registerEffectUndoKinds(undoHistory.commands(), undoHistory.effectRefresh(),
                            [this](std::int64_t row) { return undoHistory.isRowIndexOfSavedStep(row); }, alive);
    // The restores are built from the effect chains as they are now, so this must follow their
    // creation. The token is given twice: once to the restores, which wait on the engine, and once
    // to the rebuilt steps that call them.
    registerEffectChainUndoKinds(undoHistory.commands(), undoHistory.effectRefresh(),
                                 [this](std::int64_t row) { return undoHistory.isRowIndexOfSavedStep(row); },
                                 effectChainRestoresOf(*stateObjects.effectChains, alive), alive);
    // The edit kinds need one thing more than the plain effect kinds: automation is tied to an
    // effect by its instance id, and a step that brings an effect back can give it a new one.
    registerEffectChainEditUndoKinds(undoHistory.commands(), undoHistory.effectRefresh(),
                                     [this](std::int64_t row) { return undoHistory.isRowIndexOfSavedStep(row); },
                                     [this](std::int64_t row, std::string oldId, std::string newId) {
                                         // The hook is read at the time of the call, so one set on
                                         // the chain edits after the constructor has ended is
                                         // still used. Automation held under the old id is carried
                                         // to the new one; the strings are moved because the remap
                                         // takes them over.
                                         return stateObjects.effectChainEdits->hooks().remapRowEffectAutomationInstance(
                                             row, std::move(oldId), std::move(newId));
                                     },
                                     alive);
    // Registered by itself, with the same row check and token as the other kinds, because its
    // steps hold a whole set of copied row effects and not a single edit.
    registerRowEffectsSnapshotUndoKind(undoHistory.commands(),
                                       [this](std::int64_t row) { return undoHistory.isRowIndexOfSavedStep(row); },
                                       [this](std::int64_t row, const CopiedRowEffectsEntry& entry) {
                                           // A rebuilt step applies its entry through the chain
                                           // edits, the same object that live chain edits go
                                           // through. The entry is passed by reference, so it has
                                           // to stay with its step while it is applied.
                                           return stateObjects.effectChainEdits->applyCopiedRowEffectsEntry(row, entry);
                                       },
                                       alive);
    // Needs the undo commands made above, because it is their effect caches that the cache steps
    // are registered with.
    registerEffectUndoCacheSteps(stateObjects.undoCommands->effectCaches());
    // The clips are passed as a reference into openProject, while the inspector is passed as a
    // function: the right panel is asked for only when a step needs it, not while the constructor
    // is still running.
    registerClipValueUndoKinds(
        undoHistory.commands(), openProject.clips,
        [this]() -> EditorClipInspector& { return rightPanel().clipInspector(); }, alive);
    // Losing access must also drop a tempo change still waiting to be recorded, or it would turn
    // into an undo step after the project could no longer be edited. The access area sees only the
    // hook and does not know the tempo area.
    editorAccess.hooks().dropPendingTempoCommit = [this] { editorTempo.dropPendingProjectTempoUndo(); };
    // An undone effect step refreshes the row's panel through what the panel
    // registered; the right panel's focus follows its effect as after a live step.
    undoHistory.effectRefresh().hooks().refreshRowEffectsPanel = [this](std::int64_t row) {
        // The panels are refreshed before the focus is followed, so the focus is matched against
        // what they show after the step.
        stateObjects.fxPanelRegistrations->refreshRowPanels(row);
        rightPanel().followFocusedRowEffect(row);
    };
    // A master step rebuilt from the saved history reloads the master panel's chain, as a live one does.
    undoHistory.effectRefresh().hooks().masterEffectsPageRefresh = [this] { stateObjects.fxPanelRegistrations->masterFxPanelReload(); };
    // The hook is set only when the screen supplied the service. Setting it regardless would wrap
    // an empty function, and calling that throws std::bad_function_call.
    if (services.refreshAutomationTargetsForAllRows)
        undoHistory.effectRefresh().hooks().refreshAutomationTargetsForAllRows = [this] {
            // Always asks for the native sync as well: a step may have brought a plug-in back, and
            // its automation has to reach the engine and not only the editor's lists.
            return services.refreshAutomationTargetsForAllRows(true);
        };
    // The fallback goes into the services themselves, because the chrome area's back action calls
    // services.handleBackPressed through this without testing it. With the field left empty that
    // call would throw std::bad_function_call.
    if (! services.handleBackPressed)
        services.handleBackPressed = [this] { return handleBackPressed(); };
    // Frames are let go of through the transport, which owns the ticker; the observer only says
    // when.
    appLifecycleObserver.hooks().releaseTransportTicker = [this] { editorTransport.releaseFramePacer(); };
    appLifecycleObserver.hooks().tryResumeDeferredPlayback = [this] {
        // The hook returns nothing, so the resume is started and left to run by itself. The
        // observer does not wait for playback and goes on with its own work.
        async::runDetached(editorTransport.tryResumeDeferredPlayback());
    };
    // A permission changed in the system's settings while away shows on return.
    appLifecycleObserver.hooks().refreshMicrophonePermission = [this] {
        // Started without waiting, for the same reason as the resume above. The refresh puts the
        // new state into the editor by itself when the answer arrives.
        async::runDetached(editorTransport.refreshMicrophonePermissionState());
    };
    // Losing access reaches the editor's own cloud autosave unless a test stands in for it.
    editorAccess.hooks().cancelCloudSaveTimer = [this] { editorCloudAutoSave.cancelCloudAutoSaveTimer(); };
    // Two things here share a name: the member editorCloudAutoSave, whose timer the hook above
    // cancels, and the object of that name in stateObjects, which this hook pauses.
    editorAccess.hooks().pauseCloudAutoSave = [this](const std::string& code) {
        // The object in stateObjects may be absent. The pause code is then dropped, while
        // cancelling the timer works with or without it.
        if (stateObjects.editorCloudAutoSave != nullptr)
            stateObjects.editorCloudAutoSave->pause(code);
    };
    // The mix export: the whole mix, every clip live from time 0.
    stateObjects.editorExport = std::make_shared<EditorExport>(
        EditorExport::Session { openProject, stateFields, editorChrome, editorNotices },
        EditorExport::Services {
            [this] { return isShown(); }, [this](std::function<void()> update) { refreshAudioEditorView(update); },
            [this] {
                // All four conditions have to hold: a policy is bound, it has been validated, it
                // has not been invalidated since, and no draft recovery is outstanding. A policy
                // that is bound but not yet validated answers false, and so does a validated one
                // while a draft still waits to be recovered. hasPolicy comes first because the
                // others read the policy.
                return editorAccess.hasPolicy() && accessPolicy().validated() && ! accessPolicy().invalidated()
                       && ! editorAccess.fields().draftRecoveryOutstanding();
            },
            [this] { return isSharedEditorSession() && ! usingCompatibilityAudio.load(); },
            [this] { return editorSave.saveProject({ .propagateFailure = true }); },
            [this] { return stateFields.transport.isPlaying; }, [this] { return editorTransport.togglePlayPause(); },
            [this] { editorMeters.setMasterMeterExpandedState(false); }, [this] { rightPanel().collapseRightPanel(); },
            [this] {
                // The snapshot builder takes clips by index, so the whole mix is the set of all
                // indices: three clips give 0, 1 and 2. A project without clips gives an empty
                // set. The set is built at the moment of the export and so follows clips added or
                // removed before it.
                std::set<std::int64_t> every;
                for (std::size_t i = 0; i < openProject.clips.size(); ++i)
                    every.insert(static_cast<std::int64_t>(i));
                return editorClips.buildGlueExportClipSnapshotJson(every, 0.0);
            },
            [this] {
                // Not from inside a capture, which would wait for its own end.
                auto& history = undoHistory.manager();
                // Waits only when there is a step to wait for and this call is not part of a
                // capture; in the two other cases a finished task lets the export go on at once.
                // The export thus reads the project between steps and not halfway through one.
                return history.anyStepUnderWay() && ! history.runsInsideCapture() ? history.afterStepsUnderWay()
                                                                                 : async::Task<>::completed();
            },
            [this](std::function<async::Task<std::string>()> render) {
                // The same wrapping as for the renders of the clips area. The render is again
                // passed as a function, so that it starts only after the bypass has been lifted.
                return stateObjects.effectChainEdits->renderWithBypassLifted(std::move(render));
            },
            [this] {
                // The sheet opens with the settings kept in the export panel's fields, and its
                // language is read on opening, so a language changed since the editor was made is
                // used.
                return showExportSettingsSheet(dialogServices.showGlassDialog, stateFields.exportPanel.audioExportSettings,
                                               editorNotices.l10nContext());
            },
            services.exportSaveChooser, [](const std::string& line) { debugPrint(line); }, services.exportSuccess,
            [this] { return undoHistory.manager().restorableAudioFileNames(); } });
    // Has to follow the export, which it takes by dereferencing the pointer set just above. The
    // folder renders and the audio file holds are taken by reference too, so replacing any of the
    // three in stateObjects later would not reach this object.
    stateObjects.captureMix = std::make_shared<EditorCaptureMix>(
        EditorCaptureMix::Session { openProject, stateFields, editorNotices, *stateObjects.editorExport, editorRowCommands,
                                    editorClips, *stateObjects.projectFolderRenders, *stateObjects.projectAudioFileHolds,
                                    lifetime.token() },
        EditorCaptureMix::Services {
            [this] { return allowProjectMutation(); },
            // The deck's bounce, freeze and clean-up come with recording; until then none of them runs.
            [] { return false; }, [this](std::function<void()> update) { refreshAudioEditorView(update); },
            [this] { return projectDir(); }, services.nowMicros, [this] { editorSave.scheduleProjectAutosave(); } });
    // Saving lets the lifecycle hooks start an export without knowing the export type. A hook set
    // through lifecycleHooks() after construction takes the place of this one.
    lifecycleHookSet.exportAudio = [this](AudioExportSettings settings) {
        // The settings are moved on because the export task outlives this call.
        return stateObjects.editorExport->exportAndNavigate(std::move(settings));
    };
    // Renders leave out a MIDI clip whose hosted instrument cannot play here.
    if (! editorClips.hooks().hostedInstrumentUnplayable)
        editorClips.hooks().hostedInstrumentUnplayable = [this](const AudioTrack& clip) {
            // Both halves are needed. An instrument that is not an external plug-in is never
            // reported as unplayable here, and an external one only when it may not load. The
            // answer is set only if the caller's clip hooks brought none; those hooks were moved
            // into the clips area during construction, so they are read from editorClips and no
            // longer from services.
            return editorLoad.instrumentIdUsesExternalPlugin(clip.instrumentId)
                   && ! editorLoad.hostedInstrumentMayLoad(clip.instrumentId);
        };
}

// ---- The façade's accessors and forwarders to its areas ----

ProjectModel& AudioEditorScreenState2::project() noexcept
{
    return openProject;
}

const ProjectModel& AudioEditorScreenState2::project() const noexcept
{
    return openProject;
}

EditorStateFields& AudioEditorScreenState2::fields() noexcept
{
    return stateFields;
}

const EditorStateFields& AudioEditorScreenState2::fields() const noexcept
{
    return stateFields;
}

EditorRowTable& AudioEditorScreenState2::rows() noexcept
{
    return rowTable;
}

const EditorRowTable& AudioEditorScreenState2::rows() const noexcept
{
    return rowTable;
}

EditorAccess& AudioEditorScreenState2::access() noexcept
{
    return editorAccess;
}

// The policy is handed over for good. Code that ran before this call saw hasPolicy() answer false,
// and several callbacks above treat that as a session reading its own history.
void AudioEditorScreenState2::bindAccessPolicy(std::unique_ptr<DawProjectAccessPolicy> policy)
{
    editorAccess.bindAccessPolicy(std::move(policy));
}

// Answers a reference, so a policy has to be bound first. Callers that may run before that ask
// editorAccess.hasPolicy() or hasContext() beforehand, as the exit's revision callback and the
// history checks do.
DawProjectAccessPolicy& AudioEditorScreenState2::accessPolicy()
{
    return editorAccess.policy();
}

void AudioEditorScreenState2::bindProjectPersistence(std::shared_ptr<AudioProjectPersistence> persistence)
{
    projectPersistence.assign(std::move(persistence));
}

// Needs bindProjectPersistence to have been called. The loading and saving areas get this method
// as a callback instead of the reference itself, because at the time they are built no persistence
// has been bound.
AudioProjectPersistence& AudioEditorScreenState2::persistence()
{
    return *projectPersistence.get();
}

bool AudioEditorScreenState2::canMutateProject() const
{
    return editorAccess.canMutateProject();
}

void AudioEditorScreenState2::setCanMutateProject(bool canMutate) noexcept
{
    editorAccess.setCanMutateProject(canMutate);
}

EditorLoad& AudioEditorScreenState2::projectLoad() noexcept
{
    return editorLoad;
}

async::Task<bool> AudioEditorScreenState2::loadProjectIfAny()
{
    return editorLoad.loadProjectIfAny();
}

const std::vector<ProjectLoadIssue>& AudioEditorScreenState2::projectLoadIssues() const noexcept
{
    return editorLoad.projectLoadIssues();
}

void AudioEditorScreenState2::preserveRejectedProjectTrack(const Json& entry, std::int64_t position,
                                                           JuceMutationResult reason)
{
    editorLoad.preserveRejectedProjectTrack(entry, position, reason);
}

// Hands out the live context, so what is set here stays for later saves. snapshotProjectDocument
// works on a copy and puts only the time into that.
ProjectDocumentBuildContext& AudioEditorScreenState2::saveContext() noexcept
{
    return buildContext;
}

EditorUndoHistory& AudioEditorScreenState2::undo() noexcept
{
    return undoHistory;
}

EditorUndoManager& AudioEditorScreenState2::undoManager() noexcept
{
    return undoHistory.manager();
}

const EditorUndoManager& AudioEditorScreenState2::undoManager() const noexcept
{
    return undoHistory.manager();
}

EditorNotices& AudioEditorScreenState2::notices() noexcept
{
    return editorNotices;
}

// Made on first use, so an editor that highlights no mix change never creates one. The meters
// reach it through a function returning a reference for the same reason.
MixChangeHighlighter& AudioEditorScreenState2::mixHighlighter()
{
    // The highlighter is bound to the scheduler that is current at the first call and keeps that
    // binding afterwards, so the first call has to come from the editor's own scheduler.
    if (_mixHighlighter == nullptr)
        _mixHighlighter = std::make_unique<MixChangeHighlighter>(async::Scheduler::current());
    return *_mixHighlighter;
}

// Most closures look an object up here each time they run and would follow a replacement. Some
// code does not: the transport, the row commands, the exit and the mix capture took references
// during construction, and the captured-effects hook holds a plain pointer. Those objects have to
// stay in place for the editor's whole life.
EditorStateObjects& AudioEditorScreenState2::objects() noexcept
{
    return stateObjects;
}

const EditorStateObjects& AudioEditorScreenState2::objects() const noexcept
{
    return stateObjects;
}

// An update passed in is part of the refresh and shares its fate. A change that must happen
// whether or not the editor is shown has to be made before the call, as the waveform callback
// does.
void AudioEditorScreenState2::refreshAudioEditorView(const std::function<void()>& update)
{
    // Late answers of asynchronous work end here after the editor has been disposed or taken off
    // screen, and their update is not run either.
    if (! isShown())
        return;
    // Callers that only want a redraw pass no function; calling an empty std::function would
    // throw.
    if (update)
        update();
    // Last, because the rebuilt views read the state the update has just changed.
    services.refreshAudioEditorView();
}

bool AudioEditorScreenState2::allowProjectMutation() const
{
    // The save and the history it writes ask canMutateProject: they run
    // while the exit keeps edits out.
    return canMutateProject() && ! stateFields.cloud.editsClosedForExit;
}

// The disposed flag is tested first, so the screen's isMounted is no longer asked once the editor
// has been disposed.
bool AudioEditorScreenState2::isShown() const
{
    return ! disposed && services.isMounted();
}

EditorSave& AudioEditorScreenState2::save() noexcept
{
    return editorSave;
}

EditorSaveHooks& AudioEditorScreenState2::saveHooks() noexcept
{
    return editorSave.hooks();
}

AutosaveCoordinator& AudioEditorScreenState2::projectAutosaveCoordinator() noexcept
{
    return editorSave.autosaveCoordinator();
}

// The check for code on the editor's own thread. Worker jobs go through workerWriteGate instead,
// whose gate is built from this check and from the access area's own form for workers.
void AudioEditorScreenState2::requireProjectSourceWrite()
{
    editorAccess.requireProjectSourceWrite();
}

bool AudioEditorScreenState2::isSharedEditorSession() const
{
    return editorAccess.isSharedEditorSession();
}

// The live set, not a copy. The transport's epoch callback reads recordingReadiness from it on
// each call and answers 0 while that is null, so a controller set here after construction is used
// from the next call on.
EditorSessionHooks& AudioEditorScreenState2::sessionHooks() noexcept
{
    return sessionHookSet;
}

// Closes whatever the user is still holding, so that it becomes a finished edit with its own undo
// step. The exit and the undo commands call this before they look at the history; without it the
// newest step there would be older than the one the user sees.
void AudioEditorScreenState2::endLiveGestures()
{
    // With no timeline shown there is nothing held on it, but the right panel and the sliders may
    // still hold something, so the method goes on.
    if (auto* timeline = services.timelineController())
        timeline->finishHeldGestures();
    // The pointer is tested here instead of calling rightPanel(), because a panel that does not
    // exist has no gesture to end.
    if (stateObjects.rightPanel != nullptr)
    {
        // Mix gestures and clip inspector gestures are tracked apart, so ending one kind does not
        // end the other.
        stateObjects.rightPanel->endMixGesturesUnderWay();
        stateObjects.rightPanel->clipInspector().endGesturesUnderWay();
    }
    // A static call that needs no slider at hand: it ends the gesture of whichever parameter
    // slider is being held, wherever that slider is shown.
    widgets::ParamRowSlider::endAnyGestureUnderWay();
}

// The exit and the quiescing of a capture both wait for the task returned here. Where the platform
// has no native plug-in windows it is already complete and the engine is not called at all.
async::Task<> AudioEditorScreenState2::closePluginWindows()
{
    // Only the engine that shows plug-ins' own windows has any to close.
    return stateObjects.platformCapabilities.nativePluginEditor ? TrameloEngine::closeHostedPluginEditors()
                                                                : async::Task<>::completed();
}

async::Task<> AudioEditorScreenState2::refreshWorkspaceOwnerAccess()
{
    return editorAccess.refreshWorkspaceOwnerAccess();
}

// The constructor has already filled dropPendingTempoCommit, cancelCloudSaveTimer and
// pauseCloudAutoSave. Assigning one of them replaces the editor's own reaction and does not add to
// it.
EditorAccessHooks& AudioEditorScreenState2::accessHooks() noexcept
{
    return editorAccess.hooks();
}

EditorAccessLoss& AudioEditorScreenState2::accessLoss() noexcept
{
    return editorAccessLoss;
}

EditorViewerCopy& AudioEditorScreenState2::viewerCopy() noexcept
{
    return editorViewerCopy;
}

EditorListenOnly& AudioEditorScreenState2::listenOnly() noexcept
{
    return editorListenOnly;
}

async::Task<> AudioEditorScreenState2::saveViewerCopy(bool ownerConflict)
{
    return editorViewerCopy.saveViewerCopy(ownerConflict);
}

// A service set on this editor wins over the one in stateObjects. Both may be null, so callers
// test the answer, as the account callbacks in the constructor do.
AuthService* AudioEditorScreenState2::signInService() const noexcept
{
    return authService != nullptr ? authService : stateObjects.authService;
}

EditorLifecycleHooks& AudioEditorScreenState2::lifecycleHooks() noexcept
{
    return lifecycleHookSet;
}

EditorAppLifecycleObserver& AudioEditorScreenState2::appLifecycle() noexcept
{
    return appLifecycleObserver;
}

// The three hooks set by the constructor release the ticker, resume playback and refresh the
// microphone permission. A replacement has to take over the whole of that work.
EditorAppLifecycleHooks& AudioEditorScreenState2::appLifecycleHooks() noexcept
{
    return appLifecycleObserver.hooks();
}

EditorExit& AudioEditorScreenState2::exit() noexcept
{
    return editorExit;
}

EditorExitHooks& AudioEditorScreenState2::exitHooks() noexcept
{
    return editorExit.hooks();
}

// The editor's own way out, and the fallback for services.handleBackPressed. Calling this directly
// goes round a back action supplied by the screen; the chrome area therefore calls the service
// instead.
async::Task<> AudioEditorScreenState2::handleBackPressed()
{
    return editorExit.handleBackPressed();
}

std::optional<AudioEditorExitAction> AudioEditorScreenState2::exitAction() const noexcept
{
    return editorExit.exitAction();
}

void AudioEditorScreenState2::setExitAction(std::optional<AudioEditorExitAction> action) noexcept
{
    editorExit.setExitAction(action);
}

// The check is made from the shared gate and not from this object, so a worker can keep it beyond
// the editor's life. Once the destructor has closed the gate, the check refuses and no longer
// reaches into the editor.
std::function<void()> AudioEditorScreenState2::workerWriteGate() const
{
    return EditorWriteGate::checkOf(writeGate);
}

// One instance for the whole process, shared by all editors. An engine shutdown begun by one
// editor is therefore visible in another, where the transport and the lifecycle observer look at
// pendingEngineShutdown.
AudioEditorScreenState2::ProcessWide& AudioEditorScreenState2::processWide()
{
    return EditorProcessWide::shared();
}

// Needs no editor, so the closures handed to the exit, the startup and the viewer copy capture
// nothing and hold no pointer that could outlive its object.
async::Task<> AudioEditorScreenState2::shutdownEngineForEditor()
{
    return EditorProcessWide::shutdownEngineForEditor();
}

// Called by the exit once the folder carries its new name. The new path comes first in the
// parameters, while the record of moves below stores the old one first.
void AudioEditorScreenState2::projectFolderRenamed(const std::filesystem::path& renamed, const std::filesystem::path& old)
{
    // Comes first, so that audio paths held by the open project already point into the new folder
    // when anything else looks at them.
    editorLoad.remapProjectAudioPaths(renamed, old);
    // Moves are appended and never merged: renaming A to B and then B to C leaves the pairs A, B
    // and B, C in that order. A path noted before both moves can be followed by applying the pairs
    // from front to back.
    stateFields.clips.projectFolderMoves.push_back({ old, renamed });
    // The recent list names the opening by its folder: the new one is recorded.
    if (stateFields.startup.projectOpenTracked && ! opening.initialAction.has_value())
        async::runDetached(editorStartup.recordRecentProjectOpen(true));
}

// Time since the constructor set the start, from the scheduler's clock and not from the wall
// clock, so setting the system time does not make the transport jump.
std::chrono::milliseconds AudioEditorScreenState2::transportStopwatchElapsed() const
{
    return async::Scheduler::current().now() - transportStopwatchStart;
}

// The body runs while all members still exist, and its order counts. The gate is closed before
// anything else, so no worker gets permission to write from an editor that is being taken apart;
// after that the waits are cut off, and only then are the remaining ties undone.
AudioEditorScreenState2::~AudioEditorScreenState2()
{
    // Workers still saving refuse from here on instead of reaching into the editor.
    writeGate->close();
    // Areas, rebuilt undo steps and engine waits hold tokens of this lifetime. When one of them
    // resumes later it finds the token cancelled and leaves the editor's members alone.
    lifetime.cancel();
    // An editor destroyed without dispose must not stay a listener of the session.
    stopListeningToSignIn();
    // A viewer copy may still be running and needs the access policy, which belongs to a member of
    // this object. It has to be kept now, before members are destroyed.
    editorViewerCopy.keepAccessPolicyForRunningCopy();
    if (viewerRenderDirFuture.has_value())
        viewerRenderDirFuture->onComplete([](const async::Outcome<std::filesystem::path>& made) {
            // A creation that failed gives no path, so there is nothing to remove.
            if (! made.succeeded())
                return;
            // Deleting a folder tree can block, so it is done in the background. Both closures
            // capture no part of the editor, only the folder's path by value, because they may run
            // long after the destructor has returned.
            async::Scheduler::current().runInBackground("remove viewer renders", [folder = made.value()] {
                // With an error code remove_all reports a failure through it instead of throwing a
                // filesystem_error, so a file still in use does not end the job with an exception.
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            });
        });
}

// Throws instead of answering an empty path: joined with a file name, an empty path would mean a
// file in the process's working directory. Callers may run only once loading has set the folder.
// The reference points into openProject and shows the new folder after a rename, so work that
// waits should keep a copy.
const std::filesystem::path& AudioEditorScreenState2::projectDir() const
{
    if (openProject.projectFolder.empty())
        throw EditorStateError("the project folder is not set yet");
    return openProject.projectFolder;
}

// The first call starts the creation on a worker and keeps the task; later calls get that same
// task, whether it is still running or finished. An editor therefore makes at most one such
// folder, and a failed attempt is shared in the same way. The destructor uses the kept task to
// find the folder it has to remove.
async::Task<std::filesystem::path> AudioEditorScreenState2::viewerRenderFolder()
{
    if (! viewerRenderDirFuture.has_value())
        viewerRenderDirFuture = async::runOnWorker("viewer render folder", [] { return createViewerRenderFolder(); });
    return *viewerRenderDirFuture;
}

// The one place where the document to be saved is put together; the save and the handling of lost
// access both take it from here.
ProjectDocumentSnapshot AudioEditorScreenState2::snapshotProjectDocument()
{
    // The migration changes the open project itself and not just the snapshot, so it is left out
    // when the project may not be changed. A project open for reading is then written out as it
    // was loaded.
    if (canMutateProject())
        migrateAutomationClipsToLanePoints(openProject);
    // A copy, so the time set next belongs to this snapshot alone and the context given out by
    // saveContext stays as its owner left it.
    auto context = buildContext;
    // Microseconds to milliseconds by whole division: 1,700,000,000,123,456 becomes
    // 1,700,000,000,123, with the last three digits cut off and not rounded.
    context.nowMs = services.nowMicros() / 1000;
    return snapshotForProjectDocument(openProject, context);
}

} // namespace tramelo

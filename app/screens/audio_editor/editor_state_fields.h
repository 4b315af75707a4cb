#pragma once

#include "app/core/json_text.h"
#include "app/helpers/desktop_slider_wheel_sensitivity.h"
#include "app/screens/audio_editor/audio_export_settings.h"
#include "app/screens/audio_editor/panel/ended_fader_presses.h"
#include "app/screens/audio_editor/project_folder_moves.h"
#include "app/screens/audio_timeline_pro/timeline_top_controls_state.h"
#include "tramelo_engine/prepared_recording_session.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tramelo
{

// The editor state object's own fields, grouped by area. Plain data with
// the defaults a new editor starts with. The project itself (rows, clips,
// chains, master, tempo, metre and the saved settings) is ProjectModel and
// the per-row lists are EditorRowTable; neither is repeated here. Services,
// timers and running operations arrive with the code that owns them.

using EditorTimePoint = std::chrono::system_clock::time_point;

struct EditorPoint
{
    double x = 0.0;
    double y = 0.0;

    bool operator==(const EditorPoint&) const = default;
};

enum class AudioHoldReason
{
    none,
    phoneCall,
    appCall,
    otherApp,   // other audio on the device
};

enum class MicrophonePermission
{
    denied,
    granted,
};

// The one open popup of the top bar.
enum class TopPopupType
{
    none,
    projectSettings,
    tempo,
    master,
};

struct SampleBrowserViewState
{
    std::string filter = "all";
    std::set<std::string> expandedFolders;
    double scrollOffset = 0.0;

    bool operator==(const SampleBrowserViewState&) const = default;
};

// Project identity and provenance.
struct EditorProvenanceFields
{
    bool isBundledDemoProject = false;
    bool compatibilityAudioCurrent = false;
    Json frozenPluginNamesByRow = Json::object();
    bool sourceRequiresUnhostedPlugins = false;
    std::string commentMusicDigest;
};

// Account and listening (the access area's own fields are in access/).
struct EditorAccessFields
{
    std::optional<std::string> accessBlockedMessage;
    std::optional<std::int64_t> authSessionGeneration;
    std::optional<std::string> accountMismatchUserId;
    std::int64_t listenOnlyBaselineUndoDepth = 0;
    bool listenOnlyInMemoryDirty = false;
    // Set while listen-only edits are discarded: the undo steps that take the
    // project back are no edits to ask the editable copy for.
    bool discardingListenOnlyEdits = false;
    std::map<std::int64_t, bool> listeningMutedByRowId;
    std::map<std::int64_t, bool> listeningSoloedByRowId;
    std::map<std::string, bool> listeningMutedByGroupId;
    std::map<std::string, bool> listeningSoloedByGroupId;
    std::map<std::string, bool> listeningCollapsedByGroupId;
};

// Session start-up and project load.
struct EditorStartupFields
{
    bool editorSessionStarting = false;
    bool editorLoading = true;
    bool editorStartupFailed = false;
    bool editorSessionReady = false;
    std::optional<std::string> editorStartupDiagnosticCode;
    bool projectLoadAttempted = false;
    bool loadedOnce = false;
    bool isProjectLoading = false;
    std::int64_t loadedProjectTrackCount = 0;
    bool projectClipPublicationRolledBack = false;
    // The project's document could not be decoded (not a later failure of its load).
    bool projectDocumentUnreadable = false;
    bool projectOpenTracked = false;
    bool initialActionDone = false;
    std::set<std::string> externalPluginInstrumentIds;
    std::set<std::string> unavailablePluginIds;
    std::set<std::int64_t> deferredHostedInstrumentClips;
};

// Audio hold and deferred playback.
struct EditorAudioHoldFields
{
    AudioHoldReason audioHoldReason = AudioHoldReason::none;
    bool audioPlaybackDeferred = false;
    bool changedWhilePlaybackDeferred = false;
    std::optional<EditorTimePoint> deferredPlaybackSince;
};

// Shared projects, cloud save and exit.
struct EditorCloudFields
{
    bool editorDeviceDraftDirty = false;
    bool editorCloudSaveInFlight = false;
    bool editorCloudSaveCommitted = false;
    bool editorCloudSaveAutomatic = false;
    // The running cloud save has prepared its upload; quiescing no longer cancels it.
    bool editorCloudSavePrepared = false;
    bool pendingCloudSaveIntent = false;
    bool cloudAutoSyncRequested = false;
    bool cloudAutoSyncPaused = false;
    std::int64_t projectChangeGeneration = 0;
    std::int64_t deviceDraftStatusGeneration = -1;
    bool compatibilityAudioPreparing = false;
    bool editorExitInProgress = false;
    bool editorExitInFlight = false;
    // The exit has waited for the edits under way and writes the project:
    // until it is abandoned no edit begins, as the engine shutdown after the
    // save would drop it.
    bool editsClosedForExit = false;
    bool audioShutdownDoneByExit = false;
    bool editorInBackground = false;
    bool editorEngineReleased = false;
    bool localVersionSnapshotRunning = false;
};

// Clips and clip indexes.
struct EditorClipFields
{
    bool clipOperationIndexesInitialized = false;
    std::map<std::int64_t, std::int64_t> clipEndCounts;
    std::map<std::int64_t, std::int64_t> clipFadeRowByEngineId;
    std::set<std::int64_t> reservedEngineClipIds;
    std::set<std::int64_t> freeEngineClipIds;
    std::set<std::int64_t> retiredEngineClipIds;
    std::int64_t nextEngineClipId = 0;
    std::int64_t clipTopologyRevision = 0;
    std::int64_t clipLayoutRevision = 0;
    std::int64_t clipLayoutMutationBaseRevision = 0;
    std::int64_t clipWaveformRevision = 0;
    bool clipMoveInFlight = false;
    std::set<std::int64_t> clipMoveDeferredClipIndices;
    // The project folder's renames since the editor opened, oldest first:
    // copies of clips kept by undo steps, deleted rows and the clipboard
    // still name files where they were when the copy was made.
    std::vector<ProjectFolderMove> projectFolderMoves;
};

// Waveforms and decoded audio.
struct EditorWaveformFields
{
    std::int64_t waveformDetailViewportGeneration = 0;
};

// Selection.
struct EditorSelectionFields
{
    std::int64_t selectedRowIndex = 0;
    std::vector<std::int64_t> selectedClipIndices;
    std::int64_t primarySelectedClipIndex = -1;
    // The clip list revision whose places the selection names (-1: unknown).
    std::int64_t selectedClipsListRevision = -1;
    // Rows are being picked for a new group, and the row indices picked.
    bool rowGroupingSelectionActive = false;
    std::set<std::int64_t> rowGroupingSelection;
};

// Transport.
struct EditorTransportFields
{
    bool isPlaying = false;
    // Only the clock's publish writes it.
    std::chrono::microseconds transportPosition { 0 };
    // The clock's anchor: a position, the stopwatch reading it was taken at, and the rate.
    double transportClockAnchorSeconds = 0.0;
    std::chrono::microseconds transportClockAnchorAt { 0 };
    double transportClockRate = 0.0;
    std::chrono::microseconds lastTransportPollAt { 0 };
    bool transportPollInFlight = false;
    std::chrono::microseconds lastPlayheadPublishAt { 0 };
    bool transportCommandDrainActive = false;
    bool transportWantsPlaying = false;
    // Bumped by every Play/Pause press; a step of an older serial is stale.
    std::int64_t transportCommandSerial = 0;
    std::chrono::microseconds lastFxUiPlaybackRefresh { 0 };
    // Stopwatch readings: no poll overwrites the clock before the first, no
    // end-of-timeline auto-stop happens before the second.
    std::chrono::microseconds transportPollApplyNotBefore { 0 };
    std::chrono::microseconds transportAutoStopNotBefore { 0 };
    std::chrono::microseconds playbackStartPosition { 0 };
    std::chrono::microseconds clipLoopPreviewReturnPosition { 0 };
    bool resumeDeferredPlaybackInFlight = false;
    // Wall clock, microseconds since the epoch.
    std::optional<std::int64_t> deferredPlaybackRetryAt;
};

// Undo, persistence and services.
struct EditorServiceFields
{
    std::string oneButtonMixProfileId = "tramelo_producer";
};

// Producer capture.
struct EditorProducerCaptureFields
{
    bool producerCaptureEnabled = false;
    bool canShowProducerCaptureUiSetting = false;
};

// Audio devices and engine settings.
struct EditorAudioDeviceFields
{
    std::optional<std::string> selectedInputDeviceName;
    std::int64_t inputDeviceChannelCount = 0;
    std::int64_t inputChannelStart = 0;
    std::int64_t inputChannelCount = 1;
};

// Microphone and Bluetooth.
struct EditorMicrophoneFields
{
    MicrophonePermission microphonePermission = MicrophonePermission::denied;
};

// Audio recording.
struct EditorAudioRecordingFields
{
    bool isRecordingAudio = false;
    bool recordingTransitionInFlight = false;
    bool recordingStartPending = false;
    // The row id the user selected while an audio take runs.
    std::optional<std::int64_t> audioTakeSelectedRowId;
};

// Recording readiness.
struct EditorRecordingReadinessFields
{
    // The engine session the editor prepared; a take keeps it while it
    // records, after the readiness controller has let go of it.
    std::optional<PreparedRecordingSession> preparedRecordingSession;
    std::optional<std::string> recordingReadyContextKey;
    std::optional<std::int64_t> preparedInputChannelStart;
    std::optional<std::int64_t> preparedInputChannelCount;
    bool recordingReadinessStale = false;
};

// Live monitoring and the audio route session.
struct EditorAudioRouteFields
{
    std::string editorInstanceId;   // a fresh UUID v4 per editor
};

// MIDI recording.
struct EditorMidiRecordingFields
{
    bool isRecordingMidi = false;
    std::chrono::microseconds lastMidiRecordVisualRefresh { 0 };
};

// Live MIDI input and instruments.
struct EditorLiveMidiFields
{
    bool supportsLiveMidiClipPlayback = false;
    std::int64_t liveMidiTargetClipIndex = -2;
    std::int64_t liveMidiArmEpoch = 0;
    std::map<std::int64_t, std::int64_t> midiClipEngineRefreshGeneration;
};

// Top popups, panels and windows.
struct EditorPopupFields
{
    TopPopupType activeTopPopup = TopPopupType::none;
    bool captureDeckOpen = false;
    bool midiClipEditorOpen = false;
    std::optional<std::int64_t> midiClipEditorClipId;
    std::optional<std::int64_t> midiClipEditorClipIndex;
    bool pitchLabEditorOpen = false;
    std::optional<std::string> pitchLabClipId;
    std::optional<std::string> pitchLabAudioSourceClipId;
    // The grid of the floating editor windows, as the timeline last reported it.
    bool timelineSnapEnabled = true;
    TimelineGridMode timelineGridMode = TimelineGridMode::adaptive;
    std::int64_t timelineGridDivisions = 4;
};

struct EditorPointerPosition
{
    double x = 0.0, y = 0.0;
    bool operator==(const EditorPointerPosition&) const = default;
};

// Right DAW panel and clip inspector.
struct EditorRightPanelFields
{
    bool tabletRightPanelCollapsed = true;
    bool tabletRightPanelHandleDragging = false;
    std::string tabletRightPanelTab = "fx";
    std::int64_t tabletRowPanelTab = 1;
    std::string tabletAudioClipNameDraft;
    // The effect focused in the panel's "FX" tab: its row's id (so it stays
    // with its row when rows move) and its live index in that row's chain.
    std::optional<std::int64_t> tabletSelectedRowFxRowId;
    std::optional<std::int64_t> tabletSelectedRowFxIndex;
    // The engine's instance of that effect, once read: the index follows it
    // when the chain changes around it (an undo, a reorder).
    std::optional<std::string> tabletSelectedRowFxInstanceId;
    // The edge handle's gesture, in global positions.
    std::optional<EditorPointerPosition> rightPanelHandlePointerDown;
    std::optional<EditorPointerPosition> rightPanelHandlePointerLast;
    bool rightPanelHandleMoved = false;
    bool rightPanelHandleResizing = false;
    // Row indexes whose mixer card shows its sliders, and the values each
    // gesture started from.
    std::set<std::int64_t> tabletExpandedRowPanels;
    std::map<std::int64_t, double> tabletRowGainDragStart;
    std::map<std::int64_t, double> tabletRowPanDragStart;
    // What each of those gestures began on, by (index, pan): the row's id,
    // as rows that come or go under a held fader move it to another index,
    // and the group whose bus a lead row's fader plays (empty: the row's own).
    struct RowMixDragTarget
    {
        std::int64_t rowId = 0;
        std::string groupId;
    };
    std::map<std::pair<std::int64_t, bool>, RowMixDragTarget> tabletRowMixDragTargets;
    std::optional<double> masterGainDragStart;
    std::optional<double> masterPanDragStart;
    // (row index, or -1 for the master; pan) of the faders whose press an
    // exit ended while the pointer stayed down.
    EndedFaderPresses<std::pair<std::int64_t, bool>> mixPressesEndedEarly;
    // The clip inspector: the clip shown (none: closed), the missing-clip
    // resolution waiting for the next frame, the rename and the slider
    // gestures with the value each started from.
    std::optional<std::string> openClipInspectorClipId;
    std::optional<std::string> pendingMissingClipInspectorClipId;
    std::optional<std::string> pendingReplacementClipInspectorClipId;
    bool missingClipInspectorResolutionScheduled = false;
    bool tabletAudioClipRenaming = false;
    std::set<std::string> renamedClipIds;
    std::optional<double> tabletClipGainGestureStart;
    std::optional<std::string> tabletClipGainGestureClipId;
    std::optional<double> tabletClipPitchGestureStart;
    std::optional<std::string> tabletClipPitchGestureClipId;
    // (clip id, pitch) of the sliders whose press an exit ended while the
    // pointer stayed down.
    EndedFaderPresses<std::pair<std::string, bool>> clipPressesEndedEarly;
};

// Audio export panel. Its stage is the frame's (EditorChromeFields).
struct EditorExportFields
{
    // The settings of the last export: the panel shows them and its start uses them.
    AudioExportSettings audioExportSettings;
    // The normalised settings of the export that renders now.
    std::optional<AudioExportSettings> activeExportSettings;
    double containedExportProgress = 0.0;
    int containedExportEllipsisPhase = 0;
    // Every start raises it; a callback of an older run is dropped.
    std::int64_t containedExportRunToken = 0;
    bool containedExportCancelled = false;
    // The finished export: its rendered file, where the user saved it and the suggested name.
    std::optional<std::string> containedExportRenderedPath;
    std::optional<std::string> containedExportSavedPath;
    std::optional<std::string> containedExportFileName;
    bool exportSettingsSheetOpen = false;
    bool exportAdvancedOptionsOpen = false;
};

// Chat and AI assistant.
struct EditorChatFields
{
    std::string chatSessionId;      // a fresh UUID v4 per editor
    std::string aiBatchTitle = "Processing";
};

// Pointer and back-button gestures.
struct EditorGestureFields
{
    bool backExitSequenceRunning = false;
    // The press that may close the expanded rows on its release: which
    // pointer, where (window coordinates) and whether it landed outside the
    // open rows' own controls.
    std::optional<int> outsideRowPointerId;
    std::optional<std::pair<double, double>> outsideRowPointerDown;
    bool outsideRowPointerArmed = false;
};

// Desktop preferences.
struct EditorDesktopPreferenceFields
{
    DesktopSliderWheelSensitivity desktopSliderWheelSensitivity;
};

// Sample browser and desktop file drops.
struct EditorSampleBrowserFields
{
    SampleBrowserViewState sampleBrowserViewState;
    bool sampleBrowserVisible = false;
    bool sampleBrowserExpanded = false;
    bool sampleDragActive = false;
    std::optional<std::string> desktopFileDragDurationPath;
    // The file on the preview player for an audition; the audition is
    // starting or playing; raised by every start and stop, so that only the
    // newest start reports a failure.
    std::optional<std::string> auditionedSamplePath;
    bool sampleAuditionActive = false;
    std::int64_t sampleAuditionGeneration = 0;
};

// AI library snapshot.
struct EditorAiLibraryFields
{
    std::optional<std::string> aiLibrarySnapshotSignature;
    std::int64_t aiLibrarySnapshotGeneration = 0;
};

// Desktop plug-ins and instruments (plugins/editor_desktop_plugins.h).
struct EditorDesktopPluginFields
{
    // The catalogue, decorated and in catalogue order; entries are replaced, never edited.
    std::vector<Json> desktopPlugins;
    std::vector<Json> desktopHostedInstrumentCatalog;
    // A catalogue is known: a scan finished, or a cached one was loaded.
    bool desktopPluginsScanned = false;
    // Trimmed ids in the order they were marked (per user), and the extra search folders (per device).
    std::vector<std::string> favoriteDesktopPluginIds;
    std::vector<std::string> hiddenDesktopPluginIds;
    std::vector<std::string> desktopPluginSearchPaths;
    std::optional<std::int64_t> desktopPluginLastRescanAtMs;

    // The forced rescan and what its progress reported.
    bool desktopPluginRescanRunning = false;
    std::int64_t desktopPluginScanScannedCount = 0;
    std::int64_t desktopPluginScanFoundCount = 0;
    std::string desktopPluginScanCurrentName;
    std::string desktopPluginScanCurrentFormat;
    // The engine's validation failures after its last finished scan, those it
    // took over from its record of an earlier process's scan included.
    std::int64_t desktopPluginScanFailureCount = 0;
    // The running rescan is to be abandoned; set for good once the editor goes.
    bool desktopPluginScanCancelled = false;
    // Rescans started, and cancels that ended one at once: only the latest
    // finishes its work, and every scan (forced or not) writes the catalogue
    // only while no later one started.
    std::int64_t desktopPluginScanGeneration = 0;
};

// Every group, one copy each.
struct EditorStateFields
{
    EditorProvenanceFields provenance;
    EditorAccessFields access;
    EditorStartupFields startup;
    EditorAudioHoldFields audioHold;
    EditorCloudFields cloud;
    EditorClipFields clips;
    EditorWaveformFields waveforms;
    EditorSelectionFields selection;
    EditorTransportFields transport;
    EditorServiceFields serviceState;
    EditorProducerCaptureFields producerCapture;
    EditorAudioDeviceFields audioDevices;
    EditorMicrophoneFields microphone;
    EditorAudioRecordingFields recording;
    EditorRecordingReadinessFields recordingReadiness;
    EditorAudioRouteFields audioRoute;
    EditorMidiRecordingFields midiRecording;
    EditorLiveMidiFields liveMidi;
    EditorPopupFields popups;
    EditorRightPanelFields rightPanel;
    EditorExportFields exportPanel;
    EditorChatFields chat;
    EditorGestureFields gestures;
    EditorDesktopPreferenceFields desktopPreferences;
    EditorSampleBrowserFields sampleBrowser;
    EditorAiLibraryFields aiLibrary;
    EditorDesktopPluginFields desktopPlugins;

    // A take is being recorded, of audio or of MIDI.
    bool recordingRuns() const noexcept { return recording.isRecordingAudio || midiRecording.isRecordingMidi; }
};

} // namespace tramelo

#pragma once

#include "app/core/json_text.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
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
    otherApp,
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

// The timeline's top controls, as plain data until the timeline view exists.
struct TimelineTopControlsState
{
    bool snapEnabled = true;
    bool adaptiveGrid = true;
    std::int64_t gridDivisions = 4;
    std::string gridLabel = "1/4";
    std::string tool = "Select";
    bool horizontalScrollbarVisible = false;

    bool operator==(const TimelineTopControlsState&) const = default;
};

struct AudioExportSettings
{
    std::string format = "wav";
    std::int64_t sampleRate = 44100;
    std::int64_t bitDepth = 16;

    bool operator==(const AudioExportSettings&) const = default;
};

struct SampleBrowserViewState
{
    std::string filter = "all";
    std::set<std::string> expandedFolders;
    double scrollOffset = 0.0;

    bool operator==(const SampleBrowserViewState&) const = default;
};

// Wheel steps of sliders: plain, with Shift, with Alt, with Control or Meta.
struct DesktopSliderWheelSensitivity
{
    double normal = 1.0;
    double fine = 0.1;
    double mediumFine = 0.25;
    double coarse = 5.0;

    bool operator==(const DesktopSliderWheelSensitivity&) const = default;
};

// Project identity and provenance.
struct EditorProvenanceFields
{
    bool isBundledDemoProject = false;
    bool compatibilityAudioRequired = false;
    bool compatibilityAudioCurrent = false;
    Json frozenPluginNamesByRow = Json::object();
    bool sourceRequiresUnhostedPlugins = false;
    std::string commentMusicDigest;
    std::int64_t persistedClipIdCounter = 0;
};

// Access, account and listening.
struct EditorAccessFields
{
    std::optional<std::string> accessBlockedMessage;
    std::optional<std::int64_t> authSessionGeneration;
    std::optional<std::string> accountMismatchUserId;
    bool savingAccountCopy = false;
    std::int64_t listenOnlyBaselineUndoDepth = 0;
    bool listenOnlyInMemoryDirty = false;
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
    bool deferredPlaybackResumeInFlight = false;
    std::optional<EditorTimePoint> deferredPlaybackSince;
};

// Shared projects, cloud save and exit.
struct EditorCloudFields
{
    // The key of the viewer's edit-access request; a fresh UUID v4 per editor.
    std::string editRequestIdempotencyKey;
    std::optional<std::string> invalidatedCaptureReason;
    std::string sharedSaveStatusText;
    bool editorDeviceDraftDirty = false;
    bool editorCloudSaveInFlight = false;
    bool editorCloudSaveCommitted = false;
    bool editorCloudSaveAutomatic = false;
    // The running cloud save has prepared its upload; quiescing no longer cancels it.
    bool editorCloudSavePrepared = false;
    bool pendingCloudSaveIntent = false;
    bool sharedAccessReduced = false;
    std::int64_t sharedAccessReductionGeneration = 0;
    bool sharedAccessRefreshFailed = false;
    bool sharedAccessRefreshPendingAfterLoad = false;
    std::int64_t sharedAccessRefreshGeneration = 0;
    std::string sharedAccessStatusText;
    std::optional<std::int64_t> sharedAccessResponseStatus;
    std::optional<std::string> pendingSharedAccessRole;
    bool sharedGroupMissing = false;
    bool cloudAutoSyncRequested = false;
    bool cloudAutoSyncRunning = false;
    bool cloudAutoSyncBlockedByRevision = false;
    std::int64_t cloudAutoSyncFailureCount = 0;
    std::optional<EditorTimePoint> cloudAutoSyncRetryAt;
    bool cloudAutoSyncPaused = false;
    std::string cloudAutoSyncPausedEnvironment;
    std::int64_t projectChangeGeneration = 0;
    std::int64_t deviceDraftStatusGeneration = -1;
    bool compatibilityAudioPreparing = false;
    double compatibilityAudioProgress = 0.0;
    bool audioViewSwitchInFlight = false;
    bool compatibilityAudioNoticeShown = false;
    bool compatibilityForkInFlight = false;
    bool sharedFrozenMixBusy = false;
    std::string sharedFrozenMixStatusCode;
    std::optional<std::string> sharedFrozenRecoveryMessage;
    bool sharedFrozenRecoveryPending = false;
    bool sharedFrozenRecoveryChecking = false;
    std::optional<std::int64_t> sharedFrozenRecoveryStatus;
    std::optional<std::string> sharedFrozenRecoveryCode;
    bool ownerShareInFlight = false;
    bool editorExitInProgress = false;
    bool editorExitInFlight = false;
    bool audioShutdownDoneByExit = false;
    bool editorInBackground = false;
    bool editorEngineReleased = false;
    bool localVersionSnapshotRunning = false;
    // Set while the private draft of a shared copy could not be kept; it
    // blocks leaving and viewer copies until a retry succeeds.
    std::optional<std::string> draftRecoveryFailureMessage;
    bool publicationRecoveryPending = false;
    bool sharedAccessCheckRunning = false;
};

// Rows and per-row state.
struct EditorRowFields
{
    std::string lastNativeTrackGroupSignature;
};

// Automation.
struct EditorAutomationFields
{
    std::map<std::string, double> automationTargetBaselines;
    std::set<std::int64_t> automationRefreshRunningRows;
    std::set<std::int64_t> automationRefreshRerunRows;
    bool automationRefreshAllRunning = false;
    bool automationRefreshAllRerun = false;
};

// Effects.
struct EditorEffectsFields
{
    std::vector<bool> masterFxBypassBefore;
    bool globalFxBypass = false;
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
    std::chrono::microseconds copiedClipOffset { 0 };
    std::chrono::microseconds copiedClipLength { 0 };
};

// Waveforms and decoded audio.
struct EditorWaveformFields
{
    std::map<std::string, std::vector<double>> waveformCache;
    std::map<std::string, std::int64_t> waveformExtractionFailures;
    std::optional<std::map<std::string, std::chrono::microseconds>> sampleDurationCache;
    std::int64_t waveformDetailViewportGeneration = 0;
};

// Selection.
struct EditorSelectionFields
{
    std::int64_t selectedRowIndex = 0;
    std::vector<std::int64_t> selectedClipIndices;
    std::int64_t primarySelectedClipIndex = -1;
};

// Transport.
struct EditorTransportFields
{
    bool isPlaying = false;
    std::chrono::microseconds transportPosition { 0 };
    std::chrono::microseconds transportClockAnchorPosition { 0 };
    std::chrono::microseconds transportClockAnchorElapsed { 0 };
    double transportClockAnchorSeconds = 0.0;
    double transportClockRate = 0.0;
    bool transportPollInFlight = false;
    bool transportCommandInFlight = false;
    std::int64_t transportCommandGeneration = 0;
    bool wantedPlaying = false;
    std::chrono::microseconds lastGlobalClockNotify { 0 };
    std::chrono::microseconds lastFxUiPlaybackRefresh { 0 };
    std::chrono::microseconds transportPollHoldUntil { 0 };
    std::chrono::microseconds optimisticTransportUntil { 0 };
    std::chrono::microseconds playStartPosition { 0 };
    std::optional<std::int64_t> clipLoopPreviewClipIndex;
    std::optional<double> clipLoopPreviewStartSec;
    std::optional<double> clipLoopPreviewEndSec;
    bool clipLoopPreviewWasPlaying = false;
    std::chrono::microseconds clipLoopPreviewReturnPosition { 0 };
};

// Tempo, metre, key and metronome.
struct EditorTempoFields
{
    bool tempoDetectionRunning = false;
    bool tempoEngineSyncRunning = false;
    bool tempoEngineSyncQueued = false;
};

// Master.
struct EditorMasterFields
{
    std::optional<double> masterGainDragStart;
    std::optional<double> masterPanDragStart;
};

// Undo, persistence and services.
struct EditorServiceFields
{
    bool meterPollStopping = false;
    bool meterDecayActive = false;
    std::string oneButtonMixProfileId = "tramelo_producer";
    std::optional<std::string> auditionedSamplePath;
    bool pitchLabPreviewPlaying = false;
    std::int64_t sampleAuditionGeneration = 0;
    std::set<std::string> playableMidiPitchCache;
    bool bundledInstrumentCatalogLoaded = false;
};

// Producer capture.
struct EditorProducerCaptureFields
{
    bool producerCaptureEnabled = false;
    bool canShowProducerCaptureUiSetting = false;
    std::string producerCaptureAllowlistUsername;
    std::optional<std::string> producerUploadStage;
    bool producerModeChanging = false;
    std::vector<std::string> producerAllowlistCandidates;
    std::int64_t producerAllowlistAttempts = 0;
    bool producerAllowlistChecked = false;
    bool producerPromptCycleOpen = false;
};

// Audio devices and engine settings.
struct EditorAudioDeviceFields
{
    bool outputSampleRateKnown = false;
    bool engineSettingsApplying = false;
    std::optional<std::string> currentOutputRouteLabelCache;
    std::vector<std::string> outputDeviceNames;
    std::optional<std::string> selectedOutputDeviceName;
    std::vector<std::string> inputDeviceNames;
    std::optional<std::string> selectedInputDeviceName;
    std::int64_t inputDeviceListRevision = 0;
    std::int64_t inputDeviceChannelCount = 0;
    std::int64_t inputChannelStart = 0;
    std::int64_t inputChannelCount = 1;
    bool usesEngineInputDevices = false;
};

// Microphone and Bluetooth.
struct EditorMicrophoneFields
{
    MicrophonePermission microphonePermission = MicrophonePermission::denied;
    bool microphoneAccessRequested = false;
    bool microphonePromptShown = false;
    bool bluetoothMonitorOverride = false;
    std::set<std::string> bluetoothMicOptIns;
};

// Audio recording.
struct EditorAudioRecordingFields
{
    bool isRecordingAudio = false;
    bool recordingTransitionInFlight = false;
    bool recordingStartPending = false;
    double recordingStartMs = 0.0;
    std::optional<std::string> pendingUnpublishedRecordingPath;
    std::optional<std::string> claimedUnpublishedRecordingPath;
    std::optional<std::int64_t> recordingTargetRowId;
    std::optional<std::int64_t> audioTakeSelectedRowId;
    std::int64_t recordingPeakGeneration = 0;
    bool recordingPeakPollActive = false;
    std::vector<double> recordingPeaks;
    std::vector<double> recordingPeakTimesMs;
    std::optional<std::string> preparedRecordingInputName;
    std::optional<std::int64_t> preparedRecordingInputChannel;
    bool recordingInputPrewarmScheduled = false;
    std::optional<bool> routingSheetMonitoring;
    bool audioImportBusy = false;
};

// Recording readiness.
struct EditorRecordingReadinessFields
{
    std::optional<std::string> recordingReadyContextKey;
    std::optional<std::int64_t> preparedInputChannelStart;
    std::optional<std::int64_t> preparedInputChannelCount;
    bool recordingReadinessReconciling = false;
    bool recordingInputReleased = false;
    bool recordingReadyRequested = false;
    bool recordingReadinessStale = false;
};

// Live monitoring and the audio route session.
struct EditorAudioRouteFields
{
    std::string editorInstanceId;   // a fresh UUID v4 per editor
    bool v2LiveMonitoringOn = false;
    bool v2LiveMonitoringPending = false;
    std::optional<std::int64_t> v2MonitoringRowId;
    bool audioSessionInvalidated = false;
    bool audioRouteRecovering = false;
    std::optional<std::string> lastAudioRouteTransition;
    bool reconcileInterruptionPending = false;
    bool playbackRouteEverReady = false;
    bool appInForeground = true;
    std::int64_t appBackgroundGeneration = 0;
};

// MIDI recording.
struct EditorMidiRecordingFields
{
    bool isRecordingMidi = false;
    std::optional<std::string> midiRecordingClipId;
    std::optional<std::int64_t> midiRecordingClipIndex;
    bool midiRecordingEchoEnabled = false;
    bool midiInputDrainInFlight = false;
    std::int64_t midiRecordLoopWraps = 0;
    double midiRecordLastTransportSeconds = 0.0;
    std::chrono::microseconds lastMidiRecordVisualRefresh { 0 };
    bool midiRecordNotesChanged = false;
    std::map<std::string, std::chrono::microseconds> heldMidiRecordStart;
    std::map<std::string, std::int64_t> suppressedLiveMidiRecordEvents;
};

// Live MIDI input and instruments.
struct EditorLiveMidiFields
{
    bool supportsLiveMidiClipPlayback = false;
    std::int64_t liveMidiTargetClipIndex = -2;
    std::int64_t liveMidiArmEpoch = 0;
    std::optional<std::int64_t> liveMidiArmedRowId;
    bool midiClipEditorClosing = false;
    bool midiDevicePollInFlight = false;
    std::map<std::string, std::string> knownMidiDevices;
    std::map<std::int64_t, std::int64_t> midiClipEngineRefreshGeneration;
};

// Top popups, panels and windows.
struct EditorPopupFields
{
    TopPopupType activeTopPopup = TopPopupType::none;
    TimelineTopControlsState timelineTopControls;
    bool horizontalScrollbarDragging = false;
    bool addActionsPanelOpen = false;
    std::optional<std::string> activeAddActionId;
    bool rowGroupingSelectionActive = false;
    std::set<std::int64_t> rowGroupingSelection;
    bool captureDeckOpen = false;
    bool captureDeckWindowMaximized = false;
    bool captureDeckActionRunning = false;
    bool midiClipEditorOpen = false;
    std::int64_t midiClipEditorInitialTab = 0;
    std::int64_t midiClipEditorOpenRequest = 0;
    bool midiClipEditorWindowMaximized = false;
    std::optional<std::int64_t> midiClipEditorClipId;
    std::optional<std::int64_t> midiClipEditorClipIndex;
    bool pitchLabEditorOpen = false;
    bool pitchLabWindowMaximized = false;
    std::optional<std::string> pitchLabClipId;
    std::optional<std::int64_t> pitchLabClipIndex;
    bool pitchLabAudioMode = false;
    std::optional<std::string> pitchLabAudioSourceClipId;
    std::optional<std::int64_t> pitchLabAudioSourceIndex;
    bool pitchLabAudioAnalysing = false;
    bool pitchLabAudioRendering = false;
    bool pitchLabAudioPreviewing = false;
    bool timelineSnapEnabled = true;
    std::int64_t timelineGridDivisions = 4;
    std::string projectSettingsNameDraft;
};

// Right DAW panel and clip inspector.
struct EditorRightPanelFields
{
    bool tabletRightPanelCollapsed = true;
    bool tabletRightPanelHandleDragging = false;
    std::string tabletRightPanelTab = "fx";
    std::int64_t tabletRowPanelTab = 1;
    std::optional<EditorPoint> rightPanelHandlePointerDown;
    std::optional<EditorPoint> rightPanelHandlePointerLast;
    bool rightPanelHandleMoved = false;
    bool rightPanelHandleResizing = false;
    std::optional<double> tabletRightPanelWidth;
    bool masterShownInRightPanel = false;
    std::optional<std::int64_t> tabletSelectedRowFxRowId;
    std::optional<std::int64_t> tabletSelectedRowFxIndex;
    std::optional<std::string> openClipInspectorClipId;
    std::optional<std::string> pendingMissingInspectorClipId;
    std::optional<std::string> pendingInspectorReplacementClipId;
    bool missingInspectorResolutionScheduled = false;
    std::string tabletAudioClipNameDraft;
    bool tabletAudioClipRenaming = false;
    std::set<std::string> renamedClipIds;
    std::optional<std::string> tabletClipGainClipId;
    std::optional<double> tabletClipPitchBefore;
    std::optional<std::string> tabletClipPitchClipId;
    std::set<std::int64_t> tabletExpandedRowPanels;
    std::map<std::int64_t, double> tabletRowGainDragStart;
    std::map<std::int64_t, double> tabletRowPanDragStart;
};

// Audio export panel.
struct EditorExportFields
{
    AudioExportSettings audioExportSettings;
    std::optional<AudioExportSettings> pendingExportSettings;
    double containedExportProgress = 0.0;
    std::int64_t containedExportEllipsisPhase = 0;
    std::int64_t containedExportGeneration = 0;
    bool containedExportCancelled = false;
    std::optional<std::string> containedExportFilePath;
    std::optional<std::string> containedExportFileName;
    std::optional<std::string> containedExportFormatLabel;
    bool exportAdvancedOptionsOpen = false;
    bool exportSettingsSheetOpen = false;
};

// Chat and AI assistant.
struct EditorChatFields
{
    std::string chatSessionId;      // a fresh UUID v4 per editor
    bool chatExpanded = false;
    bool chatHistoryOpen = false;
    bool chatClarificationFocused = false;
    double chatBarBaseHeight = 0.0;
    bool chatHasText = false;
    bool chatWarm = false;
    std::optional<double> chatHistoryDragOffset;
    bool chatInsertionFlushScheduled = false;
    bool chatMutationDisposed = false;
    bool chatAutoScrollPending = false;
    std::int64_t chatScrollGeneration = 0;
    bool chatPruneScheduled = false;
    bool chatPruneRunning = false;
    bool promptRateLimitLoading = false;
    bool chatFlowActive = false;
    bool chatThinkingShown = false;
    bool chatThinkingDelayed = false;
    bool chatFlowStarting = false;
    std::optional<std::string> chatFlowStatusText;
    std::optional<std::string> chatRetryDisplayText;
    std::optional<std::string> chatRetryContext;
    bool isThinking = false;
    std::int64_t chatRetryFlow = 0;
    std::optional<std::int64_t> chatFlowId;
    std::string assistantConversationSessionId;
    std::int64_t assistantActionNoticeCaptureDepth = 0;
    std::int64_t assistantActionExecutionCount = 0;
    std::int64_t assistantActionExecutionBatchDepth = 0;
    std::vector<std::string> assistantActionExecutionLines;
    std::optional<std::vector<std::string>> assistantActionNoticeLines;
    std::optional<std::vector<std::string>> assistantActionCapturedSystemTexts;
    std::set<std::string> expandedSystemMessageIds;
    bool chatScrollHintEnabled = false;
    bool aiV3ExecutionInProgress = false;
    bool aiBatchOverlayVisible = false;
    bool aiBatchCancelRequested = false;
    std::int64_t aiBatchCompletedUnits = 0;
    std::int64_t aiBatchTotalUnits = 0;
    std::string aiBatchTitle = "Processing";
    std::string aiBatchDetail;
    bool feedbackComposerOpen = false;
};

// Comments.
struct EditorCommentFields
{
    std::int64_t commentsOpenGeneration = 0;
    bool keyboardWasVisible = false;
    std::int64_t commentAssistanceGeneration = 0;
    std::optional<std::string> panelTabBeforeComments;
    bool panelCollapsedBeforeComments = false;
    bool commentToolActive = false;
};

// Onboarding tour and AI UI guide.
struct EditorOnboardingFields
{
    bool dawOnboardingActive = false;
    std::int64_t dawOnboardingStepIndex = 0;
    bool dawOnboardingStepCompleted = false;
    std::optional<std::int64_t> dawTutorialRowId;
    std::optional<std::int64_t> dawTutorialEffectIndex;
    bool tutorialChatWindowOpen = false;
    bool dawOnboardingPromptSubmitted = false;
    bool dawOnboardingReplySeen = false;
    Json aiUiGuideSteps = Json::object();
    std::int64_t aiUiGuideStepIndex = 0;
    std::int64_t aiUiGuideGeneration = 0;
    bool aiUiGuideStepDone = false;
};

// Pointer and back-button gestures.
struct EditorGestureFields
{
    std::optional<std::int64_t> outsideRowPointerId;
    std::optional<EditorPoint> outsideRowPointerDown;
    bool outsideRowPointerArmed = false;
    std::optional<std::int64_t> topPopupTapAwayPointerId;
    std::optional<EditorPoint> topPopupTapAwayPointerDown;
    bool topPopupTapAwayMoved = false;
    bool backExitSequenceRunning = false;
    bool backExitFadeActive = false;
    bool bottomChatBarTappedOnce = false;
    std::map<std::string, EditorTimePoint> dawPanelOpenedAt;
};

// Desktop preferences.
struct EditorDesktopPreferenceFields
{
    DesktopSliderWheelSensitivity desktopSliderWheelSensitivity;
    bool desktopShortcutSettingsOpen = false;
};

// Sample browser and desktop file drops.
struct EditorSampleBrowserFields
{
    SampleBrowserViewState sampleBrowserViewState;
    bool sampleBrowserVisible = false;
    bool sampleBrowserExpanded = false;
    bool sampleDragActive = false;
    std::vector<std::string> sampleBrowserUserRoots;
    std::map<std::string, std::string> sampleBrowserAccessTokens;
    std::optional<std::string> fixedSampleRootA;
    std::optional<std::string> fixedSampleRootB;
    std::set<std::string> defaultSampleRoots;
    std::optional<std::string> desktopFileDragDurationPath;
};

// AI library snapshot.
struct EditorAiLibraryFields
{
    std::string aiLibrarySnapshotText;
    std::optional<std::string> aiLibrarySnapshotSignature;
    std::int64_t aiLibrarySnapshotGeneration = 0;
    Json aiLibrarySnapshot = Json::object();
    bool aiLibrarySnapshotCacheHit = false;
    std::map<std::string, std::string> aiLibrarySamplePaths;
    std::map<std::string, std::vector<std::string>> aiLibraryPathsByRole;
    std::map<std::string, std::vector<std::map<std::string, std::int64_t>>> aiLibraryRoleStats;
    std::map<std::string, std::map<std::string, std::string>> aiLibraryFolderExamples;
};

// Desktop plug-ins and instruments.
struct EditorDesktopPluginFields
{
    bool instrumentPickerOpen = false;
    std::vector<Json> desktopPlugins;
    std::vector<Json> desktopHostedInstrumentCatalog;
    bool desktopHostedInstrumentCatalogLoaded = false;
    bool desktopPluginsScanned = false;
    std::set<std::string> favoriteDesktopPlugins;
    std::set<std::string> hiddenDesktopPlugins;
    std::vector<std::string> desktopPluginSearchPaths;
    std::optional<std::int64_t> desktopPluginLastScanMs;
    bool desktopPluginRescanRunning = false;
    std::int64_t desktopPluginScanScannedCount = 0;
    std::int64_t desktopPluginScanProgressEvents = 0;
    std::string desktopPluginScanCurrentName;
    std::string desktopPluginScanFormat;
    std::int64_t desktopPluginScanFailureCount = 0;
    bool desktopPluginScanCancelled = false;
    std::int64_t desktopPluginRescanGeneration = 0;
};


// Every group, one copy each.
struct EditorStateFields
{
    EditorProvenanceFields provenance;
    EditorAccessFields access;
    EditorStartupFields startup;
    EditorAudioHoldFields audioHold;
    EditorCloudFields cloud;
    EditorRowFields rowExtras;
    EditorAutomationFields automation;
    EditorEffectsFields effects;
    EditorClipFields clips;
    EditorWaveformFields waveforms;
    EditorSelectionFields selection;
    EditorTransportFields transport;
    EditorTempoFields tempo;
    EditorMasterFields master;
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
    EditorCommentFields comments;
    EditorOnboardingFields onboarding;
    EditorGestureFields gestures;
    EditorDesktopPreferenceFields desktopPreferences;
    EditorSampleBrowserFields sampleBrowser;
    EditorAiLibraryFields aiLibrary;
    EditorDesktopPluginFields desktopPlugins;
};

} // namespace tramelo

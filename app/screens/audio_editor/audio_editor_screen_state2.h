#pragma once

#include "app/screens/audio_editor/access/editor_access.h"
#include "app/screens/audio_editor/access/editor_access_loss.h"
#include "app/screens/audio_editor/access/editor_listen_only.h"
#include "app/screens/audio_editor/access/editor_viewer_copy.h"
#include "app/screens/audio_editor/audio_editor_screen_services.h"
#include "app/screens/audio_editor/audio_import/editor_desktop_drops.h"
#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/clip_waveform_extractor.h"
#include "app/screens/audio_editor/session/editor_app_lifecycle_observer.h"
#include "app/screens/audio_editor/session/editor_process_wide.h"
#include "app/screens/audio_editor/session/editor_startup.h"
#include "app/screens/audio_editor/editor_write_gate.h"
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/screens/audio_editor/save/editor_cloud_auto_save.h"
#include "app/screens/audio_editor/save/editor_save.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/rows/editor_row_commands.h"
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/screens/audio_editor/load/editor_load.h"
#include "app/screens/audio_editor/meters/editor_meters.h"
#include "app/screens/audio_editor/recording/editor_capture_quiescence.h"
#include "app/screens/audio_editor/tempo/editor_tempo.h"
#include "app/screens/audio_editor/tempo_detection/editor_tempo_detection.h"
#include "app/screens/audio_editor/transport/editor_transport.h"

#include <atomic>

namespace tramelo
{
class MixChangeHighlighter;

namespace widgets
{
class TrameloDropdownFieldView;
template <typename T>
struct TrameloDropdownFieldSetup;
} // namespace widgets

// The editor's state object and the façade the screen talks to: owns the
// open project and the editor's services; a plain class, so building, saving
// and loading run without a window. Each area (notices, undo, save, session,
// exit, access, rows, clips, load, frame, transport, ...) is an object in its
// own folder, given only the session it reads and the services it calls.
// Message thread only.
class AudioEditorScreenState2
{
public:
    using Services = AudioEditorScreenServices; // audio_editor_screen_services.h

    // A required service or dialog service that is missing throws std::invalid_argument.
    AudioEditorScreenState2(Services services, EditorDialogServices dialogs);
    ~AudioEditorScreenState2();

    AudioEditorScreenState2(const AudioEditorScreenState2&) = delete;
    AudioEditorScreenState2& operator=(const AudioEditorScreenState2&) = delete;

    // State shared by every editor of the process.
    using ProcessWide = EditorProcessWide;
    static ProcessWide& processWide();

    // The open project: the one copy the document builder and reader use.
    ProjectModel& project() noexcept;
    const ProjectModel& project() const noexcept;

    EditorStateFields& fields() noexcept;
    const EditorStateFields& fields() const noexcept;

    // Rows change through this, so their per-row state moves with them.
    EditorRowTable& rows() noexcept;
    const EditorRowTable& rows() const noexcept;

    // Time since the editor was made, on the scheduler's clock (the transport clock's base).
    std::chrono::milliseconds transportStopwatchElapsed() const;
    // The project's access: its policy (set once at initialisation; reading earlier throws) and the mutation gate.
    EditorAccess& access() noexcept;
    void bindAccessPolicy(std::unique_ptr<DawProjectAccessPolicy> policy);
    DawProjectAccessPolicy& accessPolicy();
    void bindProjectPersistence(std::shared_ptr<AudioProjectPersistence> persistence);
    AudioProjectPersistence& persistence();

    bool canMutateProject() const;
    void setCanMutateProject(bool canMutate) noexcept;
    // Whether an edit may begin now: the project's access, and no exit
    // writing the project.
    bool allowProjectMutation() const;

    // Saving context that comes from the load and the plug-in catalogue.
    ProjectDocumentBuildContext& saveContext() noexcept;

    // What the version 6 document (without "undoHistory") is built from, in one step;
    // automation clips fold into lane points first when the project can be changed.
    ProjectDocumentSnapshot snapshotProjectDocument();

    // The editor's undo: its steps, the persisted command kinds and the history that travels with the project.
    EditorUndoHistory& undo() noexcept;
    EditorUndoManager& undoManager() noexcept;
    const EditorUndoManager& undoManager() const noexcept;

    // Keeps a clip entry the load could not admit, to be written back at its place.
    void preserveRejectedProjectTrack(const Json& entry, std::int64_t position, JuceMutationResult reason);

    // The editor's short notices and their capture while assistant actions run.
    EditorNotices& notices() noexcept;

    // The project load; its entry and its notices are the editor's too.
    EditorLoad& projectLoad() noexcept;
    async::Task<bool> loadProjectIfAny();
    const std::vector<ProjectLoadIssue>& projectLoadIssues() const noexcept;

    // The top bar's back button; ignored while an exit sequence runs.
    void handleBackButtonTap();
    // One "ui_click" event with the project id attached.
    void trackUiClick(const std::string& controlId, const std::string& surface, const std::string& controlType = "button",
                      const Json& extra = Json::object(), const Json& value = Json()) const;

    // The frame's own state and its small operations (frame/).
    EditorChrome& chrome() noexcept { return editorChrome; }
    const EditorChrome& chrome() const noexcept { return editorChrome; }
    EditorTransport& transport() noexcept { return editorTransport; }
    EditorTempo& tempo() noexcept { return editorTempo; }
    EditorMeters& meters() noexcept { return editorMeters; }
    EditorClips& clips() noexcept { return editorClips; }
    EditorTempoDetection& tempoDetection() noexcept { return editorTempoDetection; }
    EditorRowCommands& rowCommands() noexcept { return editorRowCommands; }
    EditorRightPanel& rightPanel(); // the right DAW panel (panel/), made on first use
    // The view refresh: the update, then the rebuild; neither once the editor is not shown.
    void refreshAudioEditorView(const std::function<void()>& update = {});
    TimelineCallbacks timelineCallbacks(); // what the timeline calls back with, made at every build

    // What the timeline's description reads beyond the project and the fields.
    const EditorRows& rowsArea() const noexcept { return editorRows; }
    EditorRows& rowsArea() noexcept { return editorRows; }
    const ClipOperationIndex& clipOperations() const noexcept { return clipIndex; }
    WaveformDetailProvider& detailTiles() noexcept { return waveformDetailProvider; }
    const ClipWaveformExtractor& clipWaveforms() const noexcept { return waveforms; }

    // Fields of the application's own types (clipboard, records, services).
    EditorStateObjects& objects() noexcept;
    const EditorStateObjects& objects() const noexcept;

    // The one registry of highlighted controls every halo view is handed; made on first use.
    MixChangeHighlighter& mixHighlighter();

    // The editor's glass dropdown field (defined in editor_dropdown_field.h, which its users include).
    template <typename T>
    std::unique_ptr<widgets::TrameloDropdownFieldView> buildTrameloDropdownField(
        widgets::TrameloDropdownFieldSetup<T> field) const;

private:
    friend struct AudioEditorScreenState2TestAccess;

    std::unique_ptr<MixChangeHighlighter> _mixHighlighter;

    // The open project's folder; set by the load (throws before).
    const std::filesystem::path& projectDir() const;

    // A light tap, the end of the frame and 48 ms, then the exit itself.
    async::Task<> runBackButtonExitSequence();
    async::Task<> backExitSequence(async::CancellationToken alive);

    // A listening session's folder of instrument renders: made on first use on a worker, removed when the editor goes.
    async::Task<std::filesystem::path> viewerRenderFolder();

    // The row's saved lanes other than volume, as copied with its effects.
    std::vector<AutomationLaneSnapshot> pluginAutomationLanesForRowSave(std::size_t rowIndex) const;

    // The editor is on screen and not disposed.
    bool isShown() const;

    // Bodies take the lifetime token: one left waiting on the engine ends Cancelled, not resuming into a destroyed state.
    using Alive = async::CancellationToken;

    Services services;
    EditorDialogServices dialogServices;
    EditorNotices editorNotices;
    ProjectModel openProject;
    EditorStateFields stateFields;
    EditorStateObjects stateObjects;
    EditorRowTable rowTable;
    EditorMeters editorMeters;
    std::chrono::milliseconds transportStopwatchStart { 0 };
    async::CancellationSource lifetime;
    EditorSessionHooks sessionHookSet;
    EditorAccess editorAccess;
    LateBound<std::shared_ptr<AudioProjectPersistence>> projectPersistence;
    std::optional<async::Task<std::filesystem::path>> viewerRenderDirFuture;   // of the enclosing captures
    ProjectDocumentBuildContext buildContext;
    EditorUndoHistory undoHistory;
    ClipOperationIndex clipIndex;
    ClipWaveformExtractor waveforms;
    WaveformDetailProvider waveformDetailProvider;
    EditorRows editorRows;
    EditorClips editorClips;
    EditorTempoDetection editorTempoDetection;
    EditorLoad editorLoad;
    EditorChrome editorChrome;
    EditorTransport editorTransport;
    EditorRowCommands editorRowCommands;
    EditorTempo editorTempo;

    // ---- Saving (autosave, explicit save, the audio folder), access and engine events ----
public:
    using SaveOptions = EditorSaveOptions;
    EditorSave& save() noexcept;
    EditorSaveHooks& saveHooks() noexcept;
    AutosaveCoordinator& projectAutosaveCoordinator() noexcept;
    // The session plays the project's rendered compatibility audio
    // (listen-only). Atomic: the write check of a save's worker reads it.
    std::atomic<bool> usingCompatibilityAudio { false };

private:
    friend struct EditorSaveTestAccess;
    void requireProjectSourceWrite();
    bool isSharedEditorSession() const;
    EditorSave editorSave;
    // Every recorded edit, undo and redo changes the project: each one schedules an autosave.
    ui::ChangeNotifier::Subscription editAutosaveSubscription;
    // A header wheel burst records its step only once the wheel rests: held
    // with the undo manager, it is recorded before any other step and before
    // an undo, a redo or a history jump.
    ui::ChangeNotifier::Subscription headerGainBurstHold;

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

    // ---- Lost access, private recovery, viewer copies and listen-only discards (access/) ----
public:
    EditorAccessHooks& accessHooks() noexcept;
    EditorAccessLoss& accessLoss() noexcept;
    EditorViewerCopy& viewerCopy() noexcept;
    EditorListenOnly& listenOnly() noexcept;
    // Saves the project as the user's own and continues in it; any failure is a notice.
    async::Task<> saveViewerCopy(bool ownerConflict = false);

private:
    AuthService* signInService() const noexcept;
    EditorAccessLoss editorAccessLoss;
    EditorViewerCopy editorViewerCopy;
    EditorListenOnly editorListenOnly;
    EditorCaptureQuiescence editorCaptureQuiescence;
    // Closes the plug-ins' own windows, where this engine shows any.
    async::Task<> closePluginWindows();
    // Ends the gestures whose pointer is still down (the timeline's, the
    // faders', the clip inspector's and the effect pages' sliders') as their
    // release would.
    void endLiveGestures();

    // ---- Lifecycle (audio_editor_screen_state2_session.cpp); the start-up is session/'s ----
public:
    EditorLifecycleHooks& lifecycleHooks() noexcept;
    // The application's lifecycle as the editor observes it from initState on.
    EditorAppLifecycleObserver& appLifecycle() noexcept;
    EditorAppLifecycleHooks& appLifecycleHooks() noexcept;
    // Builds the session's services and schedules the start-up for after the first frame.
    void initState(EditorOpening opening);
    // Releases everything without waiting; shuts the engine down unless an exit did.
    void dispose();
    // The start-up's entries the screen and its tests call.
    bool rejectTransportStartWhileProjectLoading();
    bool rejectTransportStartWhileRendering();
    void trackSuccessfulProjectOpen();
    void retryAudioEditorStartup();
    async::Task<> editorSessionCompletion() const;
    // Starts the engine shutdown and registers it as the process's pending one.
    static async::Task<> shutdownEngineForEditor();

private:
    void accountSessionChanged();
    // Captured sessions go out only while the user has producer capture on.
    void drainProducerUploadsIfCapturing(bool insideSharedCache);
    // Producer capture's report of a manual edit; areas take it as their RecordProducerManualEdit service.
    void recordProducerManualEdit(std::string kind, Json details);
    EditorLifecycleHooks lifecycleHookSet;
    EditorAppLifecycleObserver appLifecycleObserver;
    EditorOpening opening;
    AuthService* authService = nullptr;
    int authListenerId = 0;
    // Idempotent: dispose and the destructor both call it.
    void stopListeningToSignIn();
    bool disposed = false;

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
    void projectFolderRenamed(const std::filesystem::path& renamed, const std::filesystem::path& old);
    std::shared_ptr<EditorWriteGate> writeGate;
    EditorExit editorExit;
    EditorDesktopDrops editorDesktopDrops;
    // Made last: it reaches every other area.
    EditorStartup editorStartup;

public:
    // Files dragged in from the desktop.
    EditorDesktopDrops& desktopDrops() noexcept { return editorDesktopDrops; }
};

} // namespace tramelo

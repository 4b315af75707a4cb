#pragma once

#include "app/helpers/audio_project_persistence.h"
#include "app/helpers/daw_project_access.h"
#include "app/l10n/l10n_context.h"
#include "app/screens/audio_editor/access/editor_access.h"
#include "app/screens/audio_editor/access/editor_access_loss.h"
#include "app/screens/audio_editor/access/editor_listen_only.h"
#include "app/screens/audio_editor/access/editor_viewer_copy.h"
#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/clip_waveform_extractor.h"
#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "app/screens/audio_editor/session/editor_app_lifecycle_observer.h"
#include "app/screens/audio_editor/session/editor_process_wide.h"
#include "app/screens/audio_editor/session/editor_startup.h"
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
#include "app/screens/audio_editor/late_bound.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_document_builder.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/screens/audio_editor/load/editor_load.h"
#include "app/ui/app_lifecycle.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/task.h"
#include "tramelo_engine/audio_route_transition_result_v2.h"
#include "tramelo_engine/engine_event.h"
#include "tramelo_engine/juce_mutation_result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

namespace widgets
{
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
// undo/ (EditorUndoHistory), save/ (EditorSave, EditorCloudAutoSave),
// session/ (EditorStartup, EditorAppLifecycleObserver, EditorProcessWide),
// exit/ (EditorExit), access/ (EditorAccess: the policy and the mutation
// gate; EditorAccessLoss, EditorViewerCopy, EditorListenOnly), rows/
// (EditorRows: rows, track groups and row automation), clips/ (EditorClips)
// and load/ (EditorLoad). Message thread only.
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
        // Crash reporting of a failure the user does not see.
        std::function<void(std::exception_ptr error)> captureException;

        // ---- Optional, each with the answer it gives when unset.
        std::function<std::int64_t()> nowMicros;            // wall clock, microseconds since the epoch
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
        // The piano roll, the pitch editor, live MIDI and comment anchoring as
        // clip edits reach them (the clips' own hooks from then on).
        ClipEditorHooks clipEditors {};
    };

    // A required service or dialog service that is missing throws std::invalid_argument.
    AudioEditorScreenState2(Services services, EditorDialogServices dialogs);
    ~AudioEditorScreenState2();

    AudioEditorScreenState2(const AudioEditorScreenState2&) = delete;
    AudioEditorScreenState2& operator=(const AudioEditorScreenState2&) = delete;

    // State shared by every editor of the process.
    using ProcessWide = EditorProcessWide;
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

    // What the version 6 document of the open project (without
    // "undoHistory") is built from, taken in one step. Folds automation clips
    // into lane points first when the project can be changed.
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

    // The project load; its entry and its notices are the editor's too.
    EditorLoad& projectLoad() noexcept;
    async::Task<bool> loadProjectIfAny();
    const std::vector<ProjectLoadIssue>& projectLoadIssues() const noexcept;

    // The top bar's back button; ignored while an exit sequence runs.
    void handleBackButtonTap();

    // ---- Fields of the application's own types (clipboard, records, services)
    EditorStateObjects& objects() noexcept;
    const EditorStateObjects& objects() const noexcept;

    // ---- Views the state builds for its panels and dialogs
    // The editor's glass dropdown field over the caller's option values
    // (defined in editor_dropdown_field.h, which its users include).
    template <typename T>
    std::unique_ptr<widgets::TrameloDropdownFieldView> buildTrameloDropdownField(
        widgets::TrameloDropdownFieldSetup<T> field) const;

private:
    friend struct AudioEditorScreenState2TestAccess;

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

    void refreshAudioEditorView();
    // The editor is on screen and not disposed.
    bool isShown() const;

    // The bodies take the editor's lifetime token, so that one left waiting
    // on the engine ends (Cancelled) instead of resuming into a destroyed state.
    using Alive = async::CancellationToken;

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
    ClipOperationIndex clipIndex;
    ClipWaveformExtractor waveforms;
    WaveformDetailProvider waveformDetailProvider;
    EditorRows editorRows;
    EditorClips editorClips;
    EditorLoad editorLoad;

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
    // The start-up's entries the screen and the Parts name.
    bool rejectTransportStartWhileProjectLoading();
    void trackSuccessfulProjectOpen();
    void retryAudioEditorStartup();
    async::Task<> editorSessionCompletion() const;
    // Starts the engine shutdown and registers it as the process's pending one.
    static async::Task<> shutdownEngineForEditor();

private:
    void accountSessionChanged();
    // Captured sessions go out only while the user has producer capture on.
    void drainProducerUploadsIfCapturing(bool insideSharedCache);
    EditorLifecycleHooks lifecycleHookSet;
    EditorAppLifecycleObserver appLifecycleObserver;
    EditorOpening opening;
    AuthService* authService = nullptr;
    int authListenerId = 0;
    // Idempotent: dispose and the destructor both call it.
    void stopListeningToSignIn();
    bool disposed = false;
    // ---- end of lifecycle ----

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
    // Made last: it reaches every other area.
    EditorStartup editorStartup;

    // ---- end of leaving the editor ----
};

} // namespace tramelo

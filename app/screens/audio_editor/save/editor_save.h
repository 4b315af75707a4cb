#pragma once

// Saving the open project: the debounced autosave and its coordinator, the
// explicit save with the audio folder's clean-up, the local version
// snapshots, the listen-only gate on edits, and the quit's flush of what an
// autosave still holds back. Message thread only; file work runs on workers.

#include "app/core/json_text.h"
#include "app/core/quit_flush.h"
#include "app/helpers/audio_project_persistence.h"
#include "app/helpers/project_version_store.h"
#include "app/screens/audio_editor/editor_autosave_coordinator.h"
#include "app/screens/audio_editor/editor_undo_action.h"
#include "app/screens/audio_editor/project_document_builder.h"
#include "app/core/serial_task_queue.h"
#include "app/screens/audio_editor/save/editor_save_hooks.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

class AudioProjectPersistence;
class EditorUndoHistory;
struct EditorStateFields;
struct EditorStateObjects;
struct ProjectModel;

class EditorSave
{
public:
    // The open session the save reads and marks; owned by the editor.
    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
        EditorStateObjects& objects;
        EditorUndoHistory& undo;
        // The editor's lifetime: a save left waiting ends when the editor goes.
        async::CancellationToken alive;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        std::function<std::int64_t()> nowMicros;
        std::function<bool()> canMutateProject;
        // The editor is on screen and not disposed.
        std::function<bool()> isShown;
        std::function<bool()> isDisposed;
        // The session plays the project's rendered compatibility audio (listen-only).
        std::function<bool()> usingCompatibilityAudio;
        std::function<bool()> isSharedEditorSession;
        // The access policy lets this session read the version history.
        std::function<bool()> canReadHistory;
        std::function<std::filesystem::path()> projectDir;
        std::function<std::function<void()>()> workerWriteGate;
        // Throws when the project may not be written now.
        std::function<void()> requireProjectSourceWrite;
        std::function<AudioProjectPersistence&()> persistence;
        // What the document of the open project (without "undoHistory") is
        // built from, taken now; the build itself runs on a worker.
        std::function<ProjectDocumentSnapshot()> snapshotProjectDocument;
        // A shared editor session's draft status after a write.
        std::function<async::Task<>()> refreshEditorDeviceDraftStatus;
        // Crash reporting of a failure the user does not see.
        std::function<void(std::exception_ptr error)> captureException;
        // Ends the gestures still held as their release would and records the
        // steps held or under way (the exits' own step): the quit's write then
        // holds what the editor shows, with the steps that take it back.
        std::function<async::Task<>()> endHeldEdits;
        // Tells the user that a save did not finish and the edits are kept,
        // offering `retry`; false when there is nowhere to tell it.
        std::function<bool(std::function<void()> retry)> offerSaveRetry;
    };

    EditorSave(Session session, Services services);

    EditorSave(const EditorSave&) = delete;
    EditorSave& operator=(const EditorSave&) = delete;

    // The editor goes: no autosave runs and the quit no longer waits for this one.
    void dispose()
    {
        coordinator.dispose();
        quitFlushRegistration.reset();
    }

    EditorSaveHooks& hooks() noexcept { return saveHooks; }
    const EditorSaveHooks& hooks() const noexcept { return saveHooks; }
    AutosaveCoordinator& autosaveCoordinator() noexcept { return coordinator; }

    // The project is loaded, the session ready and no load runs.
    bool readyForProjectWrites() const noexcept;
    bool isAudioHeld() const noexcept;
    bool isRecordingActivity() const noexcept;
    // Whether the failed write left edits that exist nowhere on disk. Not
    // when only the recovery copy failed (the document landed whole) or
    // when nothing was left to write (a project on a read-only disk opened
    // and not changed): a retry would fail the same way and keep nothing.
    bool failedWriteLostEdits(const std::exception_ptr& failure) const;

    void markProjectDirty(bool immediate = false);
    void scheduleProjectAutosave(std::chrono::milliseconds debounce = std::chrono::seconds(1));
    async::Task<> performAutosaveWrite();
    async::Task<> saveProject(EditorSaveOptions options = {});
    // A listen-only session parks an edit and offers an editable copy instead.
    bool listenOnlyMutationGate(const EditorUndoActionPtr& action);
    void requestLocalVersionSnapshot(std::chrono::seconds minimumInterval, ProjectVersionReason reason);
    async::Task<std::optional<std::string>> ensureProjectAudioFolderPath();
    async::Task<std::optional<std::string>> ensureUserSampleDropFolderPath();

private:
    using Alive = async::CancellationToken;
    async::Task<> normalizeProjectAudioAssetsForCheckpoint();
    async::Task<> scheduleListenOnlyEditAutosave(std::chrono::milliseconds debounce);
    async::Task<> performAutosaveWriteImpl(Alive alive);
    // A capture (a multi-row deletion) is one change: the project is written
    // before or after it, never halfway, which a rollback would leave on disk
    // with nothing dirty to write again. Its own work is not held up.
    bool captureRunsElsewhere() const;
    async::Task<> afterRunningCapture(Alive alive);
    async::Task<> saveProjectImpl(EditorSaveOptions options, Alive alive);
    async::Task<> listenOnlyAutosaveImpl(std::chrono::milliseconds debounce, Alive alive);
    // Takes the document's snapshot now, then builds the document with its
    // undo history on a worker and stores it; answers the document written
    // when asked to keep it (else null).
    async::Task<std::shared_ptr<const Json>> writeProjectDocument(AudioProjectSaveMode mode, bool keepWritten, Alive alive);
    struct DocumentWrite;
    async::Task<std::shared_ptr<const Json>> storeProjectDocumentInFolderTurn(std::shared_ptr<DocumentWrite> write, Alive alive);
    async::Task<> storeProjectDocument(std::shared_ptr<DocumentWrite> write, Alive alive);
    async::Task<> localVersionSnapshot(std::chrono::seconds minimumInterval, ProjectVersionReason reason, Alive alive);
    async::Task<> createVersionSnapshot(std::shared_ptr<ProjectVersionStore> store, std::chrono::seconds minimumInterval,
                                        ProjectVersionReason reason);
    // Runs a write into the project folder when no rename moves it; the
    // write reads the folder when its turn has come, never before.
    async::Task<> duringFolderWrite(std::function<async::Task<>()> write);
    // The program's quit ends the gestures still held, then writes what the
    // debounce, a recording or an audio hold still holds back, before the
    // engine shuts down.
    async::Task<> flushPendingSaveForQuitImpl(Alive alive);
    async::Task<> writeHeldBackForQuit(Alive alive);
    // The quit's write left edits that exist nowhere on disk.
    bool quitWriteLostEdits() const;
    // The notice's Retry: writes again, and says so again when that fails.
    async::Task<> retryQuitWrite(Alive alive);
    bool offerQuitWriteRetry(Alive alive);
    static void reportAutosaveFailure(std::exception_ptr error);

    Session session;
    Services services;
    EditorSaveHooks saveHooks;
    std::shared_ptr<ProjectVersionStore> versionStore;
    // Document writes, in the order their snapshots were taken.
    SerialTaskQueue documentWrites;
    AutosaveCoordinator coordinator {
        [this] { return performAutosaveWrite(); },
        [this](std::exception_ptr error) {
            lastWriteFailure = error;
            reportAutosaveFailure(error);
        },
        [this] { return services.canMutateProject(); }
    };
    int quitWritesUnderWay = 0;
    // The user was told that a quit's write failed; cleared by any write of
    // the document that lands (an autosave's, a save's, a Retry's).
    bool quitFailureTold = false;
    // The failure of the coordinator's last failed write, cleared as the quit writes.
    std::exception_ptr lastWriteFailure;
    QuitFlush::Registration quitFlushRegistration = QuitFlush::shared().add([this] {
        return flushPendingSaveForQuitImpl(session.alive);
    });
};

} // namespace tramelo

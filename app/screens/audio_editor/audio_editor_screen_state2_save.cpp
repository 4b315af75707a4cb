/*
 * Decides when the open project is written to disk and carries out the writes. Edits come in
 * through markProjectDirty and scheduleProjectAutosave, which pass them to autosaveCoordinator, or
 * only remember them while audio is held. performAutosaveWrite does the light periodic write;
 * saveProject first flushes the coordinator and then writes a checkpoint with normalised audio
 * files. Both build the document in writeProjectDocument, then ask for a local version snapshot,
 * persist the undo history and refresh the draft status. While usingCompatibilityAudio is set,
 * edits need a confirmed copy before they can be saved.
 */
#include "app/screens/audio_editor/audio_editor_screen_state2.h"

#include "app/core/debug_log.h"
#include "app/core/file_system.h"
#include "app/core/platform_paths.h"
#include "app/helpers/daw_project_access.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/project_version_preferences.h"
#include "app/screens/audio_editor/checkpoint_audio_assets.h"
#include "app/screens/audio_editor/editor_cloud_autosave.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/run_on_worker.h"

#include <string>

namespace tramelo
{

namespace
{

// Attaches an empty completion handler, so a caller that is no coroutine can go on without
// awaiting. The outcome is dropped here, so a task passed in has to log its own errors.
template <typename T>
void runDetached(const async::Task<T>& task)
{
    // Failures are reported inside; a cancelled run only means the editor went.
    task.onComplete([](const async::Outcome<T>&) {});
}

const std::string renderedCopyRequired = "Save an independent rendered copy to edit this project.";

} // namespace

void AudioEditorScreenState2::reportAutosaveFailure(std::exception_ptr error)
{
    debugPrint("Project autosave failed: " + async::describeError(error));
}

// Reports a refusal by throwing, never by a return value. The checks add up: a shared session on
// compatibility audio is refused even when the policy and the service both allow the write.
void AudioEditorScreenState2::requireProjectSourceWrite()
{
    if (projectAccessPolicy.isAssigned())
        accessPolicy().requireSourceWrite();
    if (services.requireProjectSourceWrite)
        services.requireProjectSourceWrite();
    if (usingCompatibilityAudio && isSharedEditorSession())
        throw ProjectAccessDenied(renderedCopyRequired);
}

// All three flags are needed: a project that loaded once is still refused while another load runs,
// when the session may hold only part of a document.
bool AudioEditorScreenState2::readyForProjectWrites() const noexcept
{
    const auto& startup = stateFields.startup;
    return startup.loadedOnce && startup.editorSessionReady && ! startup.isProjectLoading;
}

// A pending start and a transition in flight count as recording too, so writes are already held
// back before the first audio arrives and until the recorder has settled.
bool AudioEditorScreenState2::isRecordingActivity() const noexcept
{
    const auto& recording = stateFields.recording;
    return recording.isRecordingAudio || recording.recordingTransitionInFlight || recording.recordingStartPending
        || stateFields.midiRecording.isRecordingMidi;
}

// Marks the project changed and either flushes at once or schedules a write one second later. In
// both cases the caller gets control back without waiting for the write.
void AudioEditorScreenState2::markProjectDirty(bool immediate)
{
    if (! allowProjectMutation())
        return;
    if (isAudioHeld())
    {
        // The hold is tested before readiness, so the change is remembered even then. The
        // coordinator is not marked here; flushPendingSaveForQuitImpl turns this flag into a dirty
        // mark.
        stateFields.audioHold.changedWhilePlaybackDeferred = true;
        return;
    }
    if (! readyForProjectWrites())
        return;
    autosaveCoordinator.markDirty();
    if (isSharedEditorSession())
    {
        stateFields.cloud.editorDeviceDraftDirty = true;
        ++stateFields.cloud.projectChangeGeneration;
    }
    if (immediate)
        runDetached(autosaveCoordinator.flush());
    else
        autosaveCoordinator.schedule(std::chrono::seconds(1));
}

// Like markProjectDirty with a debounce chosen by the caller, but with two detours: compatibility
// audio goes through the confirmation first, and a running recording only leaves a dirty mark, so
// the debounce is not used.
void AudioEditorScreenState2::scheduleProjectAutosave(std::chrono::milliseconds debounce)
{
    if (! allowProjectMutation())
        return;
    if (isAudioHeld())
    {
        stateFields.audioHold.changedWhilePlaybackDeferred = true;
        if (usingCompatibilityAudio)
            stateFields.access.listenOnlyInMemoryDirty = true;
        return;
    }
    if (! readyForProjectWrites())
        return;
    if (isSharedEditorSession())
        ++stateFields.cloud.projectChangeGeneration;
    if (usingCompatibilityAudio)
    {
        // Set before the confirmation is asked for: saveProjectImpl reads this flag to learn
        // whether a listen-only session has anything to save.
        stateFields.access.listenOnlyInMemoryDirty = true;
        runDetached(scheduleListenOnlyEditAutosave(debounce));
        return;
    }
    // Nothing is written while a recording runs; the first flush after it writes.
    if (isRecordingActivity())
        autosaveCoordinator.markDirty();
    else
        autosaveCoordinator.schedule(debounce);
}

// The lifetime token travels as a by-value parameter, so the coroutine frame keeps its own copy
// across suspensions.
async::Task<> AudioEditorScreenState2::performAutosaveWrite() { return performAutosaveWriteImpl(lifetime.token()); }

async::Task<> AudioEditorScreenState2::flushPendingSaveForQuit() { return flushPendingSaveForQuitImpl(lifetime.token()); }

async::Task<> AudioEditorScreenState2::flushPendingSaveForQuitImpl([[maybe_unused]] Alive alive)
{
    if (disposed || ! allowProjectMutation() || ! readyForProjectWrites() || usingCompatibilityAudio)
        co_return;
    // An edit made during an audio hold never reached the coordinator. Without this mark the next
    // test would find nothing to write and the edit would be lost.
    if (stateFields.audioHold.changedWhilePlaybackDeferred)
        autosaveCoordinator.markDirty();
    // Both must be false to leave early: with no dirty mark but a write in progress, the quit
    // still goes on to the flush.
    if (! autosaveCoordinator.isDirty() && ! autosaveCoordinator.isWriting())
        co_return;
    // The program is ending: what a recording or an audio hold held back is written now or never.
    flushingForQuit = true;
    // The flag above has to be set before this call, because performAutosaveWriteImpl returns
    // early during an audio hold unless it finds flushingForQuit.
    auto flushing = autosaveCoordinator.flush();
    co_await flushing;
}

// Brings the session up to date through the hooks, writes the document, then does the follow-up
// work. There is no catch here, so a failed write skips every later step and reaches whoever
// awaits the task.
async::Task<> AudioEditorScreenState2::performAutosaveWriteImpl([[maybe_unused]] Alive alive)
{
    if (! allowProjectMutation() || (isAudioHeld() && ! flushingForQuit))
        co_return;
    if (! readyForProjectWrites())
    {
        debugPrint("Skipping autosave because the editor is not ready.");
        co_return;
    }
    if (usingCompatibilityAudio)
        co_return;

    // The hooks are optional, and an unset one skips its step. These three run before the document
    // is built, so what they refresh in the session can still get into it.
    if (saveHookSet.promoteCompatibilityAudioIntoCurrentProject)
        co_await saveHookSet.promoteCompatibilityAudioIntoCurrentProject();
    if (saveHookSet.syncEffectSnapshotCacheToCurrentRows)
        co_await saveHookSet.syncEffectSnapshotCacheToCurrentRows();
    if (saveHookSet.refreshHostedInstrumentStatesForPersistence)
        co_await saveHookSet.refreshHostedInstrumentStatesForPersistence(false);
    auto document = co_await writeProjectDocument(AudioProjectSaveMode::autosave, alive);
    if (saveHookSet.refreshCompatibilityAudioStatus)
        co_await saveHookSet.refreshCompatibilityAudioStatus(document);
    // While the transport plays, cloud sync is only noted as pending. When it is stopped, a sync
    // is scheduled, unless one is already running, in which case neither hook is called.
    if (stateFields.transport.isPlaying)
    {
        if (saveHookSet.markCloudAutoSyncPending)
            saveHookSet.markCloudAutoSyncPending();
    }
    else if (! (saveHookSet.isCloudAutoSyncRunning && saveHookSet.isCloudAutoSyncRunning()))
    {
        if (saveHookSet.scheduleCloudAutoSync)
            saveHookSet.scheduleCloudAutoSync("autosave");
    }
    // Autosaves come often, so they ask for at least 900 seconds (15 minutes) between versions; a
    // manual save asks for 300.
    requestLocalVersionSnapshot(std::chrono::seconds(900), ProjectVersionReason::autosave);
    co_await undoHistory.persist(lifetime.token());
    co_await refreshEditorDeviceDraftStatus();
}

// Returns the very JSON that was saved, so callers can inspect it. The snapshot and its undo
// history are taken with no suspension between them and therefore describe the same moment; edits
// made during the awaits below are not in this document.
async::Task<Json> AudioEditorScreenState2::writeProjectDocument(AudioProjectSaveMode mode, [[maybe_unused]] Alive alive)
{
    auto document = buildProjectJsonSnapshot();
    undoHistory.attachToProjectJson(document);
    // A document without "undoHistory" opens with the history file's; that
    // file is made to match first, so a write cut short between the two
    // never pairs the new document with an older history.
    if (! document.contains("undoHistory"))
        co_await undoHistory.clearHistoryFile();
    co_await persistence().saveProjectState(mode, projectDir(), document);
    co_return document;
}

async::Task<> AudioEditorScreenState2::saveProject(SaveOptions options) { return saveProjectImpl(options, lifetime.token()); }

// With propagateFailure set, refusals and errors are thrown; otherwise a refusal returns quietly
// and an error is logged. forExit lets the save go ahead during an audio hold, and localOnly
// leaves out the cloud steps.
async::Task<> AudioEditorScreenState2::saveProjectImpl(SaveOptions options, Alive alive)
{
    if (isAudioHeld() && ! options.forExit)
    {
        if (options.propagateFailure)
            throw EditorStateError("Audio is waiting for another app to release it.");
        co_return;
    }
    if (! allowProjectMutation())
    {
        if (options.propagateFailure)
            throw ProjectAccessDenied("This project is view only.");
        co_return;
    }
    if (! readyForProjectWrites())
    {
        debugPrint("Skipping project save because the editor is not ready.");
        if (options.propagateFailure)
            throw EditorStateError("The editor is not ready to save.");
        co_return;
    }

    try
    {
        // A shared copy the cloud already holds whole needs no write; the
        // write check still tells a caller that lost access.
        if (const auto record = stateObjects.sharedCacheRecord;
            (! options.propagateFailure || options.forExit) && isSharedEditorSession() && ! autosaveCoordinator.isDirty()
            && record != nullptr)
        {
            // Edits can arrive while this is awaited, so the dirty mark is tested again
            // afterwards, together with a running write and changes deferred by a hold.
            const bool localChanges = co_await record->hasLocalChanges(true);
            if (! localChanges && ! autosaveCoordinator.isDirty() && ! autosaveCoordinator.isWriting()
                && ! stateFields.audioHold.changedWhilePlaybackDeferred)
            {
                requireProjectSourceWrite();
                co_return;
            }
        }
        if (usingCompatibilityAudio)
        {
            if (! stateFields.access.listenOnlyInMemoryDirty)
                co_return;
            // An unset hook counts as a refusal. The screen may have gone while the question was
            // open, hence the isShown test after the await.
            const bool editable =
                saveHookSet.confirmFrozenMixCopyForEdits ? co_await saveHookSet.confirmFrozenMixCopyForEdits() : false;
            if (! editable || ! isShown())
                co_return;
        }
        co_await autosaveCoordinator.flush();
        if (saveHookSet.promoteCompatibilityAudioIntoCurrentProject)
            co_await saveHookSet.promoteCompatibilityAudioIntoCurrentProject();
        // Has to run before writeProjectDocument: it may point clips at copies with other names,
        // and the document must store those names.
        co_await ProjectFileOperations::exclusive(projectDir(), [this] { return normalizeProjectAudioAssetsForCheckpoint(); });
        if (saveHookSet.refreshAllPersistedEffectSnapshots)
            co_await saveHookSet.refreshAllPersistedEffectSnapshots();
        if (saveHookSet.refreshHostedInstrumentStatesForPersistence)
            co_await saveHookSet.refreshHostedInstrumentStatesForPersistence(true);
        co_await writeProjectDocument(AudioProjectSaveMode::checkpoint, alive);
        // Cleared only after the write has succeeded. If it throws, the dirty mark stays and a
        // later flush still has something to write.
        autosaveCoordinator.clearDirty();
        if (! options.localOnly)
        {
            if (saveHookSet.requestCloudAutoSyncNow)
                co_await saveHookSet.requestCloudAutoSyncNow("save");
            if (saveHookSet.waitForOwnerPublication)
                co_await saveHookSet.waitForOwnerPublication();
        }
        requestLocalVersionSnapshot(std::chrono::seconds(300), ProjectVersionReason::manualSave);
        co_await undoHistory.persist(lifetime.token());
        co_await refreshEditorDeviceDraftStatus();
    }
    catch (...)
    {
        // A cancellation is passed on even when the caller asked for no failures, so it is not
        // logged as a failed save.
        if (alive.isCancelled() || options.propagateFailure)
            throw;
        debugPrint("Project save failed: " + async::describeError(std::current_exception()));
    }
}

// Collects the audio file names the project needs, lets a worker gather the files, then points
// clips at copies that got another name. Names restorable through undo and those of preserved
// tracks are included, so their audio is gathered too.
async::Task<> AudioEditorScreenState2::normalizeProjectAudioAssetsForCheckpoint()
{
    if (! allowProjectMutation())
        co_return;
    CheckpointAudioRequest request;
    request.projectDir = projectDir();
    // A copy of the list, holding the same clip objects. It keeps index i matched to
    // clipTargets[i] even if clips are added or removed during the await.
    std::vector<EditorClip> clips = openProject.clips;
    for (const auto& clip : clips)
        request.clipFiles.push_back(clip->file);
    for (const auto& [id, preserved] : openProject.preservedTracks)
        if (preserved.entry.is_object())
            request.preservedFileNames.push_back(jsonTextAt(preserved.entry, "fileName"));
    request.historyFileNames = undoHistory.manager().restorableAudioFileNames();

    // The worker gets its own copy of the request, because the loop below still compares against
    // request.clipFiles.
    auto gather = [request, gate = workerWriteGate()] {
        return gatherCheckpointAudioAssets(request, gate);
    };
    auto gathered = co_await async::runOnWorker("project-checkpoint-audio", std::move(gather));

    // The document stores a clip's file by base name: a clip whose copy got
    // another name (a " #1" suffix, a decoded name) must name the copy, or
    // the reopened clip would play another file or none.
    for (std::size_t i = 0; i < clips.size(); ++i)
    {
        // For take.wav copied as "take #1.wav" the names differ and the clip is pointed at the
        // copy; copied as take.wav, it is left alone. A clip whose file changed during the await
        // no longer equals its requested file and keeps the newer one.
        const auto& target = gathered.clipTargets[i];
        if (target.has_value() && clips[i]->file == request.clipFiles[i]
            && target->filename() != request.clipFiles[i].filename())
            clips[i]->file = *target;
    }
}

// True lets the action run now. On compatibility audio the answer is false even when the hook is
// called, since the confirmation is not awaited here.
bool AudioEditorScreenState2::listenOnlyMutationGate([[maybe_unused]] const EditorUndoActionPtr& action)
{
    if (! allowProjectMutation())
        return false;
    if (! usingCompatibilityAudio)
        return true;
    if (saveHookSet.confirmFrozenMixCopyForEditsAndReplay)
        saveHookSet.confirmFrozenMixCopyForEditsAndReplay();
    return false;
}

async::Task<> AudioEditorScreenState2::scheduleListenOnlyEditAutosave(std::chrono::milliseconds debounce)
{
    return listenOnlyAutosaveImpl(debounce, lifetime.token());
}

async::Task<> AudioEditorScreenState2::listenOnlyAutosaveImpl(std::chrono::milliseconds debounce, Alive alive)
{
    if (! allowProjectMutation())
        co_return;
    try
    {
        const bool editable =
            saveHookSet.confirmFrozenMixCopyForEdits ? co_await saveHookSet.confirmFrozenMixCopyForEdits() : false;
        // The state is tested again because the project may have been closed or reloaded while the
        // confirmation was open.
        if (! editable || ! isShown() || ! stateFields.startup.loadedOnce || stateFields.startup.isProjectLoading)
            co_return;
        if (isRecordingActivity())
            autosaveCoordinator.markDirty();
        else
            autosaveCoordinator.schedule(debounce);
    }
    catch (...)
    {
        if (alive.isCancelled())
            throw;
        debugPrint("Listen-only edit prompt failed: " + async::describeError(std::current_exception()) + "\n");
        // No answer will come from the failed prompt, so the actions waiting for it are discarded.
        undoHistory.manager().dropPendingGatedActions();
    }
}

// Runs at most one snapshot at a time. A request that comes while one runs is dropped, not queued;
// a later save asks again.
void AudioEditorScreenState2::requestLocalVersionSnapshot(std::chrono::seconds minimumInterval, ProjectVersionReason reason)
{
    if (! allowProjectMutation())
        return;
    const bool historyReadable = ! projectAccessPolicy.isAssigned() || accessPolicy().canReadHistory();
    if (! historyReadable || ! readyForProjectWrites() || isAudioHeld() || usingCompatibilityAudio
        || stateFields.cloud.localVersionSnapshotRunning)
        return;
    // Set before the task starts, so a second request made straight afterwards already sees it.
    stateFields.cloud.localVersionSnapshotRunning = true;
    runDetached(localVersionSnapshot(minimumInterval, reason, lifetime.token()));
}

async::Task<> AudioEditorScreenState2::localVersionSnapshot(std::chrono::seconds minimumInterval, ProjectVersionReason reason,
                                                            Alive alive)
{
    // The store is created at first use. The clock is divided from microseconds to milliseconds:
    // 1,700,000 becomes 1,700.
    if (versionStore == nullptr)
        versionStore = std::make_shared<ProjectVersionStore>([clock = services.nowMicros] { return clock() / 1000; });
    // The worker may outlast the editor: it keeps its own hold of the store.
    const auto store = versionStore;
    try
    {
        bool enabled = false;
        if (saveHookSet.versionHistoryEnabled)
            enabled = saveHookSet.versionHistoryEnabled();
        else
            enabled = co_await async::runOnWorker("project-version-enabled", [] { return ProjectVersionPreferences::isEnabled(); });
        if (enabled)
            co_await store->maybeCreateSnapshot(minimumInterval, projectDir(), reason, workerWriteGate());
    }
    catch (...)
    {
        if (alive.isCancelled())
            throw;
        // After a logged failure control falls through to clearing the running flag; if it stayed
        // set, requestLocalVersionSnapshot would refuse every later request.
        debugPrint("Project version snapshot skipped: " + async::describeError(std::current_exception()));
    }
    stateFields.cloud.localVersionSnapshotRunning = false;
}

// Creates the folder on a worker and returns its normalised absolute path. An empty result means
// either that the project may not be changed or that creation failed; only the failure is logged.
async::Task<std::optional<std::string>> AudioEditorScreenState2::ensureProjectAudioFolderPath()
{
    if (! allowProjectMutation())
        co_return std::nullopt;
    try
    {
        auto folder = ProjectManager::audioDir(projectDir());
        auto making = async::runOnWorker("project-audio-folder", [folder] {
            FileSystem::current().createDirectories(folder);
            return normalisedAbsolute(folder).string();
        });
        co_return co_await making;
    }
    catch (...)
    {
        debugPrint("Failed to prepare project audio folder root: " + async::describeError(std::current_exception()));
        if (saveHookSet.captureException)
            saveHookSet.captureException(std::current_exception());
    }
    co_return std::nullopt;
}

// Has no allowProjectMutation test, since this folder lies under the user's documents and not in
// the project. A view-only session can therefore use it as well.
async::Task<std::optional<std::string>> AudioEditorScreenState2::ensureUserSampleDropFolderPath()
{
    try
    {
        co_return co_await async::runOnWorker("user-sample-folder", [] {
            const auto folder = platform_paths::documentsDirectory() / "Tramelo Samples";
            FileSystem::current().createDirectories(folder);
            return normalisedAbsolute(folder).string();
        });
    }
    catch (...)
    {
        debugPrint("Failed to prepare user sample drop folder: " + async::describeError(std::current_exception()));
        if (saveHookSet.captureException)
            saveHookSet.captureException(std::current_exception());
    }
    co_return std::nullopt;
}

} // namespace tramelo

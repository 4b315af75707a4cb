#include "app/screens/audio_editor/save/editor_save.h"

#include "app/core/debug_log.h"
#include "app/core/file_system.h"
#include "app/core/platform_paths.h"
#include "embedding/common/required_services.h"
#include "app/helpers/daw_project_access.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/project_version_preferences.h"
#include "app/screens/audio_editor/checkpoint_audio_assets.h"
#include "app/screens/audio_editor/editor_cloud_autosave.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/project_folder_renders.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "embedding/async/async_error.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/release_on_worker.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/async/scheduler.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace tramelo
{

void EditorSave::reportAutosaveFailure(std::exception_ptr error)
{
    debugPrint("Project autosave failed: " + async::describeError(error));
}

namespace
{

EditorSave::Services requiredSaveServices(EditorSave::Services services)
{
    requireServices("Saving", {
        { static_cast<bool>(services.nowMicros), "nowMicros" },
        { static_cast<bool>(services.canMutateProject), "canMutateProject" },
        { static_cast<bool>(services.isShown), "isShown" },
        { static_cast<bool>(services.isDisposed), "isDisposed" },
        { static_cast<bool>(services.usingCompatibilityAudio), "usingCompatibilityAudio" },
        { static_cast<bool>(services.isSharedEditorSession), "isSharedEditorSession" },
        { static_cast<bool>(services.canReadHistory), "canReadHistory" },
        { static_cast<bool>(services.projectDir), "projectDir" },
        { static_cast<bool>(services.workerWriteGate), "workerWriteGate" },
        { static_cast<bool>(services.requireProjectSourceWrite), "requireProjectSourceWrite" },
        { static_cast<bool>(services.persistence), "persistence" },
        { static_cast<bool>(services.snapshotProjectDocument), "snapshotProjectDocument" },
        { static_cast<bool>(services.refreshEditorDeviceDraftStatus), "refreshEditorDeviceDraftStatus" },
        { static_cast<bool>(services.captureException), "captureException" },
        { static_cast<bool>(services.endHeldEdits), "endHeldEdits" },
        { static_cast<bool>(services.offerSaveRetry), "offerSaveRetry" },
    });
    return services;
}

} // namespace

EditorSave::EditorSave(Session s, Services v) : session(std::move(s)), services(requiredSaveServices(std::move(v))) {}

bool EditorSave::isAudioHeld() const noexcept
{
    return session.fields.audioHold.audioHoldReason != AudioHoldReason::none;
}

bool EditorSave::readyForProjectWrites() const noexcept
{
    const auto& startup = session.fields.startup;
    return startup.loadedOnce && startup.editorSessionReady && ! startup.isProjectLoading;
}

bool EditorSave::isRecordingActivity() const noexcept
{
    const auto& recording = session.fields.recording;
    return recording.isRecordingAudio || recording.recordingTransitionInFlight || recording.recordingStartPending
        || session.fields.midiRecording.isRecordingMidi;
}

bool EditorSave::failedWriteLostEdits(const std::exception_ptr& failure) const
{
    return failure != nullptr && ! async::isOfType<RecoveryCopyNotWritten>(failure)
        && (coordinator.isDirty() || session.fields.audioHold.changedWhilePlaybackDeferred);
}

void EditorSave::markProjectDirty(bool immediate)
{
    if (! services.canMutateProject())
        return;
    if (isAudioHeld())
    {
        session.fields.audioHold.changedWhilePlaybackDeferred = true;
        return;
    }
    if (! readyForProjectWrites())
        return;
    coordinator.markDirty();
    if (services.isSharedEditorSession())
    {
        session.fields.cloud.editorDeviceDraftDirty = true;
        ++session.fields.cloud.projectChangeGeneration;
    }
    if (immediate)
        async::runDetached(coordinator.flush());
    else
        coordinator.schedule(std::chrono::seconds(1));
}

void EditorSave::scheduleProjectAutosave(std::chrono::milliseconds debounce)
{
    if (! services.canMutateProject())
        return;
    if (isAudioHeld())
    {
        session.fields.audioHold.changedWhilePlaybackDeferred = true;
        if (services.usingCompatibilityAudio())
            session.fields.access.listenOnlyInMemoryDirty = true;
        return;
    }
    if (! readyForProjectWrites())
        return;
    if (services.isSharedEditorSession())
        ++session.fields.cloud.projectChangeGeneration;
    if (services.usingCompatibilityAudio())
    {
        if (session.fields.access.discardingListenOnlyEdits)
            return;
        session.fields.access.listenOnlyInMemoryDirty = true;
        async::runDetached(scheduleListenOnlyEditAutosave(debounce));
        return;
    }
    // Nothing is written while a recording runs; the first flush after it writes.
    if (isRecordingActivity())
        coordinator.markDirty();
    else
        coordinator.schedule(debounce);
}

async::Task<> EditorSave::performAutosaveWrite() { return performAutosaveWriteImpl(session.alive); }

async::Task<> EditorSave::flushPendingSaveForQuitImpl(Alive alive)
{
    const auto mayWrite = [this] {
        return ! services.isDisposed() && services.canMutateProject() && readyForProjectWrites()
            && ! services.usingCompatibilityAudio();
    };
    if (! mayWrite())
        co_return;
    // A press still down when the program quits never gets its release: its
    // live values are in the project already, and written without its step
    // nothing after reopening could take them back.
    auto ending = services.endHeldEdits();
    // An import or a render into the folder may outlast the quit's wait for
    // it: what the project holds already is written first, so that only the
    // unfinished work can be lost, and written again once it has joined.
    if (session.objects.projectFolderRenders->anyUnderWay())
    {
        auto writing = writeHeldBackForQuit(alive);
        co_await writing;
    }
    co_await ending;
    if (alive.isCancelled() || ! mayWrite())
        co_return;
    auto writing = writeHeldBackForQuit(alive);
    co_await writing;
    // Ending the program now would drop the edits with only a debug line.
    // Told once, the next quit with the failure unmended ends the program: a
    // folder that never takes the write cannot keep it open.
    if (quitWriteLostEdits() && ! quitFailureTold && offerQuitWriteRetry(alive))
    {
        quitFailureTold = true;
        throw WorkNotKept();
    }
}

bool EditorSave::quitWriteLostEdits() const { return failedWriteLostEdits(lastWriteFailure); }

bool EditorSave::offerQuitWriteRetry(Alive alive)
{
    return services.offerSaveRetry([this, alive] {
        if (! alive.isCancelled())
            async::runDetached(retryQuitWrite(alive));
    });
}

async::Task<> EditorSave::retryQuitWrite(Alive alive)
{
    auto writing = writeHeldBackForQuit(alive);
    co_await writing;
    if (! alive.isCancelled() && quitWriteLostEdits())
        offerQuitWriteRetry(alive);
}

async::Task<> EditorSave::writeHeldBackForQuit([[maybe_unused]] Alive alive)
{
    if (session.fields.audioHold.changedWhilePlaybackDeferred)
        coordinator.markDirty();
    if (! coordinator.isDirty() && ! coordinator.isWriting())
        co_return;
    // The program is ending: what a recording or an audio hold held back is
    // written now or never. Only while the quit's writes run: a quit that
    // stays open leaves a call holding the autosave back again. A Retry's
    // write and a second quit's can overlap, hence a count.
    ++quitWritesUnderWay;
    lastWriteFailure = nullptr;
    auto flushing = coordinator.flush();
    // Throws only when the coordinator, and so this editor, is gone.
    co_await flushing;
    --quitWritesUnderWay;
}

bool EditorSave::captureRunsElsewhere() const
{
    const auto& history = session.undo.manager();
    return history.isCapturing() && ! history.runsInsideCapture();
}

async::Task<> EditorSave::afterRunningCapture([[maybe_unused]] Alive alive)
{
    while (captureRunsElsewhere())
    {
        auto ending = session.undo.manager().afterStepsUnderWay();
        co_await ending;
    }
}

async::Task<> EditorSave::performAutosaveWriteImpl([[maybe_unused]] Alive alive)
{
    // Tested first: even a finished wait would cost the write a turn.
    if (captureRunsElsewhere())
        co_await afterRunningCapture(alive);
    if (! services.canMutateProject())
        co_return;
    if (isAudioHeld() && quitWritesUnderWay == 0)
    {
        // Held back, not written: the end of the hold or the quit writes it.
        session.fields.audioHold.changedWhilePlaybackDeferred = true;
        co_return;
    }
    if (! readyForProjectWrites())
    {
        debugPrint("Skipping autosave because the editor is not ready.");
        co_return;
    }
    if (services.usingCompatibilityAudio())
        co_return;

    // Bound after construction by the effect chains; without it the write
    // would store stale chains.
    requireServices("The autosave", { { static_cast<bool>(saveHooks.syncEffectSnapshotCacheToCurrentRows),
                                        "syncEffectSnapshotCacheToCurrentRows" } });
    if (saveHooks.promoteCompatibilityAudioIntoCurrentProject)
        co_await saveHooks.promoteCompatibilityAudioIntoCurrentProject();
    {
        // A sync that is done at once keeps the autosave in this turn, so it
        // writes the project as it was when the write started.
        auto syncing = saveHooks.syncEffectSnapshotCacheToCurrentRows();
        if (syncing.isDone())
            syncing.outcome().rethrowIfFailed();
        else
            co_await syncing;
    }
    if (saveHooks.refreshHostedInstrumentStatesForPersistence)
        co_await saveHooks.refreshHostedInstrumentStatesForPersistence(false);
    const bool keepWritten = static_cast<bool>(saveHooks.refreshCompatibilityAudioStatus);
    auto written = co_await writeProjectDocument(AudioProjectSaveMode::autosave, keepWritten, alive);
    if (saveHooks.refreshCompatibilityAudioStatus)
    {
        co_await saveHooks.refreshCompatibilityAudioStatus(*written);
        // A document kept past its write is freed off the message thread too.
        async::releaseOnWorker(std::move(written), "project-document-release");
    }
    if (session.fields.transport.isPlaying)
    {
        if (saveHooks.markCloudAutoSyncPending)
            saveHooks.markCloudAutoSyncPending();
    }
    else if (! (saveHooks.isCloudAutoSyncRunning && saveHooks.isCloudAutoSyncRunning()))
    {
        if (saveHooks.scheduleCloudAutoSync)
            saveHooks.scheduleCloudAutoSync("autosave");
    }
    requestLocalVersionSnapshot(std::chrono::seconds(900), ProjectVersionReason::autosave);
    co_await session.undo.persist(session.alive);
    co_await services.refreshEditorDeviceDraftStatus();
}

struct EditorSave::DocumentWrite
{
    AudioProjectSaveMode mode;
    bool keepWritten = false;
    // Moved on to the worker that builds the document, which frees it.
    std::optional<std::pair<ProjectDocumentSnapshot, EditorUndoHistory::ProjectJsonHistory>> inputs;
    std::shared_ptr<const Json> written;
};

async::Task<> EditorSave::duringFolderWrite(std::function<async::Task<>()> write)
{
    // A write asked for while the folder moves would land where the project
    // was, after the move, and make a second project there.
    return session.objects.projectFolderRenders->duringRender([alive = session.alive, write = std::move(write)] {
        // The editor may have gone while the write waited for the move.
        if (alive.isCancelled())
            return async::Task<>::failed(std::make_exception_ptr(async::Cancelled {}));
        return write();
    });
}

async::Task<std::shared_ptr<const Json>> EditorSave::writeProjectDocument(AudioProjectSaveMode mode, bool keepWritten,
                                                                          Alive alive)
{
    // The message thread only takes the snapshot: the document is built,
    // encoded, written and freed on workers while the editing goes on.
    auto write = std::make_shared<DocumentWrite>();
    write->mode = mode;
    write->keepWritten = keepWritten;
    write->inputs.emplace(services.snapshotProjectDocument(), session.undo.historyForProjectJson());
    // One write at a time, in snapshot order: an older document never lands
    // after a newer one.
    return documentWrites.enqueue<std::shared_ptr<const Json>>(
        [this, write, alive] { return storeProjectDocumentInFolderTurn(write, alive); }, alive);
}

async::Task<std::shared_ptr<const Json>> EditorSave::storeProjectDocumentInFolderTurn(std::shared_ptr<DocumentWrite> write,
                                                                                      Alive alive)
{
    auto storing = duringFolderWrite([this, write, alive] { return storeProjectDocument(write, alive); });
    co_await storing;
    co_return std::move(write->written);
}

async::Task<> EditorSave::storeProjectDocument(std::shared_ptr<DocumentWrite> write, [[maybe_unused]] Alive alive)
{
    const auto projectDir = services.projectDir();
    struct Built
    {
        Json document;
        std::shared_ptr<const Json> kept;
    };
    // Answered through a pointer: awaiting a task copies its value.
    auto building = async::runOnWorker("project-document-build",
                                       [inputs = std::move(*write->inputs), keep = write->keepWritten]() mutable {
                                           auto built = std::make_shared<Built>();
                                           built->document = buildProjectJsonSnapshot(inputs.first);
                                           inputs.second.attachTo(built->document);
                                           if (keep)
                                               built->kept = std::make_shared<const Json>(built->document);
                                           return built;
                                       });
    write->inputs.reset();
    const auto built = co_await building;
    // A document without "undoHistory" opens with the history file's; that
    // file is made to match first, so a write cut short between the two
    // never pairs the new document with an older history.
    // Noted before the write: one that fails after the document landed (its
    // recovery copy) must not let later undos write the file ahead of it.
    const bool carriesHistory = built->document.contains("undoHistory");
    if (! carriesHistory)
    {
        session.undo.noteDocumentWritten(false);
        co_await session.undo.clearHistoryFile();
    }
    // The document moves on to the writer's worker, which frees it.
    auto saving = services.persistence().saveProjectState(write->mode, projectDir, std::move(built->document));
    // The edits are on disk once the document is, by whichever write and
    // with its recovery copy or not: a later failure is news to the user again.
    try
    {
        co_await saving;
    }
    catch (const RecoveryCopyNotWritten&)
    {
        quitFailureTold = false;
        throw;
    }
    quitFailureTold = false;
    if (carriesHistory)
        session.undo.noteDocumentWritten(true);
    write->written = std::move(built->kept);
}

async::Task<> EditorSave::saveProject(EditorSaveOptions options) { return saveProjectImpl(options, session.alive); }

async::Task<> EditorSave::saveProjectImpl(EditorSaveOptions options, Alive alive)
{
    if (captureRunsElsewhere())
        co_await afterRunningCapture(alive);
    if (isAudioHeld() && ! options.forExit)
    {
        if (options.propagateFailure)
            throw EditorStateError("Audio is waiting for another app to release it.");
        co_return;
    }
    if (! services.canMutateProject())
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
        // Bound after construction by the effect chains; without it the save
        // would store stale chains.
        requireServices("The project save", { { static_cast<bool>(saveHooks.refreshAllPersistedEffectSnapshots),
                                                "refreshAllPersistedEffectSnapshots" } });
        // A shared copy the cloud already holds whole needs no write; the
        // write check still tells a caller that lost access.
        if (const auto record = session.objects.sharedCacheRecord;
            (! options.propagateFailure || options.forExit) && services.isSharedEditorSession() && ! coordinator.isDirty()
            && record != nullptr)
        {
            const bool localChanges = co_await record->hasLocalChanges(true);
            if (! localChanges && ! coordinator.isDirty() && ! coordinator.isWriting()
                && ! session.fields.audioHold.changedWhilePlaybackDeferred)
            {
                services.requireProjectSourceWrite();
                co_return;
            }
        }
        if (services.usingCompatibilityAudio())
        {
            if (! session.fields.access.listenOnlyInMemoryDirty)
                co_return;
            const bool editable =
                saveHooks.confirmFrozenMixCopyForEdits ? co_await saveHooks.confirmFrozenMixCopyForEdits() : false;
            if (! editable || ! services.isShown())
                co_return;
        }
        co_await coordinator.flush();
        if (saveHooks.promoteCompatibilityAudioIntoCurrentProject)
            co_await saveHooks.promoteCompatibilityAudioIntoCurrentProject();
        co_await duringFolderWrite([this] {
            return ProjectFileOperations::exclusive(services.projectDir(), [this] { return normalizeProjectAudioAssetsForCheckpoint(); });
        });
        co_await saveHooks.refreshAllPersistedEffectSnapshots();
        if (saveHooks.refreshHostedInstrumentStatesForPersistence)
            co_await saveHooks.refreshHostedInstrumentStatesForPersistence(true);
        // The document is taken as the write is queued: an edit made while it
        // is written is not in it and stays dirty for the autosave.
        const auto covered = coordinator.editGeneration();
        co_await writeProjectDocument(AudioProjectSaveMode::checkpoint, false, alive);
        coordinator.clearDirtyUpTo(covered);
        if (! options.localOnly)
        {
            if (saveHooks.requestCloudAutoSyncNow)
                co_await saveHooks.requestCloudAutoSyncNow("save");
            if (saveHooks.waitForOwnerPublication)
                co_await saveHooks.waitForOwnerPublication();
        }
        requestLocalVersionSnapshot(std::chrono::seconds(300), ProjectVersionReason::manualSave);
        co_await session.undo.persist(session.alive);
        co_await services.refreshEditorDeviceDraftStatus();
    }
    catch (...)
    {
        if (alive.isCancelled() || options.propagateFailure)
            throw;
        debugPrint("Project save failed: " + async::describeError(std::current_exception()));
    }
}

async::Task<> EditorSave::normalizeProjectAudioAssetsForCheckpoint()
{
    if (! services.canMutateProject())
        co_return;
    CheckpointAudioRequest request;
    request.projectDir = services.projectDir();
    request.projectId = session.project.projectId;
    // Begun before the clips are listed: a clip that joins later was held until then.
    request.fileHolds = session.objects.projectAudioFileHolds->beginCleanUp();
    std::vector<EditorClip> clips = session.project.clips;
    for (const auto& clip : clips)
        request.clipFiles.push_back(clip->file);
    for (const auto& [id, preserved] : session.project.preservedTracks)
        if (preserved.entry.is_object())
            request.preservedFileNames.push_back(jsonTextAt(preserved.entry, "fileName"));
    request.historyFileNames = session.undo.manager().restorableAudioFileNames();
    // A paste plays the copied clips again, even once they and their steps are gone.
    std::vector<EditorClip> copied;
    if (const auto& clipboard = session.objects.copiedClip; clipboard.has_value())
        copied.push_back(clipboard->clip);
    if (const auto& group = session.objects.copiedClipGroup; group.has_value())
        for (const auto& entry : *group)
            copied.push_back(entry.clip);
    for (auto& name : audioFileNamesOf(copied))
        request.clipboardFileNames.insert(std::move(name));

    auto gather = [request, gate = services.workerWriteGate()] {
        return gatherCheckpointAudioAssets(request, gate);
    };
    auto gathered = co_await async::runOnWorker("project-checkpoint-audio", std::move(gather));

    // The document stores a clip's file by base name: a clip whose copy got
    // another name (a " #1" suffix, a decoded name) must name the copy, or
    // the reopened clip would play another file or none.
    for (std::size_t i = 0; i < clips.size(); ++i)
    {
        const auto& target = gathered.clipTargets[i];
        if (target.has_value() && clips[i]->file == request.clipFiles[i]
            && target->filename() != request.clipFiles[i].filename())
            clips[i]->file = *target;
    }
}

bool EditorSave::listenOnlyMutationGate([[maybe_unused]] const EditorUndoActionPtr& action)
{
    if (! services.canMutateProject())
        return false;
    if (! services.usingCompatibilityAudio())
        return true;
    if (saveHooks.confirmFrozenMixCopyForEditsAndReplay)
        saveHooks.confirmFrozenMixCopyForEditsAndReplay();
    return false;
}

async::Task<> EditorSave::scheduleListenOnlyEditAutosave(std::chrono::milliseconds debounce)
{
    return listenOnlyAutosaveImpl(debounce, session.alive);
}

async::Task<> EditorSave::listenOnlyAutosaveImpl(std::chrono::milliseconds debounce, Alive alive)
{
    if (! services.canMutateProject())
        co_return;
    try
    {
        const bool editable =
            saveHooks.confirmFrozenMixCopyForEdits ? co_await saveHooks.confirmFrozenMixCopyForEdits() : false;
        if (! editable || ! services.isShown() || ! session.fields.startup.loadedOnce || session.fields.startup.isProjectLoading)
            co_return;
        if (isRecordingActivity())
            coordinator.markDirty();
        else
            coordinator.schedule(debounce);
    }
    catch (...)
    {
        if (alive.isCancelled())
            throw;
        debugPrint("Listen-only edit prompt failed: " + async::describeError(std::current_exception()) + "\n");
        session.undo.manager().dropPendingGatedActions();
    }
}

void EditorSave::requestLocalVersionSnapshot(std::chrono::seconds minimumInterval, ProjectVersionReason reason)
{
    if (! services.canMutateProject())
        return;
    const bool historyReadable = services.canReadHistory();
    if (! historyReadable || ! readyForProjectWrites() || isAudioHeld() || services.usingCompatibilityAudio()
        || session.fields.cloud.localVersionSnapshotRunning)
        return;
    session.fields.cloud.localVersionSnapshotRunning = true;
    async::runDetached(localVersionSnapshot(minimumInterval, reason, session.alive));
}

async::Task<> EditorSave::localVersionSnapshot(std::chrono::seconds minimumInterval, ProjectVersionReason reason,
                                                            Alive alive)
{
    if (versionStore == nullptr)
        versionStore = std::make_shared<ProjectVersionStore>([clock = services.nowMicros] { return clock() / 1000; });
    // The worker may outlast the editor: it keeps its own hold of the store.
    const auto store = versionStore;
    try
    {
        bool enabled = false;
        if (saveHooks.versionHistoryEnabled)
            enabled = saveHooks.versionHistoryEnabled();
        else
            enabled = co_await async::runOnWorker("project-version-enabled", [] { return ProjectVersionPreferences::isEnabled(); });
        if (enabled)
            co_await duringFolderWrite([this, store, minimumInterval, reason] {
                return createVersionSnapshot(store, minimumInterval, reason);
            });
    }
    catch (...)
    {
        if (alive.isCancelled())
            throw;
        debugPrint("Project version snapshot skipped: " + async::describeError(std::current_exception()));
    }
    session.fields.cloud.localVersionSnapshotRunning = false;
}

async::Task<> EditorSave::createVersionSnapshot(std::shared_ptr<ProjectVersionStore> store, std::chrono::seconds minimumInterval,
                                                ProjectVersionReason reason)
{
    // Taken in a turn of its own after the document's write: the folder may
    // hold another project by then, whose versions this one must not touch.
    auto projectDir = services.projectDir();
    auto requireWrite = [gate = services.workerWriteGate(), projectDir, projectId = session.project.projectId] {
        if (gate)
            gate();
        ProjectManager::requireFolderHoldsProject(projectDir, projectId);
    };
    co_await store->maybeCreateSnapshot(minimumInterval, std::move(projectDir), reason, std::move(requireWrite));
}

async::Task<std::optional<std::string>> EditorSave::ensureProjectAudioFolderPath()
{
    if (! services.canMutateProject())
        co_return std::nullopt;
    // The worker may fail after the editor closed: that failure ends here.
    const auto alive = session.alive;
    try
    {
        auto folder = ProjectManager::audioDir(services.projectDir());
        auto making = async::runOnWorker("project-audio-folder", [folder] {
            FileSystem::current().createDirectories(folder);
            return normalisedAbsolute(folder).string();
        });
        co_return co_await making;
    }
    catch (...)
    {
        alive.throwIfCancelled();
        debugPrint("Failed to prepare project audio folder root: " + async::describeError(std::current_exception()));
        services.captureException(std::current_exception());
    }
    co_return std::nullopt;
}

async::Task<std::optional<std::string>> EditorSave::ensureUserSampleDropFolderPath()
{
    // The worker may fail after the editor closed: that failure ends here.
    const auto alive = session.alive;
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
        alive.throwIfCancelled();
        debugPrint("Failed to prepare user sample drop folder: " + async::describeError(std::current_exception()));
        services.captureException(std::current_exception());
    }
    co_return std::nullopt;
}

} // namespace tramelo

#include "app/screens/audio_editor/clips/editor_clips.h"

#include "app/helpers/project_manager.h"
#include "app/screens/audio_editor/audio_import/audio_import_copy.h"
#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/clip_waveform_extractor.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/debug_output.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>

namespace tramelo
{
namespace fs = std::filesystem;

namespace
{

bool regularFileAt(const fs::path& file)
{
    std::error_code error;
    return fs::is_regular_file(file, error);
}

// The file to load (the copy this import made, when it made one) and whether the source was there.
struct PreparedCopy
{
    fs::path file;
    bool owned = false;
    bool sourcePresent = true;
    // A sound file too long for a copy: the engine's refusal of the missing
    // copy would call it unavailable.
    bool tooLong = false;
};
} // namespace

std::optional<ProjectFolderRenders::ImportHold> EditorClips::beginImport()
{
    if (stateFields.cloud.editorExitInProgress)
        return std::nullopt;
    return stateObjects.projectFolderRenders->holdImport();
}

async::Task<> EditorClips::addAudioTrackFromFile(AudioFileImport import, ClipJoined joined)
{
    return measureManualPerformanceOperation<void>([this, import = std::move(import), joined = std::move(joined)] {
        return audioFileImportBody(import, joined, lifetime);
    });
}

std::int64_t EditorClips::rowIndexNow(RowRef row) const
{
    return row.rowId >= 0 ? editorRows.currentIndexOf(row) : row.index;
}

async::Task<> EditorClips::ensureRowExistsForClipInsertion()
{
    if (! openProject.rows.empty())
        co_return;
    const std::string name = "Track 1";
    const auto rowId = co_await TrameloEngine::addRow(name, 0);
    if (rowId < 0)
        co_return;
    std::vector<TimelineRow> rows { editorRows.newAudioRow(name, rowId) };
    // A load refreshes the automation targets once, after all rows.
    auto applying = editorRows.applyRowsToEditorState(std::move(rows), ! stateFields.startup.isProjectLoading, false);
    co_await applying;
}

async::Task<std::chrono::milliseconds> EditorClips::clipSourceDurationBody(std::int64_t engineClipId, fs::path file,
                                                                           [[maybe_unused]] Alive alive)
{
    auto measuring = durations.resolveSampleDuration(file.string());
    if (const auto measured = co_await measuring; measured.has_value() && measured->count() > 0)
        co_return *measured;
    co_return clipSourceDurationFromEngineSeconds(co_await TrameloEngine::getTrackDuration(engineClipId));
}

async::Task<> EditorClips::audioFileImportBody(AudioFileImport import, ClipJoined joined, Alive alive)
{
    if (! allowProjectMutation())
        co_return;
    if (import.pausePlaybackBeforeInsert && stateFields.transport.isPlaying)
    {
        auto pausing = services.pausePlayback();
        co_await pausing;
    }
    // This platform runs no V2 route session: the engine is started as for playback.
    co_await TrameloEngine::initialise();
    auto route = services.ensurePlaybackRouteReady("audioImport");
    co_await route;
    alive.throwIfCancelled();
    // A named row is looked up again after each wait: rows added, moved or
    // deleted meanwhile change its place.
    const auto namedRowGone = [&] {
        if (import.row.rowId < 0)
            return false;
        import.row.index = rowIndexNow(import.row);
        if (import.row.index >= 0)
            return false;
        if (isShown())
            editorNotices.showSmallNotice(editorNotices.translated("The clip could not be added safely. The project was not changed."));
        return true;
    };
    if (namedRowGone())
        co_return;
    if (! co_await editorRows.ensureRowIndexExists(import.row.index))
        co_return;
    auto ensuring = ensureRowExistsForClipInsertion();
    co_await ensuring;
    alive.throwIfCancelled();
    if (namedRowGone())
        co_return;
    const auto rowIndex = openProject.rows.empty()
                              ? std::int64_t { 0 }
                              : std::clamp<std::int64_t>(import.row.index, 0, editorRows.rowCount() - 1);
    if (! rowAllowsClipKind(rowIndex, ClipKind::audio))
    {
        if (isShown())
            editorNotices.showSmallNotice(editorNotices.translated("Audio clips cannot be placed on instrument lanes."));
        co_return;
    }
    const auto engineId = clipIndex.allocateEngineClipId();
    if (engineId < 0)
    {
        if (isShown())
            editorNotices.showSmallNotice(
                editorNotices.translated("This device could not add another clip right now. Nothing was changed."));
        co_return;
    }
    const bool showsProgress = import.showLoadingOverlay;
    if (showsProgress && ++importsShowingProgress == 1)
        services.setAudioImportBusy(true);

    // The copy reads the project's folder only when its turn comes, and a
    // rename moves the folder only after the clip has joined (or its copy was
    // removed): otherwise a rename in between makes the old folder again for
    // the copy and leaves the clip playing a file outside the project.
    auto turn = std::make_shared<ImportFolderTurn>();
    turn->import = std::move(import);
    turn->joined = std::move(joined);
    turn->row = editorRows.rowRefAt(rowIndex);
    turn->engineId = engineId;
    auto importing = stateObjects.projectFolderRenders->duringRender(
        [this, turn, alive] { return importIntoProjectFolder(turn, alive); });
    co_await importing;
    if (! turn->handedOver)
        clipIndex.releaseReservedEngineClipId(engineId, true);
    if (showsProgress && --importsShowingProgress == 0)
        services.setAudioImportBusy(false);
    if (turn->failure != nullptr)
        std::rethrow_exception(turn->failure);
}

async::Task<> EditorClips::importIntoProjectFolder(std::shared_ptr<ImportFolderTurn> turn, Alive alive)
{
    // The editor may have gone while the import waited for a rename.
    alive.throwIfCancelled();
    if (turn->import.uploadMethod != "ai_library" || ! turn->import.transcodeTo48k)
    {
        auto importing = importCopyAndClip(turn, alive);
        co_await importing;
        co_return;
    }
    std::filesystem::path sharedCopy;
    try
    {
        sharedCopy = aiLibraryImportedAudioPath(ProjectManager::audioDir(projectDir()), turn->import.file);
    }
    catch (...)
    {
        turn->failure = std::current_exception();
        co_return;
    }
    auto importing = libraryCopyTurns[sharedCopy].enqueue<void>(
        [this, turn, alive] { return importCopyAndClip(turn, alive); }, alive);
    co_await importing;
}

async::Task<> EditorClips::importCopyAndClip(std::shared_ptr<ImportFolderTurn> turn, Alive alive)
{
    // The editor may have gone while the import waited for its turn.
    alive.throwIfCancelled();
    const auto& import = turn->import;
    const auto engineId = turn->engineId;
    auto& handedOver = turn->handedOver;
    auto& failure = turn->failure;
    const auto source = import.file;
    const auto display = displayStemForFilePath(source);
    PreparedCopy copy { source, false, true };
    // The copy's name is held from when it is picked until the clip has joined or the copy is gone.
    auto held = stateObjects.projectAudioFileHolds->hold();
    async::Task<PreparedCopy> preparing;
    std::exception_ptr editorGone;
    try
    {
        const auto project = projectDir();
        const auto audioFolder = ProjectManager::audioDir(project);
        // What the copy's name must avoid, read here where the clips live.
        const auto inUse = audioNamesInUse();
        const bool library = import.uploadMethod == "ai_library";
        const bool convert = import.transcodeTo48k;
        auto naming = import.naming.lock();
        if (naming == nullptr)
            naming = std::make_shared<AudioFileNamingBatch>();
        preparing = async::runOnWorker("audio import", [=, &held]() -> PreparedCopy {
            fs::create_directories(audioFolder);
            // A source that vanished ends the import without a word.
            if (! regularFileAt(source))
                return { {}, false, false };
            if (! convert)
                return { source, false, true };
            if (library)
            {
                // One copy per library file, made once and then reused. The
                // imports of it take turns, so one that made it is the only
                // one using it when it removes it after a refusal.
                const auto destination = aiLibraryImportedAudioPath(audioFolder, source);
                held.add(destination);
                if (regularFileAt(destination))
                    return { destination, false, true };
                const auto conversion = convertForImport(source, destination);
                return { destination, conversion == ImportConversion::converted, true, conversion == ImportConversion::tooLong };
            }
            // The name is held as it is chosen: another import under way
            // may be writing that copy still, under its temporary name.
            const auto destination =
                chooseImportCopyPath(audioFolder, display, inUse.claimingFor(held, naming->namesToKeepClearOf(project)));
            const auto conversion = convertForImport(source, destination);
            return { destination, conversion == ImportConversion::converted, true, conversion == ImportConversion::tooLong };
        });
        copy = co_await preparing;
        alive.throwIfCancelled();
        // The name may have held another file before, whose length and
        // overview are remembered.
        if (copy.owned)
        {
            durations.forget(copy.file.string());
            waveforms.forget(copy.file.string());
        }
        if (copy.tooLong && isShown())
            editorNotices.showSmallNotice(editorNotices.translated("This audio file is too long to import. Nothing was added."));
        // The rows may have changed while the copy was made: the clip goes to
        // the row it was meant for, wherever that stands now, or nowhere.
        const auto rowIndex = rowIndexNow(turn->row);
        if (rowIndex < 0 && copy.sourcePresent && ! copy.tooLong && isShown())
            editorNotices.showSmallNotice(editorNotices.translated("The clip could not be added safely. The project was not changed."));
        // A conversion that failed made no copy: the engine's refusal to load
        // it is what the user hears of it.
        if (copy.sourcePresent && ! copy.tooLong && rowIndex >= 0)
        {
            AudioClipAdd add;
            add.file = copy.file;
            add.rowIndex = rowIndex;
            add.startMs = import.startMs;
            add.notifyUi = import.notifyUi;
            add.trimStart = import.trimStart.value_or(std::chrono::microseconds(0));
            add.trimEnd = import.trimEnd;
            add.rowAlreadyEnsured = true;
            add.reservedEngineClipId = engineId;
            add.deferFadeSync = import.deferFadeSync;
            AudioTrack settings;
            settings.recordingLatencyMs = import.recordingLatencyMs;
            settings.alignmentOffsetMs = import.alignmentOffsetMs;
            add.settings = std::move(settings);
            add.label = import.uploadMethod == "recording"
                            ? nextRecordingName(
                                  [this](const std::string& name) {
                                      return std::any_of(openProject.clips.begin(), openProject.clips.end(),
                                                         [&name](const EditorClip& clip) { return clip->label == name; });
                                  },
                                  [this](std::string_view text) { return editorNotices.translated(text); })
                            : display;
            add.onAdmissionResult = [this](JuceMutationResult result) { showClipAdmissionFailure(result); };
            add.onJoined = [turn](const EditorClip& clip) {
                turn->own = clip;
                turn->joined(clip);
            };
            handedOver = true;
            auto adding = addAudioTrackFromProjectFile(std::move(add));
            co_await adding;
        }
    }
    catch (const async::Cancelled&)
    {
        // The editor has gone: nothing of it may be touched. The copy it
        // waited for was still made, and no save will ever name it.
        editorGone = std::current_exception();
        if (! copy.owned && preparing.isDone() && preparing.outcome().succeeded())
            copy = preparing.outcome().value();
    }
    catch (...)
    {
        failure = std::current_exception();
    }

    // Judged by its own clip, not by the count: a clip deleted or added while
    // the copy was made changes the count. A clip that joined keeps its copy
    // also when it was deleted since: that deletion's undo plays it.
    if (! turn->own.has_value() && copy.owned)
    {
        // A copy no clip refers to is removed; a reused library copy or a source used in place is kept.
        auto removing = async::runOnWorker("audio import", [file = copy.file] {
            std::error_code error;
            fs::remove(file, error);
            if (error)
                writeDebugLine("Could not remove rejected clip file: ", error.message());
        });
        co_await removing;
    }
    if (editorGone != nullptr)
        std::rethrow_exception(editorGone);
}

async::Task<bool> EditorClips::insertAudioFileOnRow(AudioFileImport import)
{
    const ClipPlacement placement { import.row.index, import.startMs, std::chrono::microseconds(0), std::chrono::microseconds(0) };
    auto steps = clipAddSteps([this, import](ClipPlacement, ClipJoined joined) {
        return addAudioTrackFromFile(import, std::move(joined));
    });
    auto action = makeAddAudioTrackAction(openProject.clips, placement, std::move(steps));
    auto executing = undoHistory.manager().execute(action);
    co_await executing;
    // Its own clip, not the list's length, which other edits finishing
    // meanwhile change too; a failed add's clip has been taken back.
    co_return action->addedClip().has_value();
}

AddClipAction::Steps EditorClips::clipAddSteps(std::function<async::Task<>(ClipPlacement placement, ClipJoined joined)> add)
{
    AddClipAction::Steps steps;
    steps.add = std::move(add);
    steps.addClipFromPayload = [this](AudioTrack payload) { return addClipBackOnItsRow(std::move(payload)); };
    steps.syncRemovedClipFades = [this](EditorClip removed) { return syncRemovedClipFadesAfterUndo(std::move(removed)); };
    steps.presence.restoreClipOrder = [this](const std::string& clipId, std::int64_t index) {
        restoreClipOrderIndex(clipId, index);
    };
    steps.presence.alive = lifetime;
    return steps;
}

} // namespace tramelo

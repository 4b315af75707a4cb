#include "app/screens/audio_editor/audio_import/editor_audio_import.h"

#include "embedding/common/required_services.h"
#include "app/core/file_system.h"
#include "app/helpers/audio_import_target.h"
#include "app/helpers/media/audio_file_extensions.h"
#include "app/helpers/timeline/track_group_reconciler.h"
#include "app/l10n/failure_text.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/editor_undo_manager.h"
#include "app/screens/audio_editor/editor_while_alive.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/row_create_undo_action.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/frame_scheduler.h"
#include "embedding/async/run_on_worker.h"

#include <algorithm>
#include <set>

namespace tramelo
{
namespace fs = std::filesystem;

namespace
{
async::Task<bool> regularFileExists(fs::path file)
{
    return async::runOnWorker("audio import", [file = std::move(file)] {
        std::error_code error;
        return fs::is_regular_file(file, error);
    });
}

} // namespace

EditorAudioImport::EditorAudioImport(Session session, Services s)
    : openProject(session.project),
      stateFields(session.fields),
      editorNotices(session.notices),
      editorRows(session.rows),
      editorClips(session.clips),
      undoManager(session.undo),
      lifetime(std::move(session.alive)),
      services(required(std::move(s)))
{
    // The player's own ends (a file that played out, a newer preview) reach the audition state.
    playerStateSubscription = services.previewPlayer->state().listen([this] {
        const auto state = services.previewPlayer->state().value();
        auto& audition = stateFields.sampleBrowser;
        audition.sampleAuditionActive = state.playing;
        if (state.completed)
        {
            audition.auditionedSamplePath.reset();
            audition.sampleAuditionActive = false;
        }
        if (isShown())
            services.refreshAudioEditorView();
    });
}

EditorAudioImport::Services EditorAudioImport::required(Services services)
{
    requireServices("The editor's audio import", {
        { static_cast<bool>(services.isShown), "isShown" },
        { static_cast<bool>(services.canMutateProject), "canMutateProject" },
        { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
        { static_cast<bool>(services.pausePlayback), "pausePlayback" },
        { static_cast<bool>(services.ensurePlaybackRouteReady), "ensurePlaybackRouteReady" },
        { static_cast<bool>(services.captureException), "captureException" },
        { services.previewPlayer != nullptr, "previewPlayer" },
        { services.filePicker != nullptr, "filePicker" },
        { static_cast<bool>(services.onboardingActive), "onboardingActive" },
        { static_cast<bool>(services.revealTimelineRow), "revealTimelineRow" },
    });
    return services;
}

bool EditorAudioImport::isSampleAudioFile(const fs::path& file)
{
    return isKnownAudioFileExtension(file);
}

async::Task<bool> EditorAudioImport::insertAudioFileAtTimeline(fs::path file, InsertOptions options)
{
    auto held = editorClips.beginImport();
    if (! held.has_value())
        return async::Task<bool>::completed(false);
    return insertAudioFileBody(std::move(file), std::move(options), std::move(*held), lifetime);
}

async::Task<bool> EditorAudioImport::insertAudioFileAtTimeline(fs::path file, InsertOptions options,
                                                               ProjectFolderRenders::ImportHold held)
{
    return insertAudioFileBody(std::move(file), std::move(options), std::move(held), lifetime);
}

async::Task<bool> EditorAudioImport::insertAudioFileBody(fs::path file, InsertOptions options,
                                                         [[maybe_unused]] ProjectFolderRenders::ImportHold held,
                                                         async::CancellationToken alive)
{
    // Before the automatic row: a row refused for want of rights is no device's limit.
    if (! services.canMutateProject())
        co_return false;
    if (options.enforceKnownAudioExtension && ! isSampleAudioFile(file))
        co_return false;
    // A drop names a row by its place now; by id it is found again after the
    // waits. A place past the rows has no id: the import makes the rows.
    auto target = options.row.has_value() ? RowRef { editorRows.rowIdAt(*options.row), *options.row } : RowRef {};
    if (! co_await regularFileExists(file))
    {
        if (isShown())
            editorNotices.showAppSnackBar(editorNotices.translated("File is unavailable."));
        co_return false;
    }
    std::optional<RowRef> madeRow;
    if (! options.row.has_value())
    {
        auto resolving = resolveAutoAudioImportRow();
        const auto resolved = co_await resolving;
        if (! resolved.has_value())
            co_return false;
        target = editorRows.rowRefAt(resolved->index);
        if (resolved->made)
            madeRow = target;
    }
    auto stopping = stopSampleAudition();
    co_await stopping;
    // A capture under way (rows being deleted) refuses the clip's step from
    // outside it: the import waits for its end, as clip edits do, and then
    // finds its row again. Nothing awaits between the look and the step.
    while (undoManager.capturesFromOutside())
    {
        auto waiting = undoManager.afterCaptureFromOutside();
        co_await waiting;
        alive.throwIfCancelled();
    }

    const auto startMs = options.timeMs.value_or(static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(stateFields.transport.transportPosition).count()));
    EditorClips::AudioFileImport import;
    import.file = file;
    // The row's place now: rows may have moved while the audition stopped.
    if (const auto now = editorRows.currentIndexOf(target); now >= 0)
        target.index = now;
    import.row = target;
    import.startMs = startMs;
    import.uploadMethod = options.uploadMethod;
    import.showLoadingOverlay = options.showLoadingOverlay;
    import.notifyUi = options.notifyUi;
    import.deferFadeSync = options.deferFadeSync;
    import.naming = std::move(options.naming);
    bool inserted = false;
    std::exception_ptr failure;
    try
    {
        auto inserting = editorClips.insertAudioFileOnRow(std::move(import));
        inserted = co_await inserting;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (failure != nullptr)
    {
        writeDebugLine("Failed to insert audio file at timeline: ", async::describeError(failure));
        services.captureException(failure);
        showImportFailure(failure);
    }
    // A row made for a file that went in nowhere goes again, as its making
    // was no step of its own: "Nothing was added" leaves no empty row.
    if (! inserted && madeRow.has_value())
    {
        const auto made = editorRows.currentIndexOf(*madeRow);
        if (made >= 0 && editorRows.rowCount() > 1 && ! editorClips.rowHasTimelineClip(made))
        {
            auto removing = editorRows.deleteRowImpl(made);
            co_await removing;
        }
    }
    if (failure != nullptr)
        co_return false;
    if (inserted && options.confirmPlacement)
    {
        const auto now = editorRows.currentIndexOf(target);
        auto confirming = confirmUserAudioImport(now >= 0 ? now : target.index);
        co_await confirming;
    }
    co_return inserted;
}

void EditorAudioImport::showImportFailure(const std::exception_ptr& failure)
{
    // The user asked for the file: an import that ends here must not look
    // like nothing happened, and a disk that cannot take its copy says why.
    if (! isShown())
        return;
    const auto reason = fileWriteFailureReason(failure);
    editorNotices.showSmallNotice(
        reason.empty() ? editorNotices.translated("The clip could not be added safely. The project was not changed.")
                       : L10n::translateWithParams(editorNotices.l10nContext(),
                                                   "The audio could not be copied into the project. {reason}",
                                                   { { "reason", editorNotices.translated(reason) } }));
}

async::Task<bool> EditorAudioImport::insertSampleOnNewRow(fs::path file, double timeMs)
{
    auto held = editorClips.beginImport();
    if (! held.has_value())
        return async::Task<bool>::completed(false);
    return newRowDropBody(std::move(file), timeMs, std::move(*held), lifetime);
}

async::Task<bool> EditorAudioImport::newRowDropBody(fs::path file, double timeMs,
                                                    [[maybe_unused]] ProjectFolderRenders::ImportHold held,
                                                    async::CancellationToken alive)
{
    if (! services.canMutateProject() || ! isSampleAudioFile(file))
        co_return false;
    if (! co_await regularFileExists(file))
    {
        if (isShown())
            editorNotices.showAppSnackBar(editorNotices.translated("File is unavailable."));
        co_return false;
    }
    auto stopping = stopSampleAudition();
    co_await stopping;
    // A capture under way (rows being deleted, or another drop's) would not
    // let this one begin, and a row layout step under way (an "Add row"
    // waiting for the engine) would be refused its step by it: the drop
    // waits for their end. Nothing awaits between the last look and the
    // capture's start.
    for (auto holding = editorRows.whatHoldsARowCapture(); holding.isValid(); holding = editorRows.whatHoldsARowCapture())
    {
        co_await holding;
        alive.throwIfCancelled();
    }
    if (! services.canMutateProject())
        co_return false;

    const auto selected = stateFields.selection.selectedRowIndex;
    const auto previous = editorRows.isValidRowIndex(selected) ? std::optional(editorRows.rowIdAt(selected)) : std::nullopt;
    Json request = Json::object();
    request["name"] = "Track " + std::to_string(editorRows.rowCount() + 1);
    request["midi"] = false;
    request["instrumentId"] = "";
    request["position"] = "end";
    request["referenceRowId"] = nullptr;
    const auto rowStep = droppedRowStep(previous, std::move(request));

    // The row and its clip are one step: an undo takes both away, a redo
    // brings both back, and a drop that adds no clip leaves no row.
    std::vector<EditorUndoActionPtr> captured;
    std::exception_ptr failure;
    try
    {
        auto capturing = undoManager.captureActions([this, rowStep, file, timeMs] {
            return newRowDropSteps(rowStep, file, timeMs, lifetime);
        });
        captured = co_await capturing;
        if (captured.size() != 2)
            throw EditorStateError("audio_drop_transaction_incomplete");
        auto recording = undoManager.addWithoutExecute(
            std::make_shared<CompoundUndoAction>("Add audio on new row", captured, false));
        co_await recording;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    alive.throwIfCancelled();
    if (failure == nullptr)
    {
        const auto rowId = rowStep->currentRowId();
        async::FrameScheduler::current().callAfterNextFrame([this, rowId, alive] {
            if (alive.isCancelled() || ! isShown())
                return;
            if (const auto row = editorRows.rowIndexForId(rowId); row >= 0)
                services.revealTimelineRow(row);
        });
        co_return true;
    }

    // A capture takes back what it collected when its body fails; a step
    // recorded nowhere is taken back here. Either way that failed leaves the
    // rows to be read again from the engine.
    bool reconcile = false;
    bool refusedClip = false;
    try
    {
        std::rethrow_exception(failure);
    }
    catch (const EditorUndoCaptureRollbackException&)
    {
        reconcile = true;
    }
    catch (const EditorStateError& error)
    {
        refusedClip = std::string(error.what()) == "audio_drop_insert_failed";
    }
    catch (...)
    {
    }
    if (! captured.empty())
    {
        auto rollingBack = reportFailureOf([captured] { return undoEditorActionsInReverse(captured); },
                                           "Failed to roll back File Browser new-row transaction: ");
        if (! co_await rollingBack)
            reconcile = true;
    }
    if (reconcile)
    {
        const std::string prefix = "Failed to reconcile rows after File Browser rollback: ";
        auto reloading = reportFailureOf([this] { return editorRows.reloadRowsFromEngine(false); }, prefix);
        if (co_await reloading)
        {
            auto recomputing = reportFailureOf([this] { return editorRows.recomputeAudibleState(); }, prefix);
            co_await recomputing;
        }
    }
    writeDebugLine("Failed to insert File Browser sample on a new row: ", async::describeError(failure));
    services.captureException(failure);
    // A clip the import refused has said why already.
    if (! refusedClip)
        showImportFailure(failure);
    co_return false;
}

std::shared_ptr<RowCreateUndoAction> EditorAudioImport::droppedRowStep(std::optional<std::int64_t> previousSelectedRowId,
                                                                       Json request, std::optional<std::int64_t> createdRowId)
{
    RowCreateUndoAction::Steps steps;
    steps.createRow = whileAlive(lifetime, [this](std::optional<std::int64_t> expected) {
        return appendDroppedAudioRow(expected, lifetime);
    });
    steps.deleteRow = whileAlive(lifetime, [this](std::int64_t rowId) { return deleteDroppedAudioRow(rowId, lifetime); });
    steps.select = whileAlive(lifetime, [this](std::optional<std::int64_t> rowId) {
        return editorRows.applyRowSelectionUndoState(rowId);
    });
    return std::make_shared<RowCreateUndoAction>(previousSelectedRowId, std::move(request), std::move(steps), createdRowId);
}

async::Task<bool> EditorAudioImport::reportFailureOf(std::function<async::Task<>()> work, std::string logPrefix)
{
    std::exception_ptr failure;
    try
    {
        auto running = work();
        co_await running;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (failure == nullptr)
        co_return true;
    writeDebugLine(logPrefix, async::describeError(failure));
    services.captureException(failure);
    co_return false;
}

async::Task<> EditorAudioImport::newRowDropSteps(std::shared_ptr<RowCreateUndoAction> rowStep, fs::path file, double timeMs,
                                                 async::CancellationToken alive)
{
    auto creating = undoManager.execute(rowStep);
    co_await creating;
    alive.throwIfCancelled();
    const auto row = editorRows.rowIndexForId(rowStep->currentRowId());
    if (row < 0)
        throw EditorStateError("row_create_result_missing");
    EditorClips::AudioFileImport import;
    import.file = std::move(file);
    import.row = editorRows.rowRefAt(row);
    import.startMs = std::max(0.0, timeMs);
    import.uploadMethod = "dragdrop";
    import.showLoadingOverlay = false;
    auto inserting = editorClips.insertAudioFileOnRow(std::move(import));
    if (! co_await inserting)
        throw EditorStateError("audio_drop_insert_failed");
}

async::Task<std::int64_t> EditorAudioImport::appendDroppedAudioRow(std::optional<std::int64_t> preferredRowId,
                                                                   async::CancellationToken alive)
{
    auto adding = editorRows.addRowImpl(preferredRowId);
    const auto added = co_await adding;
    alive.throwIfCancelled();
    if (! added.has_value())
        throw EditorStateError("row_create_failed");
    // Other row work may have added rows as well: the drop's is the one its add made.
    if (editorRows.rowIndexForId(*added) < 0)
        throw EditorStateError("row_create_result_invalid");
    co_return *added;
}

async::Task<> EditorAudioImport::deleteDroppedAudioRow(std::int64_t rowId, async::CancellationToken alive)
{
    const auto row = editorRows.rowIndexForId(rowId);
    if (row < 0)
        co_return;
    auto deleting = editorRows.deleteRowImpl(row);
    const bool deleted = co_await deleting;
    alive.throwIfCancelled();
    if (! deleted)
        throw EditorStateError("row_delete_failed");
}

async::Task<std::optional<EditorAudioImport::ResolvedImportRow>> EditorAudioImport::resolveAutoAudioImportRow()
{
    const auto alive = lifetime;
    const auto visibility = buildTimelineRowVisibilityMap(openProject.trackGroups, openProject.rows);
    const auto& rows = openProject.rows;
    const auto target = resolveAutoAudioImportTarget(
        [&rows](std::int64_t row) { return rows[static_cast<std::size_t>(row)].kind != TimelineRowKind::instrument; },
        [&visibility](std::int64_t row) { return ! visibility.visibleIndexForSourceIndex(static_cast<int>(row)).has_value(); },
        [this](std::int64_t row) { return editorClips.rowHasTimelineClip(row); }, editorRows.rowCount(),
        stateFields.selection.selectedRowIndex);
    if (target.kind == AudioImportTargetKind::existingRow && target.rowIndex.has_value())
        co_return ResolvedImportRow { *target.rowIndex, false };
    const auto after = target.insertAfterRowIndex;

    if (after.has_value() && editorRows.isValidRowIndex(*after))
    {
        auto inserting = editorRows.insertRowBelowImpl(*after);
        const auto inserted = co_await inserting;
        alive.throwIfCancelled();
        // Found by its id: other row work may have added rows while this
        // waited for the rows' queue, so the place below is not its own.
        if (const auto made = inserted.has_value() ? editorRows.rowIndexForId(*inserted) : -1; made >= 0)
            co_return ResolvedImportRow { made, true };
    }
    else
    {
        auto adding = editorRows.addRowImpl();
        const auto added = co_await adding;
        alive.throwIfCancelled();
        if (const auto made = added.has_value() ? editorRows.rowIndexForId(*added) : -1; made >= 0)
            co_return ResolvedImportRow { made, true };
    }
    editorNotices.showSmallNotice(editorNotices.translated("This device could not create another row right now."));
    co_return std::nullopt;
}

async::Task<> EditorAudioImport::confirmUserAudioImport(std::int64_t row)
{
    const auto alive = lifetime;
    auto expanding = editorRows.expandCollapsedGroupContainingRow(row);
    co_await expanding;
    alive.throwIfCancelled();
    const bool validRow = editorRows.isValidRowIndex(row);
    if (! openProject.clips.empty())
    {
        const auto& last = openProject.clips.back();
        if (last->rowIndex == row || (validRow && last->rowId == editorRows.rowIdAt(row)))
            editorClips.focusInsertedClipsAfterPaste({ last });
    }
    if (! isShown() || ! validRow)
        co_return;
    stateFields.selection.selectedRowIndex = row;
    services.refreshAudioEditorView();
    // The rebuilt timeline knows the row's place only after its frame.
    async::FrameScheduler::current().callAfterNextFrame(
        [this, row, alive] {
            if (! alive.isCancelled() && isShown())
                services.revealTimelineRow(row);
        });

    const auto& states = openProject.rowStates;
    const bool anySoloed = std::any_of(states.begin(), states.end(), [](const RowMixState& state) { return state.soloed; });
    const auto index = static_cast<std::size_t>(row);
    const bool thisSoloed = index < states.size() && states[index].soloed;
    const auto text = anySoloed && ! thisSoloed ? "Added to {name} (silent because another track is soloed)" : "Added to {name}";
    editorNotices.showSmallNotice(
        L10n::translateWithParams(editorNotices.l10nContext(), text, { { "name", editorRows.rowDisplayName(row) } }));
}

async::Task<> EditorAudioImport::pickAndInsertAudioTrack(std::optional<std::int64_t> explicitRow)
{
    return pickAndInsertAudioTrackBody(explicitRow, lifetime);
}

async::Task<> EditorAudioImport::pickAndInsertAudioTrackBody(std::optional<std::int64_t> explicitRow, async::CancellationToken alive)
{
    // A row menu answered, or an add panel left open, after the rights went
    // or once the exit began still comes here: no picker for a file that
    // could not go in (one opened during the exit outlives the editor).
    const auto mayPick = [this] { return services.canMutateProject() && ! stateFields.cloud.editorExitInProgress; };
    if (services.onboardingActive() || ! mayPick())
        co_return;
    if (stateFields.transport.isPlaying)
    {
        auto pausing = services.pausePlayback();
        co_await pausing;
        alive.throwIfCancelled();
        // The exit may have begun while the engine paused.
        if (! mayPick())
            co_return;
    }
    auto picking = runFilePickerRequest<fs::path>(
        [this] { return services.filePicker->pickFile(editorNotices.translated("Add Audio File")); });
    const auto picked = co_await picking;
    // The picker is a route above the editor's: an exit meanwhile leaves it up.
    alive.throwIfCancelled();
    if (! picked.has_value())
        co_return;
    InsertOptions options;
    options.row = explicitRow;
    options.confirmPlacement = true;
    options.enforceKnownAudioExtension = false;
    auto inserting = insertAudioFileAtTimeline(*picked, std::move(options));
    co_await inserting;
}

void EditorAudioImport::clearAuditionState()
{
    auto& audition = stateFields.sampleBrowser;
    audition.auditionedSamplePath.reset();
    audition.sampleAuditionActive = false;
    services.refreshAudioEditorView();
}

async::Task<> EditorAudioImport::auditionSampleFile(fs::path file)
{
    return auditionBody(std::move(file), lifetime);
}

async::Task<> EditorAudioImport::auditionBody(fs::path file, async::CancellationToken alive)
{
    if (! isSampleAudioFile(file) || ! co_await regularFileExists(file))
        co_return;
    auto& audition = stateFields.sampleBrowser;
    auto& player = *services.previewPlayer;
    if (audition.auditionedSamplePath == file.string() && player.state().value().playing)
    {
        auto stopping = stopSampleAudition();
        co_await stopping;
        co_return;
    }
    const auto generation = ++audition.sampleAuditionGeneration;
    if (stateFields.transport.isPlaying)
    {
        auto pausing = services.pausePlayback();
        co_await pausing;
        if (isShown())
        {
            stateFields.transport.isPlaying = false;
            services.refreshAudioEditorView();
        }
    }
    if (! isShown())
        co_return;
    audition.auditionedSamplePath = file.string();
    audition.sampleAuditionActive = true;
    services.refreshAudioEditorView();

    std::exception_ptr failure;
    try
    {
        auto route = services.ensurePlaybackRouteReady("samplePreview");
        if (! co_await route)
        {
            if (isShown())
                clearAuditionState();
            co_return;
        }
        auto stopping = player.stop();
        co_await stopping;
        auto loading = player.load(file);
        co_await loading;
        auto seeking = player.seek(std::chrono::milliseconds(0));
        co_await seeking;
        auto playing = player.play();
        co_await playing;
        co_return;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // An older start's failure says nothing about the audition that replaced it.
    if (! isShown() || generation != audition.sampleAuditionGeneration)
        co_return;
    clearAuditionState();
    // The player and the framework under it speak English that names the
    // device or the file: the user reads a text of the tables, the log the rest.
    const auto detail = tableFailureText(editorNotices.l10nContext(), failure);
    if (! detail.has_value() || failureErrorNumber(failure) != 0)
        writeDebugLine("Failed to preview sample: ", async::describeError(failure));
    editorNotices.showAppSnackBar(editorNotices.translated("Failed to preview sample") + ": "
                                  + detail.value_or(editorNotices.translated("The sample could not be played.")));
}

async::Task<> EditorAudioImport::stopSampleAudition()
{
    const auto alive = lifetime;
    auto& audition = stateFields.sampleBrowser;
    ++audition.sampleAuditionGeneration;
    try
    {
        auto stopping = services.previewPlayer->stop();
        co_await stopping;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (...)
    {
        // A player that cannot stop plays nothing new either.
    }
    alive.throwIfCancelled();
    if (isShown() && (audition.auditionedSamplePath.has_value() || audition.sampleAuditionActive))
        clearAuditionState();
}

} // namespace tramelo

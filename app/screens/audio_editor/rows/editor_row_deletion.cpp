#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/access/editor_access.h"
#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/editor_row_table.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_while_alive.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "embedding/async/waits.h"
#include "app/core/text_units.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/delete_row_action.h"
#include "app/helpers/timeline/track_group_reconciler.h"
#include "app/screens/audio_editor/editor_row_rules.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>

namespace tramelo
{

// ---- Deletion and clearing -------------------------------------------------

namespace
{
// Ends the waveform provider's mutation bracket when a deletion ends, unless
// the editor (and with it the provider) is already gone.
struct WaveformDetailMutation
{
    WaveformDetailProvider& provider;
    async::CancellationToken alive;
    ~WaveformDetailMutation()
    {
        if (! alive.isCancelled())
            provider.endMutation();
    }
};

// The clips of the list that sit on the row, with their list positions by clip id.
struct ClipsOnRow
{
    std::vector<EditorClip> clips;
    std::map<std::string, std::int64_t> positions;
};

ClipsOnRow clipsOnRowOf(const std::vector<EditorClip>& list, const std::function<bool(const AudioTrack&)>& onRow)
{
    ClipsOnRow found;
    for (std::size_t position = 0; position < list.size(); ++position)
    {
        if (! onRow(*list[position]))
            continue;
        found.clips.push_back(list[position]);
        if (auto clipId = trimmed(list[position]->clipId); ! clipId.empty())
            found.positions.try_emplace(std::move(clipId), static_cast<std::int64_t>(position));
    }
    return found;
}
} // namespace

async::Task<bool> EditorRows::deleteRowImpl(std::int64_t index)
{
    return runRowStructureOperation<bool>(
        [this, row = rowRefAt(index)] { return deleteRowBody(currentIndexOf(row), lifetime); });
}

async::Task<bool> EditorRows::deleteRowBody(std::int64_t index, Alive alive, KeepClips keepClips)
{
    if (! allowProjectMutation() || ! isValidRowIndex(index) || rowIdAt(index) < 0)
        co_return false;
    const auto rowId = rowIdAt(index);
    if (services.disableMonitoringBeforeRemovingRow)
    {
        auto asking = services.disableMonitoringBeforeRemovingRow(rowId);
        if (! co_await asking)
        {
            const auto context = editorNotices.l10nContext();
            editorNotices.showSmallNotice(L10n::translate(context, "Stop recording or restore the audio route before deleting this row."));
            co_return false;
        }
    }
    // Work begun before the deletion (live MIDI arming, waveform detail
    // requests) checks these and drops itself.
    ++stateFields.liveMidi.liveMidiArmEpoch;
    ++stateFields.waveforms.waveformDetailViewportGeneration;
    // Tile work waits until the rows settle; closed once on every way out.
    waveformDetailProvider.beginMutation();
    const WaveformDetailMutation mutation { waveformDetailProvider, alive };

    if (rowCount() == 1)
    {
        auto clearing = clearRowBody(index, alive, std::move(keepClips));
        co_await clearing;
        // The fresh row keeps the row id: a saved chain left under it would
        // put the deleted row's missing plug-ins back on it at the next save
        // or restore retry. The deletion's step keeps the chain it brings back.
        openProject.rowEffects[rowId] = {};
        openProject.leadRowOwnEffects.erase(rowId);
        auto renaming = TrameloEngine::renameRow(rowId, "Track 1");
        co_await renaming;
        auto iconing = TrameloEngine::setRowIcon(rowId, 0);
        co_await iconing;
        auto applying = applyRowsImpl({ newAudioRow("Track 1", rowId) }, false, false, alive);
        co_await applying;
        auto recomputing = recomputeAudibleImpl(alive);
        co_await recomputing;
        co_return true;
    }

    const auto rowClips = clipIndex.clipsOnRow(rowId);
    auto removing = TrameloEngine::removeRow(rowId);
    if (! co_await removing)
        co_return false;
    for (const auto& clip : rowClips)
        stateFields.clips.clipFadeRowByEngineId.erase(clip->engineClipId);
    auto leaving = clipsOnRowOf(openProject.clips, [rowId](const AudioTrack& clip) { return clip.rowId == rowId; });
    std::erase_if(openProject.clips, [rowId](const auto& clip) { return clip->rowId == rowId; });
    if (keepClips)
        keepClips(std::move(leaving.clips), std::move(leaving.positions));
    updateOverallDurationIfNeeded({}, rowClips);
    const auto at = rowIndexForId(rowId);
    auto rows = openProject.rows;
    if (at >= 0)
        rows.erase(rows.begin() + at);
    auto applying = applyRowsImpl(std::move(rows), false, true, alive);
    co_await applying;
    auto recomputing = recomputeAudibleImpl(alive);
    co_await recomputing;
    co_return true;
}

async::Task<> EditorRows::clearRowContent(std::int64_t index)
{
    return runRowStructureOperation<void>(
        [this, row = rowRefAt(index)] { return clearRowBody(currentIndexOf(row), lifetime); });
}

async::Task<> EditorRows::clearRowBody(std::int64_t index, Alive alive, KeepClips keepClips)
{
    if (! allowProjectMutation() || ! isValidRowIndex(index))
        co_return;
    const auto rowId = rowIdAt(index);
    auto onRow = clipsOnRowOf(openProject.clips, [rowId, index](const AudioTrack& clip) {
        return (rowId >= 0 && clip.rowId == rowId) || clip.rowIndex == index;
    });
    const auto& rowClips = onRow.clips;
    std::vector<std::int64_t> engineClipIds;
    for (const auto& clip : rowClips)
        engineClipIds.push_back(clip->engineClipId);
    auto unloading = requireNativeClipRemoval(engineClipIds);
    co_await unloading;
    if (! allowProjectMutation())
        co_return;
    // Only the clips still in the list go with the row: one its own step
    // deleted during the wait comes back with that step, not twice.
    std::vector<EditorClip> erased;
    std::map<std::string, std::int64_t> erasedPositions;
    for (const auto& removed : rowClips)
    {
        auto& clips = openProject.clips;
        const auto found = std::find_if(clips.begin(), clips.end(),
                                        [&removed](const auto& clip) { return clip.isSameObject(removed); });
        if (found != clips.end())
        {
            clips.erase(found);
            erased.push_back(removed);
            if (const auto position = onRow.positions.find(trimmed(removed->clipId)); position != onRow.positions.end())
                erasedPositions.insert(*position);
        }
        stateFields.clips.clipFadeRowByEngineId.erase(removed->engineClipId);
    }
    updateOverallDurationIfNeeded({}, rowClips);
    if (keepClips)
        keepClips(std::move(erased), std::move(erasedPositions));

    auto listing = TrameloEngine::getTrackEffectsForRow(index);
    const auto effects = co_await listing;
    for (auto position = static_cast<std::int64_t>(effects.size()) - 1; position >= 0; --position)
    {
        if (! canMutateProject())
            co_return;
        auto removing = TrameloEngine::removeTrackEffect(index, position);
        co_await removing;
    }
    if (! allowProjectMutation() || ! isValidRowIndex(index))
        co_return;

    rowTable.syncRowLocalStateToRowCount();
    openProject.rowStates[static_cast<std::size_t>(index)] = EditorRowTable::newRowMixState();
    auto gaining = TrameloEngine::setRowGain(index, 2.0);
    co_await gaining;
    auto panning = TrameloEngine::setRowPan(index, 0.5);
    co_await panning;
    auto automating = syncNativeAutomationForRow(index);
    co_await automating;
    auto recomputing = recomputeAudibleImpl(alive);
    co_await recomputing;
}

} // namespace tramelo

namespace tramelo
{

// ---- Undoable deletion and restore -----------------------------------------

std::optional<EditorRows::DeletedRowSnapshot>
EditorRows::captureDeletedRowSnapshot(std::int64_t index) const
{
    if (! isValidRowIndex(index))
        return std::nullopt;
    DeletedRowSnapshot snapshot;
    const auto at = static_cast<std::size_t>(index);
    snapshot.originalIndex = index;
    snapshot.row = cloneTimelineRow(openProject.rows[at]);
    snapshot.wasOnlyRow = rowCount() == 1;
    const auto rowId = snapshot.row.rowId;
    auto captured = captureRowUiStateById();
    if (const auto found = captured.find(rowId); found != captured.end())
        snapshot.uiState = std::move(found->second);
    if (const auto saved = openProject.rowEffects.find(rowId); saved != openProject.rowEffects.end())
        snapshot.rowEffects = saved->second;
    if (const auto own = openProject.leadRowOwnEffects.find(rowId); own != openProject.leadRowOwnEffects.end())
        snapshot.leadOwnEffects = own->second;
    auto onRow = clipsOnRowOf(openProject.clips, [rowId, index](const AudioTrack& clip) {
        return rowId >= 0 ? clip.rowId == rowId : clip.rowIndex == index;
    });
    snapshot.clips = std::move(onRow.clips);
    snapshot.originalClipIndexes = std::move(onRow.positions);
    const auto selected = stateFields.selection.selectedRowIndex;
    if (isValidRowIndex(selected))
        snapshot.previousSelectedRowId = rowIdAt(selected);
    snapshot.nextSelectedRowId = snapshot.previousSelectedRowId;
    if (selected == index)
    {
        snapshot.nextSelectedRowId = std::nullopt;
        if (isValidRowIndex(index + 1))
            snapshot.nextSelectedRowId = rowIdAt(index + 1);
        else if (index >= 1)
            snapshot.nextSelectedRowId = rowIdAt(index - 1);
    }
    auto& groups = snapshot.trackGroups.emplace();
    for (const auto& group : openProject.trackGroups)
        groups.push_back(cloneTrackGroup(group));
    snapshot.setAsideClips = preservedProjectTracksOnRow(openProject, index);
    return snapshot;
}

async::Task<std::optional<EffectChain>> EditorRows::liveRowChain(std::int64_t rowId, [[maybe_unused]] Alive alive)
{
    const auto index = rowIndexForId(rowId);
    if (rowId < 0 || index < 0)
        co_return std::nullopt;
    auto reading = services.captureRowEffects(index);
    auto live = co_await reading;
    // A chain read while the row moved may be another row's: the saved one stands.
    if (rowIndexForId(rowId) != index || live.rowId != rowId)
        co_return std::nullopt;
    // A row that never had a chain keeps having none: nothing to rebuild.
    if (live.effects.empty() && ! openProject.rowEffects.contains(rowId))
        co_return std::nullopt;
    co_return std::move(live.effects);
}

async::Task<std::optional<EffectChain>> EditorRows::liveLeadOwnChain(std::int64_t rowId, [[maybe_unused]] Alive alive)
{
    const auto index = rowIndexForId(rowId);
    if (rowId < 0 || index < 0 || trackGroupLedBy(openProject.trackGroups, rowId) == nullptr)
        co_return std::nullopt;
    auto reading = services.captureLeadRowOwnEffects(index);
    auto live = co_await reading;
    if (rowIndexForId(rowId) != index || live.rowId != rowId || trackGroupLedBy(openProject.trackGroups, rowId) == nullptr)
        co_return std::nullopt;
    co_return std::move(live.effects);
}

async::Task<> EditorRows::deleteRow(std::int64_t index)
{
    // Before the snapshot, which takes the groups as they are now.
    endLiveGesturesBeforeRowChange();
    auto captured = captureDeletedRowSnapshot(index);
    if (! captured.has_value())
        return async::Task<>::completed();
    auto snapshot = std::make_shared<DeletedRowSnapshot>(std::move(*captured));
    DeleteRowAction::Steps steps;
    const auto fallbackIndex = snapshot->originalIndex;
    // Each part of the step starts after the one before it settled: the
    // editor may have closed in the turns between.
    steps.deleteRow = whileAlive(lifetime, [this, fallbackIndex, snapshot](std::int64_t rowId) {
        return deleteRowForUndo(
            rowId, fallbackIndex, [snapshot](EffectChain chain) { snapshot->rowEffects = std::move(chain); },
            [snapshot](EffectChain chain) { snapshot->leadOwnEffects = std::move(chain); },
            [snapshot](GroupChains chains) { snapshot->groupChains = std::move(chains); },
            [snapshot](std::vector<EditorClip> clips, std::map<std::string, std::int64_t> positions) {
                snapshot->clips = std::move(clips);
                snapshot->originalClipIndexes = std::move(positions);
            },
            lifetime);
    });
    steps.restoreRow = whileAlive(lifetime, [this, snapshot] { return restoreDeletedRowFromSnapshot(snapshot); });
    steps.select = whileAlive(lifetime, [this](std::optional<std::int64_t> rowId) { return applyRowSelectionUndoState(rowId); });
    return undoHistory.manager().execute(std::make_shared<DeleteRowAction>(snapshot, std::move(steps)));
}

async::Task<> EditorRows::deleteRowForUndo(std::int64_t rowId, std::int64_t fallbackIndex, KeepChain keepChain,
                                           KeepChain keepOwnChain, KeepGroupChains keepGroupChains, KeepClips keepClips,
                                           Alive alive)
{
    auto index = rowIndexForId(rowId);
    if (index < 0)
    {
        if (rowCount() == 0)
            co_return;
        index = std::clamp<std::int64_t>(fallbackIndex, 0, rowCount() - 1);
    }
    // The row's set-aside clips go with its other clips: kept, they would
    // open on whichever row takes the row's place. The step keeps them.
    const auto setAside = preservedProjectTracksOnRow(openProject, index);
    auto deleting = runRowStructureOperation<bool>([this, row = rowRefAt(index), rowId, keepChain, keepOwnChain, keepGroupChains,
                                                    keepClips] {
        return deleteRowKeepingChain(row, rowId, keepChain, keepOwnChain, keepGroupChains, keepClips, lifetime);
    });
    if (! co_await deleting)
        throw EditorStateError("row_delete_failed");
    for (const auto& [key, track] : setAside)
        openProject.preservedTracks.erase(key);
    // Closing the piano roll on a deleted clip comes with the MIDI clip editor.
}

async::Task<bool> EditorRows::deleteRowKeepingChain(RowRef row, std::int64_t stepRowId, KeepChain keepChain,
                                                    KeepChain keepOwnChain, KeepGroupChains keepGroupChains,
                                                    KeepClips keepClips, Alive alive)
{
    // Read in the row's turn, right before it goes: its undo brings back this
    // chain. A row found by the fallback index is another row: its chain is not the step's.
    if (row.rowId == stepRowId)
    {
        auto reading = liveRowChain(row.rowId, alive);
        if (auto live = co_await reading; live.has_value())
            keepChain(std::move(*live));
        // A lead's own chain, beside the group's, as it plays now.
        if (keepOwnChain)
        {
            auto readingOwn = liveLeadOwnChain(row.rowId, alive);
            if (auto own = co_await readingOwn; own.has_value())
                keepOwnChain(std::move(*own));
        }
        // A group left with one row goes with the row; one the row led goes
        // with the row's own chain, kept above.
        if (keepGroupChains)
        {
            std::vector<std::string> dropping;
            for (const auto& group : openProject.trackGroups)
                if (std::find(group.rowIds.begin(), group.rowIds.end(), row.rowId) != group.rowIds.end()
                    && group.rowIds.size() <= 2 && group.rowIds.front() != row.rowId)
                    dropping.push_back(group.id);
            if (! dropping.empty())
            {
                auto readingGroups = liveGroupChains(std::move(dropping), alive);
                keepGroupChains(co_await readingGroups);
            }
        }
    }
    // The clips that go are the ones the step brings back: a clip moved onto
    // the row while the deletion waited goes with it.
    auto deleting = deleteRowBody(currentIndexOf(row), alive, row.rowId == stepRowId ? keepClips : KeepClips {});
    co_return co_await deleting;
}

async::Task<> EditorRows::applyRowSelectionUndoState(std::optional<std::int64_t> rowId)
{
    if (! rowId.has_value())
    {
        stateFields.selection.selectedRowIndex = -1;
        refreshAudioEditorView();
        return async::Task<>::completed();
    }
    const auto index = rowIndexForId(*rowId);
    if (index < 0)
        return async::Task<>::failed(std::make_exception_ptr(EditorStateError("row_selection_undo_target_missing")));
    stateFields.selection.selectedRowIndex = index;
    refreshAudioEditorView();
    return async::Task<>::completed();
}

std::vector<TimelineRow> EditorRows::applyCurrentTrackGroupMembership(const std::vector<TimelineRow>& rows) const
{
    std::map<std::int64_t, std::string> groupOf;
    for (const auto& group : openProject.trackGroups)
        for (const auto id : group.rowIds)
            groupOf[id] = group.id;
    std::vector<TimelineRow> copies;
    for (const auto& row : rows)
    {
        auto copy = cloneTimelineRow(row);
        const auto found = groupOf.find(row.rowId);
        copy.groupId = found != groupOf.end() ? found->second : std::string();
        copies.push_back(std::move(copy));
    }
    return copies;
}

void EditorRows::restoreDeletedRowGroups(const DeletedRowSnapshot& snapshot, std::int64_t newRowId)
{
    if (! snapshot.trackGroups.has_value())
        return;
    openProject.trackGroups.clear();
    for (const auto& group : *snapshot.trackGroups)
    {
        auto restored = cloneTrackGroup(group);
        std::replace(restored.rowIds.begin(), restored.rowIds.end(), snapshot.row.rowId, newRowId);
        openProject.trackGroups.push_back(std::move(restored));
    }
}

async::Task<std::int64_t> EditorRows::restoreDeletedRowFromSnapshot(
    std::shared_ptr<const DeletedRowSnapshot> snapshot)
{
    return runRowStructureOperation<std::int64_t>(
        [this, snapshot] { return restoreDeletedRowBody(snapshot, lifetime); });
}

async::Task<std::int64_t> EditorRows::restoreDeletedRowBody(std::shared_ptr<const DeletedRowSnapshot> snapshot,
                                                                         Alive alive)
{
    const auto& saved = snapshot->row;
    const auto oldId = saved.rowId;
    const auto groupsBefore = trackGroupIdSet();
    // Only a real id is asked for again; without one the engine's answer stands.
    const auto preferred = oldId >= 1 ? std::optional<std::int64_t>(oldId) : std::nullopt;
    std::int64_t index = 0;
    std::int64_t rowId = oldId;
    // The reset row is found by its id: a row added since may sit above it,
    // and after a redo that removed it the row is gone and comes back by an
    // ordinary insert.
    const auto resetAt = oldId >= 1 ? rowIndexForId(oldId) : 0;
    if (snapshot->wasOnlyRow && (rowCount() == 0 || resetAt >= 0))
    {
        if (rowCount() > 0)
        {
            index = resetAt;
            rowId = rowIdAt(resetAt);
            auto renaming = TrameloEngine::renameRow(rowId, saved.name);
            co_await renaming;
            auto iconing = TrameloEngine::setRowIcon(rowId, saved.iconId);
            co_await iconing;
        }
        else
        {
            auto adding = TrameloEngine::addRow(saved.name, saved.iconId, preferred);
            rowId = co_await adding;
            if (rowId < 0)
                co_return oldId;
            index = snapshot->originalIndex;
        }
        restoreDeletedRowGroups(*snapshot, rowId);
        auto row = cloneTimelineRow(saved);
        row.rowId = rowId;
        // Rows added since without a step of their own (a mix capture's row)
        // stay: the engine still holds them.
        auto rows = openProject.rows;
        if (const auto at = rowIndexForId(rowId); at >= 0 && rowId >= 0)
            rows[static_cast<std::size_t>(at)] = std::move(row);
        else if (rows.empty())
            rows.push_back(std::move(row));
        else
            rows.front() = std::move(row);
        auto applying = applyRowsImpl(applyCurrentTrackGroupMembership(rows), false, false, alive);
        co_await applying;
        const auto placed = rowId >= 0 ? rowIndexForId(rowId) : -1;
        index = placed >= 0 ? placed : std::min<std::int64_t>(index, rowCount() - 1);
    }
    else
    {
        index = std::clamp<std::int64_t>(snapshot->originalIndex, 0, rowCount());
        std::int64_t answered = -1;
        if (rowCount() > 0 && index < rowCount())
        {
            auto inserting = TrameloEngine::insertRowAbove(rowIdAt(index), saved.name, saved.iconId, preferred);
            answered = co_await inserting;
        }
        else if (rowCount() > 0)
        {
            auto inserting = TrameloEngine::insertRowBelow(rowIdAt(rowCount() - 1), saved.name, saved.iconId, preferred);
            answered = co_await inserting;
            index = rowCount();
        }
        else
        {
            auto adding = TrameloEngine::addRow(saved.name, saved.iconId, preferred);
            answered = co_await adding;
            index = 0;
        }
        if (answered < 0)
            throw EditorStateError("row_restore_failed");
        if (preferred.has_value() && answered != *preferred)
            throw EditorStateError("row_restore_identity_mismatch");
        rowId = answered;
        auto renaming = TrameloEngine::renameRow(rowId, saved.name);
        co_await renaming;
        auto iconing = TrameloEngine::setRowIcon(rowId, saved.iconId);
        co_await iconing;
        restoreDeletedRowGroups(*snapshot, rowId);
        auto rows = openProject.rows;
        index = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(rows.size()));
        auto restored = cloneTimelineRow(saved);
        restored.rowId = rowId;
        rows.insert(rows.begin() + index, std::move(restored));
        auto applying = applyRowsImpl(applyCurrentTrackGroupMembership(rows), false, true, alive);
        co_await applying;
        index = rowIndexForId(rowId);
    }

    auto addingClips = restoreDeletedRowClips(index, snapshot->clips, alive);
    const auto clipFailures = co_await addingClips;
    for (auto [key, track] : snapshot->setAsideClips)
    {
        track.entry["rowIndex"] = index;
        track.entry["rowId"] = rowId;
        track.rowId = rowId;
        openProject.preservedTracks[key] = std::move(track);
    }
    restoreClipOrderIndexes(snapshot->originalClipIndexes);
    // The saved chain comes back with the row and is rebuilt in the engine.
    if (snapshot->rowEffects.has_value())
    {
        auto rebuilding = restoreSavedRowEffects({ index, rowId, *snapshot->rowEffects });
        co_await rebuilding;
    }
    // Only a row that leads its group again has an own chain apart from the one its calls reach.
    if (snapshot->leadOwnEffects.has_value() && trackGroupLedBy(openProject.trackGroups, rowId) != nullptr)
    {
        auto rebuilding = services.restoreLeadRowOwnEffects({ index, rowId, *snapshot->leadOwnEffects });
        co_await rebuilding;
    }
    auto givingBack = giveBackGroupChains(snapshot->groupChains, groupsBefore, alive);
    co_await givingBack;
    auto restoringState = restoreDeletedRowState(index, *snapshot, alive);
    co_await restoringState;
    auto recomputing = recomputeAudibleImpl(alive);
    co_await recomputing;
    updateOverallDurationIfNeeded();
    refreshAudioEditorView();
    // The row stands with all it could take back; the step still fails, naming
    // what it lost, rather than pass as a whole restore. A failed step leaves
    // the history, so ending at the failure would have lost the rest for good.
    if (! clipFailures.empty())
        std::rethrow_exception(clipFailures.front());
    co_return rowId;
}

async::Task<std::vector<std::exception_ptr>> EditorRows::restoreDeletedRowClips(std::int64_t index,
                                                                                  std::vector<EditorClip> clips,
                                                                                  [[maybe_unused]] Alive alive)
{
    std::vector<std::exception_ptr> failures;
    for (const auto& clip : clips)
    {
        // A copy: the snapshot keeps its clips as captured for the next undo.
        auto settings = *clip;
        settings.file = followProjectFolderMoves(std::move(settings.file), stateFields.clips.projectFolderMoves);
        settings.rowIndex = index;
        settings.rowId = rowIdAt(index);
        settings.engineClipId = -1;
        if (clip->isMidi())
        {
            // Until the MIDI clip adder exists a MIDI clip comes back into the
            // list only, without an engine clip.
            const EditorClip copy(AudioTrack::create(std::move(settings)));
            openProject.clips.push_back(copy);
            clipIndex.indexClip(copy);
            continue;
        }
        try
        {
            auto adding = services.readdDeletedRowClip(std::move(settings));
            co_await adding;
        }
        catch (const async::Cancelled&)
        {
            throw;
        }
        catch (...)
        {
            failures.push_back(std::current_exception());
        }
    }
    co_return failures;
}

async::Task<> EditorRows::restoreDeletedRowState(std::int64_t index, const DeletedRowSnapshot& snapshot,
                                                 [[maybe_unused]] Alive alive)
{
    if (! isValidRowIndex(index))
        co_return;
    const auto at = static_cast<std::size_t>(index);
    rowTable.syncRowLocalStateToRowCount();
    auto mix = snapshot.uiState.mix;
    mix.gain = carriedRowGain(mix.gain);
    openProject.rowStates[at] = mix;
    auto local = snapshot.uiState.local;
    local.muteApplied.reset();   // a new engine row: the recompute that follows must send its mute
    rowTable.localState(at) = local;
    const auto restoreHold = [index](auto& byRow, const auto& value) {
        if (value.has_value())
            byRow[index] = *value;
        else
            byRow.erase(index);
    };
    restoreHold(rowTable.heldPeakDb, snapshot.uiState.heldPeakDb);
    restoreHold(rowTable.peakHoldLastUpdate, snapshot.uiState.peakHoldLastUpdate);
    restoreHold(rowTable.peakHoldFreezeUntil, snapshot.uiState.peakHoldFreezeUntil);
    auto gaining = TrameloEngine::setRowGain(index, mix.gain);
    co_await gaining;
    auto panning = TrameloEngine::setRowPan(index, mix.pan);
    co_await panning;
    // Automation targets are rediscovered by the target discovery; this row's curves go now.
    auto automating = syncNativeAutomationForRow(index);
    co_await automating;
}

} // namespace tramelo

// Duplicating rows: copies of rows with their clips, chains and mix state,
// made as one block below the lowest source row, and their removal on undo.

#include "app/screens/audio_editor/rows/editor_row_commands.h"
#include "app/core/text_units.h"
#include "app/helpers/timeline/track_group_reconciler.h"
#include "app/screens/audio_editor/clip_lookups.h"
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/screens/audio_editor/duplicate_rows_action.h"
#include "app/screens/audio_editor/effects/editor_fx_panel_registrations.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/project_folder_moves.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <optional>
#include <set>

namespace tramelo
{

namespace
{
// The fields a copy of a clip takes over; its row, ids and engine state are the adder's.
AudioTrack clipCopyFields(const AudioTrack& source)
{
    AudioTrack copy;
    copy.clipKind = source.clipKind;
    copy.file = source.file;
    copy.label = source.label;
    copy.offset = source.offset;
    copy.sourceLength = source.sourceLength;
    copy.trimStartRequested = source.trimStartRequested;
    copy.trimEndRequested = source.trimEndRequested;
    copy.gain = source.gain;
    copy.pitchSemitones = source.pitchSemitones;
    copy.sourceTempoBpm = source.sourceTempoBpm;
    copy.stretchToProjectTempo = source.stretchToProjectTempo;
    copy.tempoStretchPreservePitch = source.tempoStretchPreservePitch;
    copy.tempoWarpMode = source.tempoWarpMode;
    copy.crossfade = source.crossfade;
    copy.volumeAutomation = source.volumeAutomation;
    if (source.isMidi())
    {
        copy.instrumentId = source.instrumentId;
        copy.instrumentName = source.instrumentName;
        copy.instrumentParams = source.instrumentParams;
        copy.midiNotes = source.midiNotes;
        copy.hostedInstrumentStateBase64 = source.hostedInstrumentStateBase64;
    }
    else
    {
        copy.normalizeVolume = source.normalizeVolume;
        copy.normalizeGain = source.normalizeGain;
        copy.preNormalizeGain = source.preNormalizeGain;
        copy.isReversed = source.isReversed;
    }
    // A blank clip id: the copy is made a fresh one.
    return AudioTrack::create(std::move(copy));
}
} // namespace

std::string EditorRowCommands::duplicateRowName(std::string_view name) const
{
    auto base = trimmed(name);
    if (base.empty())
        base = "Track";
    std::set<std::string> taken;
    for (const auto& row : openProject.rows)
        taken.insert(trimmed(row.name));
    auto candidate = base + " Copy";
    for (int n = 2; taken.count(candidate) != 0; ++n)
        candidate = base + " Copy " + std::to_string(n);
    return candidate;
}

// The sources are taken now, as the rows stand when the user asks; the copies
// are made in the structure queue after the row work queued before them.
async::Task<> EditorRowCommands::duplicateRows(std::vector<std::int64_t> indices)
{
    if (! allowProjectMutation())
        return async::Task<>::completed();
    std::set<std::int64_t> valid;
    for (const auto index : indices)
        if (editorRows.isValidRowIndex(index))
            valid.insert(index);
    if (valid.empty())
        return async::Task<>::completed();
    Snapshots snapshots;
    std::vector<EditorClip> sourceClips;
    for (const auto index : valid)
    {
        auto snapshot = editorRows.captureDeletedRowSnapshot(index);
        if (! snapshot.has_value())
            return async::Task<>::completed();
        sourceClips.insert(sourceClips.end(), snapshot->clips.begin(), snapshot->clips.end());
        snapshots.push_back(std::make_shared<const DeletedRowSnapshot>(std::move(*snapshot)));
    }
    const auto anchor = editorRows.rowIdAt(*valid.rbegin());
    if (anchor < 0)
        return async::Task<>::completed();

    auto ids = std::make_shared<DuplicateIds>();
    for (const auto& clip : sourceClips)
        ids->clipSources.try_emplace(clip.get(), *clip);
    auto create = [this, snapshots, anchor, ids] {
        return editorRows.runRowStructureOperation<std::vector<std::int64_t>>(
            [this, snapshots, anchor, ids] { return createDuplicatedRows(snapshots, anchor, ids, lifetime); });
    };
    auto remove = [this](std::vector<std::int64_t> rowIds) {
        return editorRows.runRowStructureOperation<std::vector<std::int64_t>>(
            [this, rowIds = std::move(rowIds)] { return removeDuplicatedRows(rowIds, lifetime); });
    };
    const auto* description = snapshots.size() == 1 ? "Duplicate row" : "Duplicate rows";
    return undoHistory.manager().execute(std::make_shared<DuplicateRowsAction>(
        description, audioFileNamesOf(sourceClips), std::move(create), std::move(remove)));
}

async::Task<std::vector<std::int64_t>> EditorRowCommands::createDuplicatedRows(Snapshots snapshots,
                                                                               std::int64_t anchorRowId,
                                                                               std::shared_ptr<DuplicateIds> ids,
                                                                               Alive alive)
{
    // The copies take the chains their sources play when the first copies
    // are made (a redo makes the same again), read in the rows' turn.
    if (! ids->chainsRead)
    {
        ids->chainsRead = true;
        for (const auto& snapshot : snapshots)
        {
            auto reading = editorRows.liveRowChain(snapshot->row.rowId, alive);
            if (auto live = co_await reading; live.has_value())
                ids->chains[snapshot->row.rowId] = std::move(*live);
        }
    }
    auto position = editorRows.rowIndexForId(anchorRowId);
    if (position < 0)
        position = editorRows.rowCount() - 1;
    std::vector<std::int64_t> created;
    // Every row the engine made for this run, a half-made one included.
    std::vector<std::int64_t> made;
    ClipCopyTally tally;
    std::exception_ptr failure;
    try
    {
        for (const auto& snapshot : snapshots)
        {
            auto inserting = insertDuplicatedRow(snapshot, position, made, ids, tally, alive);
            const auto index = co_await inserting;
            if (index < 0)
                continue;
            created.push_back(editorRows.rowIdAt(index));
            position = index;
        }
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
        // A copy failed halfway: the step records nothing, so this run's rows
        // go again before the failure reaches the caller. A row only the
        // engine holds (the editor never took it) is removed there alone.
        std::vector<std::int64_t> shown;
        for (const auto rowId : made)
        {
            if (editorRows.rowIndexForId(rowId) >= 0)
            {
                shown.push_back(rowId);
                continue;
            }
            auto removing = TrameloEngine::removeRow(rowId);
            co_await removing;
        }
        auto removing = removeDuplicatedRows(shown, alive);
        co_await removing;
        std::rethrow_exception(failure);
    }
    if (created.empty())
        co_return created;
    auto recomputing = editorRows.recomputeAudibleImpl(alive);
    co_await recomputing;
    editorClips.updateOverallDurationIfNeeded({}, {}, true, true);
    services.refreshAudioEditorView({});
    // The rows were made: a clip's own notice would say nothing was.
    editorClips.showClipsNotAdded(tally.notAdded, tally.total);
    co_return created;
}

async::Task<std::int64_t> EditorRowCommands::insertDuplicatedRow(std::shared_ptr<const DeletedRowSnapshot> snapshot,
                                                                 std::int64_t position, std::vector<std::int64_t>& made,
                                                                 std::shared_ptr<DuplicateIds> ids, ClipCopyTally& tally,
                                                                 Alive alive)
{
    if (! allowProjectMutation() || ! editorRows.isValidRowIndex(position) || editorRows.rowIdAt(position) < 0)
        co_return -1;
    const auto& source = snapshot->row;
    auto name = duplicateRowName(source.name);
    const auto earlier = ids->rows.find(source.rowId);
    std::optional<std::int64_t> preferred;
    if (earlier != ids->rows.end())
        preferred = earlier->second;
    auto inserting = TrameloEngine::insertRowBelow(editorRows.rowIdAt(position), name, source.iconId, preferred);
    auto rowId = co_await inserting;
    if (rowId < 0 && preferred.has_value())
    {
        auto fresh = TrameloEngine::insertRowBelow(editorRows.rowIdAt(position), name, source.iconId);
        rowId = co_await fresh;
    }
    if (rowId < 0)
        co_return -1;
    made.push_back(rowId);
    ids->rows[source.rowId] = rowId;

    auto rows = openProject.rows;
    auto copy = cloneTimelineRow(source);
    copy.rowId = rowId;
    copy.name = std::move(name);
    copy.groupId.clear();
    rows.insert(rows.begin() + position + 1, std::move(copy));
    auto applying = editorRows.applyRowsImpl(std::move(rows), false, true, alive);
    co_await applying;
    const auto index = editorRows.rowIndexForId(rowId);
    if (index < 0)
        throw EditorStateError("row_duplicate_result_missing");

    auto copyingClips = duplicateRowClips(index, snapshot->clips, ids, tally, alive);
    co_await copyingClips;
    // The source's chain goes with the copy and is rebuilt in the engine.
    const auto live = ids->chains.find(source.rowId);
    if (live != ids->chains.end() || snapshot->rowEffects.has_value())
    {
        auto rebuilding = editorRows.restoreSavedRowEffects(
            { index, rowId, live != ids->chains.end() ? live->second : *snapshot->rowEffects });
        co_await rebuilding;
    }
    auto restoring = editorRows.restoreDeletedRowState(index, *snapshot, alive);
    co_await restoring;
    // The copy's effect views were made before its chain was restored: they read it again.
    fxPanels.rowFxRefresh(index);
    co_return index;
}

async::Task<> EditorRowCommands::duplicateRowClips(std::int64_t index, std::vector<EditorClip> clips,
                                                   std::shared_ptr<DuplicateIds> ids, ClipCopyTally& tally,
                                                   [[maybe_unused]] Alive alive)
{
    // A clip the engine refuses is left out of the copy: the user hears how
    // many, rather than finding a copy that only looks whole. Both adders
    // give up quietly in places, so a copy counts as added when it is listed.
    const auto added = [this](const std::string& clipId) {
        return clipIndexForPersistentId(openProject.clips, clipId) >= 0;
    };
    for (const auto& clip : clips)
    {
        auto copy = clipCopyFields(ids->clipSources.at(clip.get()));
        // The values were taken when the copy was asked for, but not its
        // file: a save may have gathered the source under another name since,
        // and the project's folder may have moved.
        copy.file = followProjectFolderMoves(clip->file, stateFields.clips.projectFolderMoves);
        if (const auto earlier = ids->clips.find(clip->clipId); earlier != ids->clips.end())
            copy.clipId = earlier->second;
        else
            ids->clips[clip->clipId] = copy.clipId;
        copy.rowIndex = index;
        copy.rowId = editorRows.rowIdAt(index);
        const auto clipId = copy.clipId;
        ++tally.total;
        if (copy.isMidi())
        {
            auto adding = editorClips.addMidiTrack(std::move(copy));
            co_await adding;
        }
        else
        {
            auto add = EditorClips::clipAddFromCopy(std::move(copy));
            add.waveformOf = clip;
            add.rowAlreadyEnsured = true;
            add.notifyUi = false;
            add.updateProjectDuration = false;
            add.assumeFreshEngineDefaults = true;
            auto adding = editorClips.addAudioTrackFromProjectFile(std::move(add));
            co_await adding;
        }
        if (! added(clipId))
            ++tally.notAdded;
    }
}

// Each row by its id, wherever it is now.
async::Task<std::vector<std::int64_t>> EditorRowCommands::removeDuplicatedRows(std::vector<std::int64_t> rowIds,
                                                                               Alive alive)
{
    std::set<std::int64_t> indices;
    for (const auto rowId : rowIds)
        if (const auto index = editorRows.rowIndexForId(rowId); index >= 0)
            indices.insert(index);
    std::vector<std::int64_t> left;
    if (indices.empty())
        co_return left;
    for (auto index = indices.rbegin(); index != indices.rend(); ++index)
    {
        const auto rowId = editorRows.rowIdAt(*index);
        auto deleting = editorRows.deleteRowBody(*index, alive);
        if (! co_await deleting)
            left.insert(left.begin(), rowId);
    }
    auto recomputing = editorRows.recomputeAudibleImpl(alive);
    co_await recomputing;
    editorClips.updateOverallDurationIfNeeded({}, {}, true, true);
    services.refreshAudioEditorView({});
    co_return left;
}

} // namespace tramelo

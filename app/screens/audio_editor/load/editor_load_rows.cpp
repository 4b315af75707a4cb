// Rows of a loading project, the rollback of a refused clip publication and
// the clip file re-pointing after a project folder rename.
#include "app/screens/audio_editor/load/editor_load.h"
#include "app/helpers/audio_project_persistence.h"
#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/clip_waveform_extractor.h"
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/screens/audio_editor/editor_row_table.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/effects/editor_effect_chains.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/project_audio_reference.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;

// A missing id reads as -1, which the identity check below rejects like any other id that is not
// above 0.
std::int64_t savedRowId(const Json& row)
{
    return integerField(row, "rowId").value_or(-1);
}

// The text form of "name"; the identity path takes any value.
std::optional<std::string> savedRowNameText(const Json& row)
{
    // An absent name and a null one both give no value, so the caller falls back to its numbered
    // default.
    const auto* name = presentField(row, "name");
    if (name == nullptr || name->is_null())
        return std::nullopt;
    return textOfValue(*name);
}

// Every saved id above 0 and none twice: the rows keep their saved ids.
bool hasExplicitIdentities(const std::vector<Json>& rows)
{
    // One bad id decides for the whole project: 4, 7, 4 fails at the second 4, and the rows are
    // then matched by position. An empty list also fails, leaving the count-based path to provide
    // rows.
    if (rows.empty())
        return false;
    std::set<std::int64_t> seen;
    for (const auto& row : rows)
        if (const auto id = savedRowId(row); id <= 0 || ! seen.insert(id).second)
            return false;
    return true;
}

// Whether the path lies inside the folder, compared by path components: a
// sibling folder whose name merely starts the same is not inside.
bool isInsideFolder(const fs::path& path, const fs::path& folder)
{
    // Normalising works on the text alone, so it also serves a folder that no longer exists on
    // disk. With the folder /p/audio, the path /p/audio2/a.wav fails at the component audio2,
    // although the strings start alike.
    const auto normalPath = path.lexically_normal();
    const auto normalFolder = folder.lexically_normal();
    auto p = normalPath.begin();
    for (auto f = normalFolder.begin(); f != normalFolder.end(); ++f, ++p)
    {
        if (f->empty() && std::next(f) == normalFolder.end())
            break;   // a trailing separator
        if (p == normalPath.end() || *p != *f)
            return false;
    }
    // Something must remain after the folder's components: the folder itself does not count as
    // inside.
    return p != normalPath.end();
}

} // namespace

// Brings the engine's rows in line with the saved ones, then builds the editor's rows from both.
// Saved rows with usable ids are recreated under those ids, and there a failure throws. Otherwise
// only the number of rows is matched, and a refused add or remove just ends the matching. The
// engine is read back after each stage, so later steps work on the rows it really holds.
async::Task<> EditorLoad::restoreRowsFromProjectJson(std::vector<Json> rows, Json clips, Alive alive)
{
    // Copied before the rows are reloaded and put back near the end, ahead of the seeding of
    // missing groups.
    auto groupCopies = openProject.trackGroups;
    const bool emptyProject = rows.empty() && (! clips.is_array() || clips.empty());

    std::int64_t target = static_cast<std::int64_t>(rows.size());
    // Without saved rows the clips decide the count: row indexes 0 and 3 give a highest of 3 and
    // so 4 rows. A clip without an index counts as row 0. This runs before the first engine call,
    // so a malformed clip entry stops the load with the engine's rows unchanged.
    if (rows.empty() && clips.is_array() && ! clips.empty())
    {
        std::int64_t highest = -1;
        for (const auto& clip : clips)
        {
            requireObject(clip, "A clip");
            highest = std::max(highest, integerField(clip, "rowIndex").value_or(0));
        }
        target = highest + 1;
    }
    // Reached by an empty project, which gets one row, or by clips whose indexes are all negative,
    // which keep the present row count if there is one.
    if (target < 1)
        target = ! emptyProject && editorRows.rowCount() >= 1 ? editorRows.rowCount() : 1;

    std::vector<std::int64_t> current;
    for (const auto& row : openProject.rows)
        current.push_back(row.rowId);

    if (hasExplicitIdentities(rows))
    {
        const auto fail = [] { throw EditorStateError("project_row_identity_restore_failed"); };
        // Removes from the end and stops at one row, which stays until it is known whether the
        // first saved row can take it over.
        while (current.size() > 1)
        {
            if (! co_await TrameloEngine::removeRow(current.back()))
                fail();
            current.pop_back();
        }
        const auto firstId = savedRowId(rows.front());
        // An existing first row with the right id is kept; its name and icon are set further down.
        // Otherwise it is replaced, which also frees its id in case a later saved row uses it.
        if (current.empty() || current.front() != firstId)
        {
            const auto name = savedRowNameText(rows.front()).value_or("Track 1");
            const auto icon = integerField(rows.front(), "iconId").value_or(0);
            // The new first row exists before the old one goes: the engine never holds no row.
            if (co_await TrameloEngine::addRow(name, icon, firstId) != firstId)
                fail();
            if (! current.empty() && ! co_await TrameloEngine::removeRow(current.front()))
                fail();
        }
        // Starts at 1 because the first row is already in place. An unnamed row at index 1 becomes
        // "Track 2". The engine must answer with the very id asked for, or the restore fails.
        for (std::size_t j = 1; j < rows.size(); ++j)
        {
            const auto id = savedRowId(rows[j]);
            const auto name = savedRowNameText(rows[j]).value_or("Track " + std::to_string(j + 1));
            if (co_await TrameloEngine::addRow(name, integerField(rows[j], "iconId").value_or(0), id) != id)
                fail();
        }
    }
    else
    {
        auto count = static_cast<std::int64_t>(current.size());
        // At most one of these two loops does any work: growing stops at the target, and shrinking
        // starts only above it. The ids in the list therefore still match the count while rows are
        // removed from the end.
        while (count < target)
        {
            if (co_await TrameloEngine::addRow("Track " + std::to_string(count + 1), 0) < 0)
                break;
            ++count;
        }
        while (count > target && count >= 2)
        {
            if (! co_await TrameloEngine::removeRow(current[static_cast<std::size_t>(count - 1)]))
                break;
            --count;
        }
    }
    auto reloading = editorRows.reloadRowsFromEngine(false);
    co_await reloading;

    // Rows left over from the previous project would keep their names and icons, so they are reset
    // to "Track 1" and so on with icon 0. This path ends here, without merging saved rows or
    // putting the copied groups back.
    if (emptyProject)
    {
        for (std::size_t i = 0; i < openProject.rows.size(); ++i)
        {
            const auto rowId = openProject.rows[i].rowId;
            if (rowId < 0)
                continue;
            co_await TrameloEngine::renameRow(rowId, "Track " + std::to_string(i + 1));
            co_await TrameloEngine::setRowIcon(rowId, 0);
        }
        auto again = editorRows.reloadRowsFromEngine(false);
        co_await again;
        auto audible = editorRows.recomputeAudibleState();
        co_await audible;
        co_return;
    }

    // Needed on both paths: a kept first row still has its old name, and rows added by count have
    // numbered ones. A name that is blank after trimming leaves the engine's name alone.
    for (std::size_t i = 0; i < rows.size() && i < openProject.rows.size(); ++i)
    {
        const auto rowId = openProject.rows[i].rowId;
        if (rowId < 0)
            continue;
        const auto name = trimmed(stringField(rows[i], "name").value_or(""));
        if (! name.empty())
            co_await TrameloEngine::renameRow(rowId, name);
        co_await TrameloEngine::setRowIcon(rowId, integerField(rows[i], "iconId").value_or(0));
    }
    auto renamed = editorRows.reloadRowsFromEngine(false);
    co_await renamed;

    std::vector<TimelineRow> finalRows;
    // Runs over the engine's rows, not the saved ones, so a saved row the engine could not add
    // gets no editor row.
    for (std::size_t i = 0; i < openProject.rows.size(); ++i)
    {
        const auto& engineRow = openProject.rows[i];
        // More engine rows than saved ones, as when the count came from the clips: the extra ones
        // become new audio rows with the engine's name, id and icon.
        if (i >= rows.size())
        {
            auto row = editorRows.newAudioRow(engineRow.name, engineRow.rowId);
            row.iconId = engineRow.iconId;
            finalRows.push_back(std::move(row));
            continue;
        }
        auto row = TimelineRow::fromJson(rows[i]);
        // The engine's id wins over the saved one, because rows matched by count may have been
        // given other ids.
        row.rowId = engineRow.rowId;
        if (trimmed(stringField(rows[i], "name").value_or("")).empty())
            row.name = engineRow.name;
        row.iconId = integerField(rows[i], "iconId").value_or(0);
        finalRows.push_back(std::move(row));
    }
    // An empty copy is not put back, so whatever groups the reloads left stay in place for the
    // seeding below.
    if (! groupCopies.empty())
        openProject.trackGroups = std::move(groupCopies);
    editorRows.seedMissingTrackGroupsFromRows(finalRows);
    auto applying = editorRows.applyRowsToEditorState(std::move(finalRows), false, false);
    co_await applying;
    static_cast<void>(alive);
}

// Puts captured mix and meter state back on the rows that have the same id; a row without a
// capture keeps its present mix state. Call it once the rows have been restored, since it looks
// them up in the open project.
void EditorLoad::restoreProjectLoadRowUi(const std::map<std::int64_t, RowUiStateSnapshot>& byRowId)
{
    // These maps are keyed by row position, so entries from the refused project would otherwise
    // show on whichever row now stands there.
    rowTable.heldPeakDb.clear();
    rowTable.peakHoldLastUpdate.clear();
    rowTable.peakHoldFreezeUntil.clear();
    for (std::size_t i = 0; i < openProject.rows.size() && i < openProject.rowStates.size(); ++i)
    {
        const auto found = byRowId.find(openProject.rows[i].rowId);
        if (found == byRowId.end())
            continue;
        const auto& captured = found->second;
        auto& mix = openProject.rowStates[i];
        mix = captured.mix;
        // Finiteness is checked first because clamping would let a NaN through. NaN and infinity
        // both become 2.0, while a finite 3.7 is limited to 3.0.
        mix.gain = std::clamp(std::isfinite(mix.gain) ? mix.gain : 2.0, 0.0, 3.0);
        auto& local = rowTable.localState(i);
        local = captured.local;
        local.muteApplied.reset();   // the next audible-state pass sends it again
        const auto key = static_cast<std::int64_t>(i);
        if (captured.heldPeakDb.has_value())
            rowTable.heldPeakDb[key] = *captured.heldPeakDb;
        if (captured.peakHoldLastUpdate.has_value())
            rowTable.peakHoldLastUpdate[key] = *captured.peakHoldLastUpdate;
        if (captured.peakHoldFreezeUntil.has_value())
            rowTable.peakHoldFreezeUntil[key] = *captured.peakHoldFreezeUntil;
    }
}

// Undoes the refused load in order: engine clips, editor clips, rows, mix, effects, master,
// automation, selection. The arguments are held by reference across the awaits, so the caller must
// keep them alive until the task has finished. A failed unload, a missing row or a failed effect
// throws, which leaves the rollback incomplete for the caller to handle.
async::Task<> EditorLoad::rebuildAfterRefusedPublication(const std::vector<std::int64_t>& engineIds,
                                                         const std::vector<EditorClip>& published,
                                                         std::vector<EditorClip>& restoredClips,
                                                         const ProjectLoadRollbackSnapshot& snapshot, Alive alive)
{
    if (! engineIds.empty() && ! succeeded(co_await TrameloEngine::unloadClipsDetailed(engineIds)))
        throw EditorStateError("project_load_rollback_clip_unload_failed");
    for (const auto& clip : published)
    {
        // The clip leaves the index, the project and the caller's list together, so none of them
        // still refers to an unloaded clip. Matching is by object, so another clip with equal
        // values stays.
        clipIndex.removeClip(clip, false);
        const auto same = [&clip](const EditorClip& other) { return other.isSameObject(clip); };
        std::erase_if(openProject.clips, same);
        std::erase_if(restoredClips, same);
    }
    // A row restore that failed half-way left the engine's rows ahead
    // of the editor's: read them back so the rebuild starts from them.
    auto rereading = editorRows.reloadRowsFromEngine(false);
    co_await rereading;
    // Set before the row restore because that copies the groups when it starts, and again
    // afterwards because it may seed groups the snapshot did not have.
    openProject.trackGroups = snapshot.rowLayout.groups;
    // The snapshot's rows go through their JSON form so that the rollback uses the same restore as
    // a load. The clip list is passed empty, as the rows alone give the count.
    std::vector<Json> rows;
    for (const auto& row : snapshot.rowLayout.rows)
        rows.push_back(row.toJson());
    auto restoring = restoreRowsFromProjectJson(std::move(rows), Json::array(), alive);
    co_await restoring;
    openProject.trackGroups = snapshot.rowLayout.groups;
    restoreProjectLoadRowUi(snapshot.rowUiById);
    // Sends the values just restored from the snapshot; the calls above changed them in the editor
    // only. The engine takes the row's position here, not its id.
    for (std::size_t i = 0; i < openProject.rows.size() && i < openProject.rowStates.size(); ++i)
    {
        const auto index = static_cast<std::int64_t>(i);
        co_await TrameloEngine::setRowGain(index, openProject.rowStates[i].gain);
        co_await TrameloEngine::setRowPan(index, openProject.rowStates[i].pan);
    }
    auto audible = editorRows.recomputeAudibleState();
    co_await audible;

    // The engine holds the refused project's chains: the saved ones go back in their place.
    auto& chains = *stateObjects.effectChains;
    openProject.rowEffects.clear();
    for (const auto& [rowId, chain] : snapshot.rowEffects)
    {
        // Chains are stored by row id while the restore also wants a position, so it is looked up
        // among the rebuilt rows. A chain whose row did not come back ends the rollback instead of
        // being dropped silently.
        const auto index = editorRows.rowIndexForId(rowId);
        if (index < 0)
            throw EditorStateError("project_load_rollback_row_missing");
        auto restoringRow = chains.restoreSavedRowEffects(RowEffectsSnapshot { index, rowId, chain });
        if ((co_await restoringRow).hasFailures())
            throw EditorStateError("project_load_rollback_row_effect_failed");
    }
    auto restoringMaster = chains.restoreSavedMasterEffects(MasterEffectsSnapshot { snapshot.masterEffects });
    if ((co_await restoringMaster).hasFailures())
        throw EditorStateError("project_load_rollback_master_effect_failed");
    openProject.masterGain = snapshot.masterGain;
    openProject.masterPan = snapshot.masterPan;
    auto master = syncNativeMasterStaticState(snapshot.masterGain, snapshot.masterPan, alive);
    co_await master;
    if (services.refreshAutomationTargetsForAllRows)
    {
        auto refreshing = services.refreshAutomationTargetsForAllRows(false);
        co_await refreshing;
    }
    auto automating = editorRows.syncNativeAutomationForAllRows();
    co_await automating;
    // The selection is remembered by id. If that row is not found, the first row is selected.
    const auto selected = editorRows.rowIndexForId(snapshot.selectedRowId);
    stateFields.selection.selectedRowIndex = selected >= 0 ? selected : 0;
}

// Takes back the clips from firstLoadedClip onwards and rebuilds the earlier project from the
// snapshot; clips before that position are not unloaded. It returns normally only if the rebuild
// and the closing of the engine's load bracket both succeed. Otherwise it shuts the engine down
// and throws.
async::Task<> EditorLoad::rollbackFailedProjectClipPublication(
    std::vector<Json> rawTracks, std::size_t firstLoadedClip, std::vector<EditorClip>& restoredClips,
    JuceMutationResult result, ProjectLoadRollbackSnapshot snapshot, Alive alive)
{
    stateFields.startup.projectClipPublicationRolledBack = true;
    // Keeps each rejected entry under its position in the saved list; entries that are not objects
    // are skipped without shifting the numbers of the rest.
    for (std::size_t i = 0; i < rawTracks.size(); ++i)
        if (rawTracks[i].is_object())
            preserveRejectedProjectTrack(rawTracks[i], static_cast<std::int64_t>(i), result);

    auto& clipFields = stateFields.clips;
    // A list of its own, because the rebuild erases these clips from the project while walking
    // through them.
    std::vector<EditorClip> published;
    std::vector<std::int64_t> engineIds;
    for (std::size_t i = firstLoadedClip; i < openProject.clips.size(); ++i)
    {
        published.push_back(openProject.clips[i]);
        // A negative id means the engine holds no such clip: it needs no unloading but still has
        // to leave the editor.
        if (const auto id = openProject.clips[i]->engineClipId; id >= 0)
        {
            engineIds.push_back(id);
            // While the rollback runs, these ids are retired and not free, so a new clip cannot be
            // given one the engine may still hold.
            clipFields.retiredEngineClipIds.insert(id);
            clipFields.freeEngineClipIds.erase(id);
        }
    }

    // When the editor went, the bracket still closes and nothing of the editor is touched.
    auto bracket = TrameloEngine::withinProjectClipLoad(bracketWork(alive, [&] {
        return rebuildAfterRefusedPublication(engineIds, published, restoredClips, snapshot, alive);
    }));
    // The work refers to this coroutine's locals, which stay alive because it is awaited here. Two
    // outcomes come back: how the bracket closed and any exception from the work.
    const auto [closed, failure] = co_await bracket;
    if (failure == nullptr && succeeded(closed))
    {
        // The clips are known to be unloaded now, so their ids can be given out again. After a
        // failure they stay retired.
        for (const auto id : engineIds)
        {
            clipFields.retiredEngineClipIds.erase(id);
            clipFields.freeEngineClipIds.insert(id);
        }
        editorClips.updateOverallDurationIfNeeded({}, published, false, false);
        co_return;
    }
    // The engine may hold parts of both projects at this point, so it is stopped before the error
    // goes on. An exception from the work takes precedence over the bracket's result, being nearer
    // to the cause.
    co_await TrameloEngine::shutdown();
    if (failure != nullptr)
        std::rethrow_exception(failure);
    throw EditorStateError("native_project_load_rollback_publication_failed:" + mutationResultName(closed));
}

// Points clips at the renamed project's audio folder. After a rename from /p/A to /p/B,
// /p/A/audio/take.wav becomes /p/B/audio/take.wav. An existing file outside the old audio folder
// keeps its path, while one that cannot be found is looked for in the new folder by its file name.
void EditorLoad::remapProjectAudioPaths(const fs::path& newProjectDir, const fs::path& oldProjectDir)
{
    const auto oldAudio = oldProjectDir / "audio";
    const auto newAudio = newProjectDir / "audio";
    const auto remap = [&](fs::path& file) {
        if (file.empty())
            return;
        // An operating-system failure while checking throws, as the rename flow expects.
        if (isInsideFolder(file, oldAudio) || ! fs::exists(file))
            file = newAudio / file.filename();
    };
    for (auto& clip : openProject.clips)
        remap(clip->file);
}

} // namespace tramelo

/*
 * Keeps the editor's rows, their mixer state, clips and track groups in step with the engine.
 * Public calls queue a step through runRowStructureOperation; its body usually asks the engine
 * first and then passes a complete new row list to applyRowsImpl, which carries per-row state over
 * by row id. Undoable layout changes wrap such a body between two layout snapshots, while row
 * deletion uses a richer snapshot of its own. Code that changes group membership has to store the
 * new groups before it applies rows, because applying reconciles rows against the stored groups.
 * Mutes reach the engine through recomputeAudibleImpl, which sends just the differences.
 */
#include "app/core/text_units.h"
#include "app/core/uuid.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/editor_row_rules.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/delete_row_action.h"
#include "app/screens/audio_editor/row_flag_undo_actions.h"
#include "tramelo_engine/reply_values.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tramelo
{
namespace
{

// Limits a gain to 0.0 to 3.0 when a row's mix is carried over, so 3.7 becomes 3.0. NaN is caught
// first, because clamp compares and would hand NaN back; it becomes 2.0, the gain clearRowBody
// also sends for a reset row.
double carriedRowGain(double gain)
{
    return std::isnan(gain) ? 2.0 : std::clamp(gain, 0.0, 3.0);
}

} // namespace

template <typename T>
async::Task<T> AudioEditorScreenState2::runRowStructureOperation(std::function<async::Task<T>()> operation)
{
    // Row changes wait their turn in this queue, so a body can await the engine without another
    // queued change altering the rows meanwhile. Code already running in the queue calls the Body
    // and Impl coroutines that do not enqueue, instead of coming through here again.
    return rowStructureQueue.enqueue<T>(std::move(operation), lifetime.token());
}

std::int64_t AudioEditorScreenState2::rowIdAt(std::int64_t index) const noexcept
{
    // -1 stands for no row. Callers test for a negative id before they use it with the engine or
    // in a group.
    return isValidRowIndex(index) ? openProject.rows[static_cast<std::size_t>(index)].rowId : -1;
}

std::int64_t AudioEditorScreenState2::rowIndexForId(std::int64_t rowId) const noexcept
{
    const auto& rows = openProject.rows;
    // A linear search by id. Positions shift with inserts, moves and deletions, so code that has
    // awaited the engine looks its row up again here instead of trusting an old index.
    const auto found = std::find_if(rows.begin(), rows.end(), [rowId](const auto& row) { return row.rowId == rowId; });
    return found == rows.end() ? -1 : static_cast<std::int64_t>(found - rows.begin());
}

std::string AudioEditorScreenState2::rowDisplayName(std::int64_t index) const
{
    if (isValidRowIndex(index))
        if (auto name = trimmed(openProject.rows[static_cast<std::size_t>(index)].name); ! name.empty())
            return name;
    // Reached for a blank name and also for an index outside the list. Index 2 gives the
    // translated "Track" followed by 3.
    const auto context = services.l10nContext ? services.l10nContext() : L10nContext {};
    return L10n::translate(context, "Track") + " " + std::to_string(index + 1);
}

std::optional<std::int64_t> AudioEditorScreenState2::parseRowIndexValue(const Json& value, bool preferOneBased) const
{
    // The namespace qualifier is needed: inside the class the member of the same name hides the
    // free function.
    return tramelo::parseRowIndexValue(value, preferOneBased, rowCount());
}

TimelineRow AudioEditorScreenState2::newAudioRow(std::string name, std::int64_t rowId)
{
    TimelineRow row;
    row.name = std::move(name);
    row.rowId = rowId;
    return row.normalizedCopy();
}

std::map<std::int64_t, AudioEditorScreenState2::RowUiStateSnapshot> AudioEditorScreenState2::captureRowUiStateById() const
{
    // The mixer states, local states and hold maps are filed by row position, which is about to
    // change. Filing a copy under the row id lets installRowList find each row's state at its new
    // position.
    std::map<std::int64_t, RowUiStateSnapshot> captured;
    const auto& locals = rowTable.localStates();
    for (std::size_t i = 0; i < openProject.rows.size(); ++i)
    {
        RowUiStateSnapshot snapshot;
        // The state list may be shorter than the row list; a row beyond its end gets the mix of a
        // new row.
        snapshot.mix = i < openProject.rowStates.size() ? openProject.rowStates[i] : EditorRowTable::newRowMixState();
        // A row without a chosen automation target is captured with "volume", so the carried state
        // names a target.
        if (! snapshot.mix.selectedAutomationTargetId.has_value())
            snapshot.mix.selectedAutomationTargetId = "volume";
        if (i < locals.size())
            snapshot.local = locals[i];
        const auto key = static_cast<std::int64_t>(i);
        // Leaves the snapshot's optional empty when the row has no entry. Later code can then tell
        // "no value held" from a real value and creates no entry for it.
        const auto read = [key](const auto& byRow, auto& into) {
            if (const auto found = byRow.find(key); found != byRow.end())
                into = found->second;
        };
        read(rowTable.heldPeakDb, snapshot.heldPeakDb);
        read(rowTable.peakHoldLastUpdate, snapshot.peakHoldLastUpdate);
        read(rowTable.peakHoldFreezeUntil, snapshot.peakHoldFreezeUntil);
        read(rowTable.fxBypassBefore, snapshot.fxBypassBefore);
        captured.insert_or_assign(openProject.rows[i].rowId, std::move(snapshot));
    }
    return captured;
}

void AudioEditorScreenState2::seedMissingTrackGroupsFromRows(const std::vector<TimelineRow>& rows)
{
    // Existing groups win: groups are derived from the rows just when the project has none, and an
    // empty result changes nothing.
    if (! openProject.trackGroups.empty())
        return;
    if (auto derived = deriveTrackGroupsFromRows(rows); ! derived.empty())
        openProject.trackGroups = std::move(derived);
}

std::vector<TimelineRow> AudioEditorScreenState2::sanitizeTrackGroupsForRows(const std::vector<TimelineRow>& rows)
{
    auto reconciled = reconcileTrackGroupsForRows(openProject.trackGroups, rows);
    // Besides returning the rows, this replaces the project's groups with the reconciled ones, so
    // a caller must already have put the groups it wants into openProject.trackGroups.
    openProject.trackGroups = std::move(reconciled.groups);
    // The explicit move is needed because a member of a local is not moved on return by itself.
    return std::move(reconciled.rows);
}

void AudioEditorScreenState2::syncTrackGroupColorsFromRows(const std::vector<TimelineRow>& rows)
{
    // An empty result leaves the groups as they are.
    if (auto recoloured = trackGroupsRecolouredFromRows(openProject.trackGroups, rows))
        openProject.trackGroups = std::move(*recoloured);
}

// Each clip is found under its row id (or, for a clip without a known row
// id, the row that stood at its position). A moved clip is filed again, so
// the per-row index answers for its new row.
void AudioEditorScreenState2::syncAudioTrackRowsToCurrentRows(
    const std::map<std::int64_t, std::int64_t>& previousIndexByRowId)
{
    if (openProject.clips.empty())
        return;
    // The map turned round, from old position to row id, for clips whose own row id is unknown.
    std::map<std::int64_t, std::int64_t> previousRowIdAt;
    for (const auto& [rowId, index] : previousIndexByRowId)
        previousRowIdAt[index] = rowId;
    std::vector<EditorClip> moved;
    for (const auto& clip : openProject.clips)
    {
        auto rowId = clip->rowId;
        // Suppose ids 10 and 11 stood at positions 0 and 1, and a clip has an unknown id with
        // position 1. It is taken to belong to row 11, and if row 11 now stands at position 2, the
        // clip gets position 2 and id 11.
        if (previousIndexByRowId.count(rowId) == 0)
            if (const auto found = previousRowIdAt.find(clip->rowIndex); found != previousRowIdAt.end())
                rowId = found->second;
        auto index = rowIndexForId(rowId);
        // The clip's row is gone, so the clip moves to the first row rather than pointing at a
        // missing one. With no rows at all it gets position 0 and keeps its id.
        if (index < 0 && ! openProject.rows.empty())
        {
            index = 0;
            rowId = openProject.rows.front().rowId;
        }
        if (index < 0)
            index = 0;
        // A clip already filed correctly is left out, so an apply that moves nothing does not
        // touch the clip index.
        if (clip->rowIndex == index && (openProject.rows.empty() || clip->rowId == rowId))
            continue;
        clip->rowIndex = index;
        if (! openProject.rows.empty())
            clip->rowId = rowId;
        moved.push_back(clip);
    }
    if (moved.empty())
        return;
    // Filing waits until the scan has finished, and one visual mutation then covers the whole
    // batch.
    for (const auto& clip : moved)
        clipIndex.indexClip(clip, false);
    clipIndex.markVisualMutation(true);
}

async::Task<> AudioEditorScreenState2::syncTrackGroupsToEngine()
{
    return syncTrackGroupsImpl(lifetime.token());
}

async::Task<> AudioEditorScreenState2::syncTrackGroupsImpl([[maybe_unused]] Alive alive)
{
    auto signature = trackGroupEngineSignature(openProject.trackGroups);
    // The groups match what was last sent, so the engine call is skipped. Row applications come
    // through here even when they leave the groups alone.
    if (signature == stateFields.rowExtras.lastNativeTrackGroupSignature)
        co_return;
    // Stored before the call: the call reports no result, so a failed one is not retried.
    stateFields.rowExtras.lastNativeTrackGroupSignature = std::move(signature);
    auto sending = TrameloEngine::configureTrackGroups(trackGroupsForEngine(openProject.trackGroups));
    co_await sending;
}

void AudioEditorScreenState2::refreshAudioEditorView()
{
    if (services.refreshAudioEditorView)
        services.refreshAudioEditorView();
}

async::Task<> AudioEditorScreenState2::applyRowsToEditorState(std::vector<TimelineRow> rows,
                                                              bool refreshAutomationTargets, bool syncClipRows)
{
    // Goes to applyRowsImpl directly and not through the row queue.
    return applyRowsImpl(std::move(rows), refreshAutomationTargets, syncClipRows, lifetime.token());
}

void AudioEditorScreenState2::installRowList(const std::vector<TimelineRow>& rows, bool syncClipRows)
{
    // Has to be taken before the rows are replaced, since it pairs the old positions with the old
    // row ids. The position map below is needed from the old list for the same reason.
    auto captured = captureRowUiStateById();
    std::map<std::int64_t, std::int64_t> previousIndexByRowId;
    for (std::size_t i = 0; i < openProject.rows.size(); ++i)
        previousIndexByRowId.insert_or_assign(openProject.rows[i].rowId, static_cast<std::int64_t>(i));

    // Reconciling comes before recolouring, so that the groups take their colours from the rows
    // that are really installed.
    openProject.rows = sanitizeTrackGroupsForRows(rows);
    syncTrackGroupColorsFromRows(openProject.rows);
    // The loop below reaches into the mixer and local states by row position, so their sizes must
    // match the new rows first.
    rowTable.syncRowLocalStateToRowCount();

    // The master's hold (-1) is not a row's.
    const auto dropRowEntries = [](auto& byRow) { std::erase_if(byRow, [](const auto& e) { return e.first != -1; }); };
    dropRowEntries(rowTable.heldPeakDb);
    dropRowEntries(rowTable.peakHoldLastUpdate);
    dropRowEntries(rowTable.peakHoldFreezeUntil);
    // This map has no master entry to keep, so it is emptied completely and refilled below from
    // the captured values.
    rowTable.fxBypassBefore.clear();

    for (std::size_t i = 0; i < openProject.rows.size(); ++i)
    {
        auto& mix = openProject.rowStates[i];
        auto& local = rowTable.localState(i);
        // A row that moved from position 3 to 1 is found by its id, and its held peak, once under
        // key 3, is stored under key 1.
        const auto found = captured.find(openProject.rows[i].rowId);
        // An id that was not in the old list is a new row. It starts with a fresh mix and fresh
        // local state, so nothing is inherited from the row that used to stand at this position.
        if (found == captured.end())
        {
            mix = EditorRowTable::newRowMixState();
            local = RowLocalState {};
            continue;
        }
        auto& carried = found->second;
        mix = carried.mix;
        mix.gain = carriedRowGain(mix.gain);
        local = carried.local;
        const auto key = static_cast<std::int64_t>(i);
        if (carried.heldPeakDb.has_value())
            rowTable.heldPeakDb[key] = *carried.heldPeakDb;
        if (carried.peakHoldLastUpdate.has_value())
            rowTable.peakHoldLastUpdate[key] = *carried.peakHoldLastUpdate;
        if (carried.peakHoldFreezeUntil.has_value())
            rowTable.peakHoldFreezeUntil[key] = *carried.peakHoldFreezeUntil;
        if (carried.fxBypassBefore.has_value())
            rowTable.fxBypassBefore[key] = *carried.fxBypassBefore;
    }

    // Comes last because it looks up the new positions in the installed rows and the old ones in
    // the map. Callers pass false when the change shifts no row, such as a rename or a row added
    // at the end.
    if (syncClipRows)
        syncAudioTrackRowsToCurrentRows(previousIndexByRowId);
}

async::Task<> AudioEditorScreenState2::applyRowsImpl(std::vector<TimelineRow> rows, bool refreshAutomationTargets,
                                                     bool syncClipRows, Alive alive)
{
    // The editor's own state is complete before the first await, so whatever runs while the engine
    // is working sees the new list and not a half-built one.
    installRowList(rows, syncClipRows);
    auto sendingGroups = syncTrackGroupsImpl(alive);
    co_await sendingGroups;

    // Automation target discovery keeps no per-row cache yet, so there is nothing to prune.
    if (refreshAutomationTargets && ! stateFields.startup.isProjectLoading && services.refreshAutomationTargetsForAllRows)
    {
        // Not done while a project is loading or when the service is absent, even if the caller
        // asked for it.
        auto refreshing = services.refreshAutomationTargetsForAllRows(false);
        co_await refreshing;
    }
    refreshAudioEditorView();
}

async::Task<> AudioEditorScreenState2::recomputeAudibleState()
{
    return recomputeAudibleImpl(lifetime.token());
}

async::Task<> AudioEditorScreenState2::recomputeAudibleImpl([[maybe_unused]] Alive alive)
{
    // The loops below index the local states by row position, so the sizes are brought into line
    // first.
    rowTable.syncRowLocalStateToRowCount();
    const auto count = openProject.rows.size();
    // Solo is gathered for the whole list first, since a single soloed row decides the mute of the
    // others. With three rows where the second is both muted and soloed, the first and third
    // become muted and the second plays.
    std::vector<bool> soloed(count);
    for (std::size_t i = 0; i < count; ++i)
        soloed[i] = listeningSoloed(i);
    const bool soloActive = std::find(soloed.begin(), soloed.end(), true) != soloed.end();
    std::vector<std::pair<std::size_t, async::Task<bool>>> sends;
    for (std::size_t i = 0; i < count; ++i)
    {
        // A soloed row plays under a solo even when muted; group flags play no part here.
        const bool effectiveMute = soloActive ? ! soloed[i] : listeningMuted(i);
        auto& applied = rowTable.localState(i).muteApplied;
        if (applied == effectiveMute)
            continue;
        // Noted before the engine answers, so another recompute in the meantime does not send the
        // same mute again. A refusal is undone below through forgetAppliedMute.
        applied = effectiveMute;
        sends.emplace_back(i, TrameloEngine::muteRowTaken(static_cast<std::int64_t>(i), effectiveMute));
    }
    // The awaits start after the loop above has finished, so the mutes sent come from one
    // consistent set of flags.
    for (auto& [i, sending] : sends)
        if (! co_await sending)
            forgetAppliedMute(i);
}

// A mute the engine did not take is sent again by the next recompute.
void AudioEditorScreenState2::forgetAppliedMute(std::size_t index)
{
    // The row list may have become shorter while the engine was answering, so the position is
    // checked again.
    if (index < rowTable.localStates().size())
        rowTable.localState(index).muteApplied.reset();
}

async::Task<> AudioEditorScreenState2::silenceNewRowUnderSolo(std::int64_t rowId, bool required,
                                                              [[maybe_unused]] Alive alive)
{
    const auto& states = openProject.rowStates;
    // Without a soloed row a new row is audible as it is. The test reads the project's saved solo
    // flags, not the session's listening flags.
    if (std::none_of(states.begin(), states.end(), [](const auto& s) { return s.soloed; }))
        co_return;
    const auto index = rowIndexForId(rowId);
    if (index < 0)
    {
        // applyAddedRow passes required, so a missing row makes the creation fail there;
        // insertRowBody does not, and the missing row is passed over.
        if (required)
            throw EditorStateError("row_create_result_missing");
        co_return;
    }
    // A new row is not soloed, so under a solo it has to be silent. Noting the mute as applied
    // keeps the next recompute from repeating it, and a refusal clears the note.
    rowTable.localState(static_cast<std::size_t>(index)).muteApplied = true;
    auto muting = TrameloEngine::muteRowTaken(index, true);
    if (! co_await muting)
        forgetAppliedMute(static_cast<std::size_t>(index));
}

// ---- Creation, renaming and reloading -------------------------------------

async::Task<bool> AudioEditorScreenState2::addRowImpl(std::optional<std::int64_t> preferredRowId)
{
    // Adds a row without recording an undo step; addRow runs the same body inside one.
    return runRowStructureOperation<bool>(
        [this, preferredRowId] { return addRowBody(preferredRowId, lifetime.token()); });
}

async::Task<bool> AudioEditorScreenState2::addRowBody(std::optional<std::int64_t> preferredRowId, Alive alive)
{
    if (! allowProjectMutation())
        co_return false;
    // The name is chosen once, so the engine row and the editor row carry the same one.
    const auto name = nextRowName();
    // Copies of rows and groups as they were before the engine call. restoreEditorRows goes back
    // to these, so they must not share later changes to the project.
    std::vector<TimelineRow> preparedRows;
    for (const auto& row : openProject.rows)
        preparedRows.push_back(cloneTimelineRow(row));
    std::vector<TrackGroup> preparedGroups;
    for (const auto& group : openProject.trackGroups)
        preparedGroups.push_back(cloneTrackGroup(group));

    // The steps are handed to createEditorRowAtomically as callbacks: create in the engine, apply
    // in the editor, and the ways back (restore the editor, remove the engine row, or reload from
    // the engine). They capture the prepared copies by value, because they run after this point.
    EditorRowCreationSteps steps;
    steps.createEngineRow = [name, preferredRowId] { return TrameloEngine::addRow(name, 0, preferredRowId); };
    steps.applyEditorRow = [this, preparedRows, name, alive](std::int64_t rowId) {
        return applyAddedRow(preparedRows, name, rowId, alive);
    };
    steps.restoreEditorRows = [this, preparedRows, preparedGroups, alive] {
        return restoreRowsBeforeAdd(preparedRows, preparedGroups, alive);
    };
    steps.reconcileFromEngine = [this, alive] { return reconcileRowsFromEngine(alive); };
    steps.removeEngineRow = [](std::int64_t rowId) { return TrameloEngine::removeRow(rowId); };
    auto creating = createEditorRowAtomically(std::move(steps));
    const auto rowId = co_await creating;
    // A negative id counts as a row that was not created.
    co_return rowId >= 0;
}

async::Task<> AudioEditorScreenState2::applyAddedRow(std::vector<TimelineRow> preparedRows, std::string name,
                                                     std::int64_t newRowId, Alive alive)
{
    std::set<std::int64_t> preparedIds;
    for (const auto& row : preparedRows)
        preparedIds.insert(row.rowId);
    // An id that is already in use would make two rows share state filed by id, so this is refused
    // before the editor changes.
    if (preparedIds.count(newRowId) != 0)
        throw EditorStateError("row_create_identity_collision");
    auto rows = preparedRows;
    rows.push_back(newAudioRow(std::move(name), newRowId));
    // The row goes to the end, no existing position shifts, and the clips therefore need no
    // refiling.
    auto applying = applyRowsImpl(std::move(rows), false, false, alive);
    co_await applying;
    std::vector<std::int64_t> added;
    for (const auto& row : openProject.rows)
        if (preparedIds.count(row.rowId) == 0)
            added.push_back(row.rowId);
    // Checks the installed list and not the one passed in: the ids that were not there before must
    // be exactly the new one. A lost row or an extra row raises an error for the creation steps to
    // handle.
    if (added != std::vector<std::int64_t> { newRowId })
        throw EditorStateError("row_create_result_invalid");
    auto silencing = silenceNewRowUnderSolo(newRowId, true, alive);
    co_await silencing;
}

async::Task<> AudioEditorScreenState2::restoreRowsBeforeAdd(std::vector<TimelineRow> preparedRows,
                                                            std::vector<TrackGroup> preparedGroups, Alive alive)
{
    // The groups go back first, because applying the rows reconciles them against the stored
    // groups.
    openProject.trackGroups = std::move(preparedGroups);
    auto applying = applyRowsImpl(std::move(preparedRows), false, false, alive);
    co_await applying;
    auto recomputing = recomputeAudibleImpl(alive);
    co_await recomputing;
}

async::Task<> AudioEditorScreenState2::reconcileRowsFromEngine(Alive alive)
{
    // Takes the engine's list as the truth, then works out the mutes again for the rows that came
    // back.
    auto reloading = reloadRowsBody(false, alive);
    co_await reloading;
    auto recomputing = recomputeAudibleImpl(alive);
    co_await recomputing;
}

async::Task<bool> AudioEditorScreenState2::insertRowBelowImpl(std::int64_t index, std::optional<std::int64_t> preferredRowId)
{
    return runRowStructureOperation<bool>(
        [this, index, preferredRowId] { return insertRowBody(index, true, preferredRowId, lifetime.token()); });
}

async::Task<bool> AudioEditorScreenState2::insertRowAboveImpl(std::int64_t index, std::optional<std::int64_t> preferredRowId)
{
    return runRowStructureOperation<bool>(
        [this, index, preferredRowId] { return insertRowBody(index, false, preferredRowId, lifetime.token()); });
}

async::Task<bool> AudioEditorScreenState2::insertRowBody(std::int64_t index, bool below,
                                                        std::optional<std::int64_t> preferredRowId, Alive alive)
{
    // Checked when the body runs, not when it was queued, since earlier queued steps may have
    // changed the rows.
    if (! allowProjectMutation() || ! isValidRowIndex(index))
        co_return false;
    const auto name = nextRowName();
    // The engine is told the neighbour's row id rather than its position.
    auto inserting = below ? TrameloEngine::insertRowBelow(rowIdAt(index), name, 0, preferredRowId)
                           : TrameloEngine::insertRowAbove(rowIdAt(index), name, 0, preferredRowId);
    const auto rowId = co_await inserting;
    if (rowId < 0)
        co_return false;
    // Inside the row queue nothing else changed the rows while the engine answered.
    auto rows = openProject.rows;
    // Below position 2 the new row lands at 3, above position 2 it lands at 2 and pushes the old
    // row down. The clamp keeps the place within the list.
    const auto at = std::clamp<std::int64_t>(below ? index + 1 : index, 0, static_cast<std::int64_t>(rows.size()));
    rows.insert(rows.begin() + at, newAudioRow(name, rowId));
    // Rows after the new one have moved down by one, so their clips are refiled under the new
    // positions.
    auto applying = applyRowsImpl(std::move(rows), false, true, alive);
    co_await applying;
    auto silencing = silenceNewRowUnderSolo(rowId, false, alive);
    co_await silencing;
    co_return true;
}

async::Task<bool> AudioEditorScreenState2::renameRowImpl(std::int64_t index, std::string name)
{
    return runRowStructureOperation<bool>(
        [this, index, name = std::move(name)] { return renameRowBody(index, name, lifetime.token()); });
}

async::Task<bool> AudioEditorScreenState2::renameRowBody(std::int64_t index, std::string name, Alive alive)
{
    if (! allowProjectMutation() || ! isValidRowIndex(index))
        co_return false;
    const auto rowId = rowIdAt(index);
    auto renaming = TrameloEngine::renameRow(rowId, name);
    // The engine goes first; if it refuses, the editor keeps the old name and no undo step is
    // recorded.
    if (! co_await renaming)
        co_return false;
    // Looked up again by id, since the index was read before the await.
    const auto at = rowIndexForId(rowId);
    if (at < 0)
        co_return false;
    auto rows = openProject.rows;
    auto renamed = cloneTimelineRow(rows[static_cast<std::size_t>(at)]);
    renamed.name = std::move(name);
    rows[static_cast<std::size_t>(at)] = std::move(renamed);
    auto applying = applyRowsImpl(std::move(rows), false, false, alive);
    co_await applying;
    co_return true;
}

async::Task<> AudioEditorScreenState2::reloadRowsFromEngine(bool refreshAutomationTargets)
{
    return runRowStructureOperation<void>(
        [this, refreshAutomationTargets] { return reloadRowsBody(refreshAutomationTargets, lifetime.token()); });
}

async::Task<> AudioEditorScreenState2::reloadRowsBody(bool refreshAutomationTargets, Alive alive)
{
    auto asking = TrameloEngine::getRows();
    const auto engineRows = co_await asking;
    // The editor's known rows by id. A duplicate id keeps its first row, and rows without a real
    // id are left out.
    std::map<std::int64_t, TimelineRow> current;
    for (const auto& row : openProject.rows)
        if (row.rowId >= 0)
            current.try_emplace(row.rowId, row);

    // The engine decides which rows exist, their order, names and icons. Whatever else a known row
    // carries, such as its colour or group, comes from the editor's copy; a row the engine does
    // not list disappears from the editor.
    std::vector<TimelineRow> rows;
    for (const auto& entry : engineRows)
    {
        const auto& idValue = reply::entry(entry, "rowId");
        const auto rowId = reply::isNumber(idValue) ? reply::integerOr(idValue, -1) : -1;
        // An entry whose id is missing, not a number or negative cannot be addressed later, so it
        // is skipped.
        if (rowId < 0)
            continue;
        const auto known = current.find(rowId);
        auto row = known != current.end() ? cloneTimelineRow(known->second) : newAudioRow({}, rowId);
        // A missing name leaves a known row's name alone, and the icon is likewise replaced just
        // by a number.
        if (const auto& name = reply::entry(entry, "name"); ! name.isNull())
            row.name = reply::textForm(name);
        if (const auto& icon = reply::entry(entry, "iconId"); reply::isNumber(icon))
            row.iconId = reply::integerOr(icon, row.iconId);
        rows.push_back(std::move(row));
    }
    // The order may differ from the editor's, so clips are refiled to follow their rows.
    auto applying = applyRowsImpl(std::move(rows), refreshAutomationTargets, true, alive);
    co_await applying;
}

async::Task<bool> AudioEditorScreenState2::ensureRowIndexExists(std::int64_t index)
{
    return runRowStructureOperation<bool>([this, index] { return ensureRowIndexBody(index, lifetime.token()); });
}

async::Task<bool> AudioEditorScreenState2::ensureRowIndexBody(std::int64_t index, Alive alive)
{
    if (index < 0)
        co_return false;
    // With two rows and index 4 this adds three rows, at positions 2, 3 and 4. The count grows
    // because applyRowsImpl installs the longer list in every pass. If the engine refuses one,
    // rows added in earlier passes stay.
    while (index >= rowCount())
    {
        const auto name = nextRowName();
        auto adding = TrameloEngine::addRow(name, 0);
        const auto rowId = co_await adding;
        if (rowId < 0)
            co_return false;
        auto rows = openProject.rows;
        rows.push_back(newAudioRow(name, rowId));
        auto applying = applyRowsImpl(std::move(rows), ! stateFields.startup.isProjectLoading, false, alive);
        co_await applying;
    }
    co_return true;
}

} // namespace tramelo

namespace tramelo
{

// ---- Row layout undo -------------------------------------------------------

RowLayoutSnapshot AudioEditorScreenState2::captureRowLayoutSnapshot() const
{
    // Copies rows and groups and nothing else; clips, mixer states and effects are not part of
    // this snapshot.
    RowLayoutSnapshot snapshot;
    for (const auto& row : openProject.rows)
        snapshot.rows.push_back(cloneTimelineRow(row));
    for (const auto& group : openProject.trackGroups)
        snapshot.groups.push_back(cloneTrackGroup(group));
    return snapshot;
}

async::Task<> AudioEditorScreenState2::runRowLayoutActionWithUndo(std::string description,
                                                                  std::function<async::Task<bool>(Alive)> body)
{
    // The whole step runs in the row queue, so its before and after layouts
    // enclose its own change and no other.
    return runRowStructureOperation<void>([this, description = std::move(description), body = std::move(body)] {
        return rowLayoutUndoBody(description, body, lifetime.token());
    });
}

async::Task<> AudioEditorScreenState2::rowLayoutUndoBody(std::string description,
                                                         std::function<async::Task<bool>(Alive)> body, Alive alive)
{
    // Refused before the snapshot is taken, so a project that may not be changed gets no undo
    // entry.
    if (! allowProjectMutation())
        co_return;
    // Must be taken before the body runs; the second snapshot is taken after it has succeeded.
    auto before = captureRowLayoutSnapshot();
    auto running = body(alive);
    // A body returns false when it changed nothing or failed, and then no undo step appears.
    if (! co_await running)
        co_return;
    // Undo and redo both go through applyRowLayoutSnapshot, which enters the row queue on its own.
    auto action = std::make_shared<RowLayoutSnapshotAction>(
        std::move(description), std::move(before), captureRowLayoutSnapshot(),
        [this](const RowLayoutSnapshot& snapshot) { return applyRowLayoutSnapshot(snapshot); });
    // The body has already made the change, so the action is recorded without running it.
    auto recording = editorUndo.addWithoutExecute(std::move(action));
    co_await recording;
}

async::Task<> AudioEditorScreenState2::addRow()
{
    return runRowLayoutActionWithUndo("Add row", [this](Alive alive) { return addRowBody({}, alive); });
}

async::Task<> AudioEditorScreenState2::insertRowBelow(std::int64_t index)
{
    return runRowLayoutActionWithUndo("Insert row below",
                                      [this, index](Alive alive) { return insertRowBody(index, true, {}, alive); });
}

async::Task<> AudioEditorScreenState2::insertRowAbove(std::int64_t index)
{
    return runRowLayoutActionWithUndo("Insert row above",
                                      [this, index](Alive alive) { return insertRowBody(index, false, {}, alive); });
}

async::Task<> AudioEditorScreenState2::renameRow(std::int64_t index, std::string name)
{
    return runRowLayoutActionWithUndo("Rename row", [this, index, name = std::move(name)](Alive alive) {
        return renameRowBody(index, name, alive);
    });
}

async::Task<> AudioEditorScreenState2::applyRowLayoutSnapshot(RowLayoutSnapshot snapshot)
{
    return runRowStructureOperation<void>(
        [this, snapshot = std::move(snapshot)] { return applyRowLayoutBody(snapshot, lifetime.token()); });
}

async::Task<> AudioEditorScreenState2::applyRowLayoutBody(RowLayoutSnapshot snapshot, Alive alive)
{
    // Even an empty snapshot leaves one row standing.
    const auto target = std::max<std::size_t>(snapshot.rows.size(), 1);
    // A local picture of the engine's order. It follows each add, removal and move the engine
    // accepts, so the positions sent later match the engine's.
    std::vector<std::int64_t> ids;
    for (const auto& row : openProject.rows)
        ids.push_back(row.rowId);

    while (ids.size() < target)
    {
        // With two rows and a snapshot of four, this adds "Track 3" and "Track 4". These names are
        // temporary; the renaming below gives the saved ones.
        auto adding = TrameloEngine::addRow("Track " + std::to_string(ids.size() + 1), 0);
        const auto id = co_await adding;
        if (id < 0)
            break;
        ids.push_back(id);
    }
    // Surplus rows are taken off the end of the list. A refused removal ends the loop, and the
    // reload below settles what is really there.
    while (ids.size() > target && ids.size() > 1)
    {
        const auto last = ids.back();
        ids.pop_back();
        auto removing = TrameloEngine::removeRow(last);
        if (! co_await removing)
            break;
    }
    const auto common = std::min(snapshot.rows.size(), ids.size());
    for (std::size_t j = 0; j < common; ++j)
    {
        // Puts each saved row that still exists at its saved position. With ids 1, 2, 3 and a
        // saved order 3, 1, 2, the first pass moves position 2 to 0 and the other two are then in
        // place. A saved id that is gone is skipped.
        const auto found = std::find(ids.begin(), ids.end(), snapshot.rows[j].rowId);
        const auto from = static_cast<std::size_t>(found - ids.begin());
        if (found == ids.end() || from == j)
            continue;
        auto moving = TrameloEngine::moveRowOrder(static_cast<std::int64_t>(from), static_cast<std::int64_t>(j));
        if (! co_await moving)
            continue;
        // Copied out first, because erasing invalidates the iterator.
        const auto id = *found;
        ids.erase(found);
        ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(j), id);
    }
    // Names and icons go by position, so a row added above in place of a lost one takes over the
    // saved name and icon.
    for (std::size_t j = 0; j < common; ++j)
    {
        if (ids[j] < 0)
            continue;
        auto renaming = TrameloEngine::renameRow(ids[j], snapshot.rows[j].name);
        co_await renaming;
        auto iconing = TrameloEngine::setRowIcon(ids[j], snapshot.rows[j].iconId);
        co_await iconing;
    }

    // Fetches the rows the engine really has after the steps above, some of which may have been
    // refused.
    auto reloading = reloadRowsBody(false, alive);
    co_await reloading;
    std::vector<TimelineRow> rows;
    for (std::size_t j = 0; j < openProject.rows.size(); ++j)
    {
        if (j >= snapshot.rows.size())
        {
            rows.push_back(openProject.rows[j]);
            continue;
        }
        // The saved row's values are combined with the live row's id, because a recreated row may
        // have a different id from the saved one.
        auto row = cloneTimelineRow(snapshot.rows[j]);
        row.rowId = openProject.rows[j].rowId;
        rows.push_back(std::move(row));
    }
    // Replaced after the reload, whose own apply would have reconciled the saved groups against
    // the intermediate rows, and before the apply below, which needs them.
    openProject.trackGroups.clear();
    for (const auto& group : snapshot.groups)
        openProject.trackGroups.push_back(cloneTrackGroup(group));
    auto applying = applyRowsImpl(std::move(rows), false, false, alive);
    co_await applying;
    auto recomputing = recomputeAudibleImpl(alive);
    co_await recomputing;
    updateOverallDurationIfNeeded();
    // The live MIDI row voice follows once it exists.
    refreshAudioEditorView();
}

} // namespace tramelo

namespace tramelo
{

// ---- Mute, solo and who is audible -----------------------------------------

bool AudioEditorScreenState2::usesSessionListening() const
{
    // Says whether mute and solo belong to this session instead of the project. That holds for a
    // viewer, and for a shared editor while the project uses compatibility audio; without an
    // assigned access policy it does not.
    if (! projectAccessPolicy.isAssigned())
        return false;
    if (projectAccessPolicy.get()->isViewer())
        return true;
    return services.isSharedEditor && services.isSharedEditor() && openProject.usingCompatibilityAudio;
}

bool AudioEditorScreenState2::listeningFlag(std::size_t index, bool solo) const
{
    const auto& states = openProject.rowStates;
    // A row beyond the end of the state list counts as neither muted nor soloed.
    const bool own = index < states.size() && (solo ? states[index].soloed : states[index].muted);
    if (index >= openProject.rows.size() || ! usesSessionListening())
        return own;
    const auto& byRow = solo ? stateFields.access.listeningSoloedByRowId : stateFields.access.listeningMutedByRowId;
    // The session's choice wins when there is one; until the user makes it, the project's saved
    // flag applies.
    const auto found = byRow.find(openProject.rows[index].rowId);
    return found != byRow.end() ? found->second : own;
}

const TrackGroup* AudioEditorScreenState2::trackGroupForLeadRowIndex(std::int64_t index) const
{
    const auto rowId = rowIdAt(index);
    if (rowId < 0)
        return nullptr;
    // The lead is the first row id in a group. Other members give no group here, so their mute and
    // solo buttons act on their own row alone.
    for (const auto& group : openProject.trackGroups)
        if (! group.rowIds.empty() && group.rowIds.front() == rowId)
            return &group;
    return nullptr;
}

async::Task<> AudioEditorScreenState2::setRowMutedFromUi(std::int64_t index, bool muted)
{
    return setRowFlagFromUi(index, muted, false, lifetime.token());
}

async::Task<> AudioEditorScreenState2::setRowSoloedFromUi(std::int64_t index, bool soloed)
{
    return setRowFlagFromUi(index, soloed, true, lifetime.token());
}

async::Task<> AudioEditorScreenState2::setRowFlagFromUi(std::int64_t index, bool value, bool solo, Alive alive)
{
    if (! isValidRowIndex(index))
        co_return;
    rowTable.syncRowLocalStateToRowCount();
    const auto rowId = rowIdAt(index);
    const auto* lead = trackGroupForLeadRowIndex(index);
    // A copy, because the pointer leads into the group list, which may be replaced while this
    // coroutine is suspended.
    std::optional<TrackGroup> group;
    if (lead != nullptr)
        group = *lead;

    // Session listening stores the choice by row id, and by group id for a lead row, in the access
    // state. The project's flags stay as they are and no undo step is made.
    if (usesSessionListening())
    {
        accessPolicy().requireCurrentSession();
        auto& access = stateFields.access;
        (solo ? access.listeningSoloedByRowId : access.listeningMutedByRowId)[rowId] = value;
        if (group.has_value())
            (solo ? access.listeningSoloedByGroupId : access.listeningMutedByGroupId)[group->id] = value;
        refreshAudioEditorView();
        auto recomputing = recomputeAudibleImpl(alive);
        co_await recomputing;
        if (group.has_value())
        {
            // Just the changed flag is given; setTrackGroupMuteSoloNative fills in the other from
            // the session or the group.
            auto sending = solo ? setTrackGroupMuteSoloNative(group->id, std::nullopt, value)
                                : setTrackGroupMuteSoloNative(group->id, value, std::nullopt);
            co_await sending;
        }
        co_return;
    }

    const auto& mix = openProject.rowStates[static_cast<std::size_t>(index)];
    const bool oldValue = solo ? mix.soloed : mix.muted;
    std::optional<bool> oldGroupValue;
    if (group.has_value())
        oldGroupValue = solo ? group->soloed : group->muted;
    // Nothing to do if the row has the value and its group, if it leads one, has it too. A muted
    // lead row whose group is not muted still goes on, so that the group follows.
    if (oldValue == value && (! oldGroupValue.has_value() || *oldGroupValue == value))
        co_return;

    const auto newGroupValue = group.has_value() ? std::optional<bool>(value) : std::nullopt;
    // Nothing is written to the project here. The action gets this callback, which takes the row
    // and group by id, so that it can be run again for undo and redo.
    auto apply = [this, solo](std::int64_t id, bool flag, const std::string& groupId, std::optional<bool> groupFlag) {
        return applyRowFlagUndoState(solo, id, flag, groupId, groupFlag, lifetime.token());
    };
    const auto groupId = group.has_value() ? group->id : std::string();
    EditorUndoActionPtr action;
    if (solo)
        action = std::make_shared<RowSoloUndoAction>(rowId, oldValue, value, groupId, oldGroupValue, newGroupValue,
                                                     std::move(apply));
    else
        action = std::make_shared<RowMuteUndoAction>(rowId, oldValue, value, groupId, oldGroupValue, newGroupValue,
                                                     std::move(apply));
    auto executing = editorUndo.execute(std::move(action));
    co_await executing;
}

async::Task<> AudioEditorScreenState2::applyRowFlagUndoState(bool solo, std::int64_t rowId, bool value,
                                                             std::string groupId, std::optional<bool> groupValue,
                                                             Alive alive)
{
    // Rows may have moved since the action was made, so the position is found from the id again.
    const auto index = rowIndexForId(rowId);
    if (index < 0)
        throw EditorStateError(solo ? "row_solo_undo_target_missing" : "row_mute_undo_target_missing");
    // For a group without a recorded value, the row's value is used.
    const auto groupFlag = groupValue.value_or(value);
    if (! groupId.empty())
    {
        // Both the row and the group are checked before anything is written, so a missing target
        // leaves the flags as they were.
        if (trackGroupById(groupId) == nullptr)
            throw EditorStateError(solo ? "row_solo_undo_group_missing" : "row_mute_undo_group_missing");
        if (solo)
            applyTrackGroupMuteSoloState(groupId, std::nullopt, groupFlag);
        else
            applyTrackGroupMuteSoloState(groupId, groupFlag, std::nullopt);
    }
    // The row's mixer state is indexed next, so the lists are sized first.
    rowTable.syncRowLocalStateToRowCount();
    auto& mix = openProject.rowStates[static_cast<std::size_t>(index)];
    (solo ? mix.soloed : mix.muted) = value;
    refreshAudioEditorView();
    auto recomputing = recomputeAudibleImpl(alive);
    co_await recomputing;
    if (! groupId.empty())
    {
        auto sending = solo ? setTrackGroupMuteSoloNative(groupId, std::nullopt, groupFlag)
                            : setTrackGroupMuteSoloNative(groupId, groupFlag, std::nullopt);
        co_await sending;
    }
}

} // namespace tramelo

namespace tramelo
{

// ---- Row panels and the output row -----------------------------------------

void AudioEditorScreenState2::handleTimelineRowExpansionChanged(std::int64_t index, bool expanded)
{
    const auto& locals = rowTable.localStates();
    if (index < 0 || index >= static_cast<std::int64_t>(locals.size()))
        return;
    // In single-expansion mode every row is folded first and the wanted one opened afterwards; the
    // other order would fold it again.
    if (expanded && ! openProject.settings.allowMultipleExpandedRows)
        for (std::size_t i = 0; i < locals.size(); ++i)
            rowTable.localState(i).expanded = false;
    rowTable.localState(static_cast<std::size_t>(index)).expanded = expanded;
}

void AudioEditorScreenState2::handleTimelineRowTabSelected(std::int64_t index, std::int64_t tab)
{
    // The row's own tab accepts 1 and 2 and turns other values into 0, while the tablet tab below
    // is clamped to 0 to 2. A tab of 5 therefore gives 0 here and 2 there.
    if (index >= 0 && index < static_cast<std::int64_t>(rowTable.localStates().size()))
        rowTable.localState(static_cast<std::size_t>(index)).panelTab = tab == 1 || tab == 2 ? tab : 0;
    if (! isValidRowIndex(index))
        return;
    stateFields.selection.selectedRowIndex = index;
    stateFields.rightPanel.tabletRowPanelTab = std::clamp<std::int64_t>(tab, 0, 2);
    refreshAudioEditorView();
}

async::Task<EditorUndoActionPtr> AudioEditorScreenState2::ensureDedicatedOutputRowBelow(std::int64_t index)
{
    return runRowStructureOperation<EditorUndoActionPtr>(
        [this, index] { return dedicatedOutputRowBody(index, lifetime.token()); });
}

async::Task<EditorUndoActionPtr> AudioEditorScreenState2::dedicatedOutputRowBody(std::int64_t index, Alive alive)
{
    if (index < 0)
        co_return nullptr;
    // Returns an undo action when a row was inserted, and null when none was needed or the insert
    // failed. The action is handed to the caller and not recorded here.
    const auto below = index + 1;
    const bool emptyBelow = std::none_of(openProject.clips.begin(), openProject.clips.end(),
                                         [below](const auto& clip) { return clip->rowIndex == below; });
    // A row below that exists, has no clips and accepts audio is used as it is.
    if (isValidRowIndex(below) && emptyBelow && rowAllowsClipKind(below, ClipKind::audio))
        co_return nullptr;

    auto before = captureRowLayoutSnapshot();
    auto inserting = insertRowBody(index, true, {}, alive);
    if (! co_await inserting)
        co_return nullptr;
    auto after = captureRowLayoutSnapshot();
    // An insert that left the row count unchanged gives nothing to undo.
    if (after.rows.size() == before.rows.size())
        co_return nullptr;
    co_return std::make_shared<RowLayoutSnapshotAction>(
        "Insert output row", std::move(before), std::move(after),
        [this](const RowLayoutSnapshot& snapshot) { return applyRowLayoutSnapshot(snapshot); });
}

} // namespace tramelo

namespace tramelo
{

// ---- Track groups and row colour -------------------------------------------

const TrackGroup* AudioEditorScreenState2::trackGroupById(std::string_view groupId) const
{
    // The id asked for is trimmed; the stored group ids are compared as they are. A blank id finds
    // nothing.
    const auto id = trimmed(groupId);
    if (id.empty())
        return nullptr;
    for (const auto& group : openProject.trackGroups)
        if (group.id == id)
            return &group;
    return nullptr;
}

std::int64_t AudioEditorScreenState2::trackGroupLeadRowIndex(const TrackGroup& group) const
{
    // -1 for a group without rows, or when its first row is no longer in the list.
    return group.rowIds.empty() ? -1 : rowIndexForId(group.rowIds.front());
}

std::optional<std::int64_t> AudioEditorScreenState2::trackGroupLeadRowIndexForId(std::string_view groupId) const
{
    const auto* group = trackGroupById(groupId);
    if (group == nullptr)
        return std::nullopt;
    const auto index = trackGroupLeadRowIndex(*group);
    return isValidRowIndex(index) ? std::optional(index) : std::nullopt;
}

std::string AudioEditorScreenState2::trackGroupDisplayName(std::string_view groupId) const
{
    const auto* group = trackGroupById(groupId);
    const auto name = group != nullptr ? trimmed(group->name) : std::string();
    // "Drums" gives "Drums Group Bus"; an unknown group or a blank name gives plain "Group Bus".
    return name.empty() ? std::string("Group Bus") : name + " Group Bus";
}

TrackGroup AudioEditorScreenState2::trackGroupOrStandBy(std::string_view groupId) const
{
    if (const auto* group = trackGroupById(groupId))
        return *group;
    // For an unknown id the caller still gets a group, with default values and the id as its name,
    // so a mix state can be sent for it.
    TrackGroup standBy;
    standBy.id = std::string(groupId);
    standBy.name = std::string(groupId);
    return standBy;
}

async::Task<> AudioEditorScreenState2::setTrackGroupPanNative(std::string groupId, double pan)
{
    if (! allowProjectMutation())
        return async::Task<>::completed();
    const auto group = trackGroupOrStandBy(groupId);
    // The pan is kept within 0.0 to 1.0, and NaN keeps the group's present pan because clamp would
    // let it through.
    const auto clamped = std::isnan(pan) ? group.pan : std::clamp(pan, 0.0, 1.0);
    // The engine takes the group's mix state as a whole, so gain, mute and solo are sent along
    // unchanged.
    return TrameloEngine::setTrackGroupMixState(group.id, group.gain, clamped, group.muted, group.soloed);
}

async::Task<> AudioEditorScreenState2::setTrackGroupMuteSoloNative(std::string groupId, std::optional<bool> muted,
                                                                   std::optional<bool> soloed)
{
    const auto group = trackGroupOrStandBy(groupId);
    // Order of preference for each flag: the value given by the caller, then the session's
    // listening choice, then the group's saved flag.
    const auto listening = [&group](const std::map<std::string, bool>& byGroup, bool own) {
        const auto found = byGroup.find(group.id);
        return found != byGroup.end() ? found->second : own;
    };
    const bool mute = muted.value_or(listening(stateFields.access.listeningMutedByGroupId, group.muted));
    const bool solo = soloed.value_or(listening(stateFields.access.listeningSoloedByGroupId, group.soloed));
    return TrameloEngine::setTrackGroupMixState(group.id, group.gain, group.pan, mute, solo);
}

void AudioEditorScreenState2::applyTrackGroupMuteSoloState(std::string_view groupId, std::optional<bool> muted,
                                                           std::optional<bool> soloed)
{
    for (auto& group : openProject.trackGroups)
        if (group.id == groupId)
        {
            // A flag passed without a value keeps its present setting.
            group.muted = muted.value_or(group.muted);
            group.soloed = soloed.value_or(group.soloed);
        }
    refreshAudioEditorView();
}

async::Task<> AudioEditorScreenState2::createRowGroup(std::vector<std::int64_t> rowIndices,
                                                      std::optional<std::string> name, std::optional<std::int64_t> color)
{
    // Checked here so that a refused call is not queued at all, and again in the body, because
    // permission may change while the step waits.
    if (! allowProjectMutation())
        return async::Task<>::completed();
    return runRowLayoutActionWithUndo("Create row group", [this, rowIndices, name, color](Alive alive) {
        return createRowGroupBody(rowIndices, color, name, alive);
    });
}

async::Task<bool> AudioEditorScreenState2::createRowGroupImpl(std::vector<std::int64_t> rowIndices,
                                                              std::optional<std::int64_t> color,
                                                              std::optional<std::string> name)
{
    return runRowStructureOperation<bool>([this, rowIndices = std::move(rowIndices), color, name = std::move(name)] {
        return createRowGroupBody(rowIndices, color, name, lifetime.token());
    });
}

async::Task<bool> AudioEditorScreenState2::createRowGroupBody(std::vector<std::int64_t> rowIndices,
                                                              std::optional<std::int64_t> color,
                                                              std::optional<std::string> name, Alive alive)
{
    if (! allowProjectMutation())
        co_return false;
    // The set drops duplicates and sorts, and invalid positions are left out: 4, 1, 4 and 99 in a
    // list of five rows become 1 and 4. Fewer than two distinct rows make no group.
    std::set<std::int64_t> valid;
    for (const auto index : rowIndices)
        if (isValidRowIndex(index))
            valid.insert(index);
    if (valid.size() < 2)
        co_return false;
    // Ids are noted before the moves, since the moves shift the positions.
    std::vector<std::int64_t> selection;
    for (const auto index : valid)
        selection.push_back(rowIdAt(index));
    const auto lowest = *valid.begin();

    auto working = openProject.rows;
    for (std::size_t k = 0; k < selection.size(); ++k)
    {
        const auto found = std::find_if(working.begin(), working.end(),
                                        [id = selection[k]](const auto& row) { return row.rowId == id; });
        const auto from = static_cast<std::int64_t>(found - working.begin());
        // The selected rows are gathered right after the topmost one. For rows A B C D E with
        // positions 1 and 4, B stays and E moves from 4 to 2, giving A B E C D.
        const auto to = lowest + static_cast<std::int64_t>(k);
        if (from == to)
            continue;
        auto moving = TrameloEngine::moveRowOrder(from, to);
        if (! co_await moving)
            co_return false;
        // Repeats the engine's accepted move on the local copy, so the next position is found in
        // the same order the engine has.
        auto moved = std::move(working[static_cast<std::size_t>(from)]);
        working.erase(working.begin() + from);
        working.insert(working.begin() + to, std::move(moved));
    }

    // Time and a random UUID together keep ids apart, even for groups made within the same
    // microsecond.
    const auto groupId = "group_" + std::to_string(services.nowMicros()) + "_" + uuidV4();
    const std::set<std::int64_t> selected(selection.begin(), selection.end());
    std::vector<TimelineRow> rows;
    for (const auto& row : working)
    {
        auto copy = cloneTimelineRow(row);
        if (selected.count(row.rowId) != 0)
            copy.groupId = groupId;
        rows.push_back(std::move(copy));
    }
    std::vector<TrackGroup> groups;
    for (const auto& group : openProject.trackGroups)
    {
        auto kept = cloneTrackGroup(group);
        // A row belongs to one group, so the selected rows leave their old ones. A group left with
        // fewer than two rows is dropped.
        std::erase_if(kept.rowIds, [&selected](std::int64_t id) { return selected.count(id) != 0; });
        if (kept.rowIds.size() >= 2)
            groups.push_back(std::move(kept));
    }
    TrackGroup created;
    created.id = groupId;
    const auto trimmedName = name.has_value() ? trimmed(*name) : std::string();
    // The project still holds the old groups here, so with two of them an unnamed new group
    // becomes "Group 3".
    created.name = trimmedName.empty() ? "Group " + std::to_string(openProject.trackGroups.size() + 1) : trimmedName;
    created.color = color.value_or(0) >= 1 ? *color : 0;
    // Without a given colour of 1 or more, the topmost selected row that has a colour supplies it.
    // The positions still fit, because openProject.rows has not been replaced yet.
    if (created.color == 0)
        for (const auto index : valid)
            if (const auto c = openProject.rows[static_cast<std::size_t>(index)].color; c != 0)
            {
                created.color = c;
                break;
            }
    created.rowIds = selection;
    groups.push_back(std::move(created));
    // Stored before the rows are applied: reconciling has to find the new group that the copied
    // rows already name.
    openProject.trackGroups = std::move(groups);
    auto applying = applyRowsImpl(std::move(rows), false, true, alive);
    co_await applying;
    co_return true;
}

async::Task<> AudioEditorScreenState2::removeRowFromGroup(std::int64_t index)
{
    if (! allowProjectMutation())
        return async::Task<>::completed();
    return runRowLayoutActionWithUndo("Remove row from group",
                                      [this, index](Alive alive) { return removeRowFromGroupBody(index, alive); });
}

async::Task<bool> AudioEditorScreenState2::removeRowFromGroupImpl(std::int64_t index)
{
    return runRowStructureOperation<bool>([this, index] { return removeRowFromGroupBody(index, lifetime.token()); });
}

async::Task<bool> AudioEditorScreenState2::removeRowFromGroupBody(std::int64_t index, Alive alive)
{
    if (! isValidRowIndex(index))
        co_return false;
    // A row outside a group returns false, so no undo step is recorded.
    const auto groupId = trimmed(openProject.rows[static_cast<std::size_t>(index)].groupId);
    if (groupId.empty())
        co_return false;
    const auto rowId = rowIdAt(index);
    std::vector<TimelineRow> rows;
    for (const auto& row : openProject.rows)
        rows.push_back(cloneTimelineRow(row));
    // The membership is kept in two places, the row's group id and the group's list of row ids,
    // and both must be cleared for them to agree.
    rows[static_cast<std::size_t>(index)].groupId.clear();
    std::vector<TrackGroup> groups;
    for (const auto& group : openProject.trackGroups)
    {
        auto kept = cloneTrackGroup(group);
        if (trimmed(kept.id) == groupId)
        {
            std::erase(kept.rowIds, rowId);
            // This loop drops a group just when it has become empty, unlike createRowGroupBody,
            // which asks for two rows. The apply below then reconciles what is left.
            if (kept.rowIds.empty())
                continue;
        }
        groups.push_back(std::move(kept));
    }
    openProject.trackGroups = std::move(groups);
    auto applying = applyRowsImpl(std::move(rows), false, false, alive);
    co_await applying;
    co_return true;
}

bool AudioEditorScreenState2::toggleGroupCollapsedFlag(std::string_view groupId)
{
    const auto id = trimmed(groupId);
    if (id.empty())
        return false;
    bool matched = false;
    for (auto& group : openProject.trackGroups)
        if (group.id == id)
        {
            group.collapsed = ! group.collapsed;
            matched = true;
        }
    // Refreshes the view just when a group was found; the result tells the caller whether there is
    // a change to record.
    if (matched)
        refreshAudioEditorView();
    return matched;
}

async::Task<> AudioEditorScreenState2::toggleRowGroupCollapsed(std::string groupId)
{
    if (projectAccessPolicy.isAssigned() && projectAccessPolicy.get()->isViewer())
    {
        // This function is not a coroutine, so a thrown error would reach the caller directly.
        // Catching it here turns it into a failed task, like errors from the queued path.
        try
        {
            accessPolicy().requireCurrentSession();
        }
        catch (...)
        {
            return async::Task<>::failed(std::current_exception());
        }
        if (const auto* group = trackGroupById(groupId))
        {
            auto& folded = stateFields.access.listeningCollapsedByGroupId;
            const auto found = folded.find(group->id);
            // A viewer's fold is kept for the session and the project's flag stays as it is. With
            // no session entry and a collapsed group, the first toggle stores false.
            folded[group->id] = ! (found != folded.end() ? found->second : group->collapsed);
            refreshAudioEditorView();
        }
        return async::Task<>::completed();
    }
    return runRowLayoutActionWithUndo("Fold row group",
                                      [this, groupId = std::move(groupId)](Alive) { return toggleRowGroupCollapsedImpl(groupId); });
}

// Folding changes only the view: no engine call.
async::Task<bool> AudioEditorScreenState2::toggleRowGroupCollapsedImpl(std::string groupId)
{
    // The permission test stands first, so a refused call does not flip the flag.
    return async::Task<bool>::completed(allowProjectMutation() && toggleGroupCollapsedFlag(groupId));
}

async::Task<> AudioEditorScreenState2::expandCollapsedGroupContainingRow(std::int64_t index)
{
    if (! isValidRowIndex(index))
        return async::Task<>::completed();
    const auto* group = trackGroupById(openProject.rows[static_cast<std::size_t>(index)].groupId);
    // Unfolds directly, without the row queue and without an undo step.
    if (group != nullptr && group->collapsed && allowProjectMutation())
        toggleGroupCollapsedFlag(group->id);
    return async::Task<>::completed();
}

async::Task<bool> AudioEditorScreenState2::applyEngineRowOrder(std::vector<TimelineRow> wanted)
{
    return applyEngineRowOrderBody(std::move(wanted), lifetime.token());
}

async::Task<bool> AudioEditorScreenState2::applyEngineRowOrderBody(std::vector<TimelineRow> wanted,
                                                                   [[maybe_unused]] Alive alive)
{
    // Sends moves to the engine alone and leaves openProject.rows as it is. It does not queue
    // itself either.
    if (wanted.size() != openProject.rows.size())
        co_return false;
    std::vector<std::int64_t> working;
    for (const auto& row : openProject.rows)
        working.push_back(row.rowId);
    for (std::size_t k = 0; k < wanted.size(); ++k)
    {
        // For a present order 1, 2, 3 and a wanted order 2, 3, 1, the first pass moves position 1
        // to 0, giving 2, 1, 3. The second moves 2 to 1 and the third finds its row in place. An
        // unknown id ends the work with false.
        const auto found = std::find(working.begin(), working.end(), wanted[k].rowId);
        if (found == working.end())
            co_return false;
        const auto from = static_cast<std::size_t>(found - working.begin());
        if (from == k)
            continue;
        auto moving = TrameloEngine::moveRowOrder(static_cast<std::int64_t>(from), static_cast<std::int64_t>(k));
        if (! co_await moving)
            co_return false;
        const auto id = working[from];
        working.erase(working.begin() + static_cast<std::ptrdiff_t>(from));
        working.insert(working.begin() + static_cast<std::ptrdiff_t>(k), id);
    }
    co_return true;
}

async::Task<> AudioEditorScreenState2::setRowColor(std::int64_t index, std::int64_t color)
{
    if (! allowProjectMutation())
        return async::Task<>::completed();
    return runRowLayoutActionWithUndo("Change row color",
                                      [this, index, color](Alive alive) { return setRowColorBody(index, color, alive); });
}

async::Task<bool> AudioEditorScreenState2::setRowColorImpl(std::int64_t index, std::int64_t color)
{
    return runRowStructureOperation<bool>([this, index, color] { return setRowColorBody(index, color, lifetime.token()); });
}

async::Task<bool> AudioEditorScreenState2::setRowColorBody(std::int64_t index, std::int64_t color, Alive alive)
{
    if (! isValidRowIndex(index))
        co_return false;
    // 0 means no colour, and negative values are turned into it.
    const auto wanted = std::max<std::int64_t>(color, 0);
    // The same colour again counts as no change, which also keeps it off the undo list.
    if (openProject.rows[static_cast<std::size_t>(index)].color == wanted)
        co_return false;
    auto rows = openProject.rows;
    auto recoloured = cloneTimelineRow(rows[static_cast<std::size_t>(index)]);
    recoloured.color = wanted;
    rows[static_cast<std::size_t>(index)] = std::move(recoloured);
    auto applying = applyRowsImpl(std::move(rows), false, false, alive);
    co_await applying;
    co_return true;
}

} // namespace tramelo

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
    // Held by value, so that it can still be asked when the editor is gone and the provider
    // reference no longer leads anywhere.
    async::CancellationToken alive;
    ~WaveformDetailMutation()
    {
        if (! alive.isCancelled())
            provider.endMutation();
    }
};
} // namespace

async::Task<bool> AudioEditorScreenState2::deleteRowImpl(std::int64_t index)
{
    return runRowStructureOperation<bool>([this, index] { return deleteRowBody(index, lifetime.token()); });
}

async::Task<bool> AudioEditorScreenState2::deleteRowBody(std::int64_t index, Alive alive)
{
    if (! allowProjectMutation() || ! isValidRowIndex(index) || rowIdAt(index) < 0)
        co_return false;
    // The id is kept, because positions may shift while the engine is asked.
    const auto rowId = rowIdAt(index);
    // Asked before anything is changed, so a refusal leaves the row, its clips and the engine as
    // they were and just shows the notice.
    if (services.disableMonitoringBeforeRemovingRow)
    {
        auto asking = services.disableMonitoringBeforeRemovingRow(rowId);
        if (! co_await asking)
        {
            const auto context = services.l10nContext ? services.l10nContext() : L10nContext {};
            showSmallNotice(L10n::translate(context, "Stop recording or restore the audio route before deleting this row."));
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

    // The last row is not removed. It is emptied and reset to "Track 1" with icon 0 under the same
    // id, so the project keeps a row; restoreDeletedRowBody has a matching path.
    if (rowCount() == 1)
    {
        auto clearing = clearRowBody(index, alive);
        co_await clearing;
        auto renaming = TrameloEngine::renameRow(rowId, "Track 1");
        co_await renaming;
        auto iconing = TrameloEngine::setRowIcon(rowId, 0);
        co_await iconing;
        // A newly made row also drops the old colour and group id.
        auto applying = applyRowsImpl({ newAudioRow("Track 1", rowId) }, false, false, alive);
        co_await applying;
        auto recomputing = recomputeAudibleImpl(alive);
        co_await recomputing;
        co_return true;
    }

    // Collected before the removal, while the clip index still answers for this row; the list is
    // needed afterwards for the fades and the duration.
    const auto rowClips = clipIndex.clipsOnRow(rowId);
    auto removing = TrameloEngine::removeRow(rowId);
    // If the engine refuses, the editor's rows and clips have not been touched yet.
    if (! co_await removing)
        co_return false;
    for (const auto& clip : rowClips)
        stateFields.clips.clipFadeRowByEngineId.erase(clip->engineClipId);
    // Clips go before the rows are applied. Otherwise the clip sync would find their row gone and
    // move them to the first row.
    std::erase_if(openProject.clips, [rowId](const auto& clip) { return clip->rowId == rowId; });
    updateOverallDurationIfNeeded({}, rowClips);
    const auto at = rowIndexForId(rowId);
    auto rows = openProject.rows;
    if (at >= 0)
        rows.erase(rows.begin() + at);
    // Deleting position 1 of four moves the rows at 2 and 3 up to 1 and 2, so their clips have to
    // be refiled.
    auto applying = applyRowsImpl(std::move(rows), false, true, alive);
    co_await applying;
    auto recomputing = recomputeAudibleImpl(alive);
    co_await recomputing;
    co_return true;
}

async::Task<> AudioEditorScreenState2::clearRowContent(std::int64_t index)
{
    return runRowStructureOperation<void>([this, index] { return clearRowBody(index, lifetime.token()); });
}

async::Task<> AudioEditorScreenState2::clearRowBody(std::int64_t index, Alive alive)
{
    if (! allowProjectMutation() || ! isValidRowIndex(index))
        co_return;
    const auto rowId = rowIdAt(index);
    std::vector<EditorClip> rowClips;
    std::vector<std::int64_t> engineClipIds;
    // Takes clips by row id, and also those filed at this position whatever id they carry.
    for (const auto& clip : openProject.clips)
        if ((rowId >= 0 && clip->rowId == rowId) || clip->rowIndex == index)
        {
            rowClips.push_back(clip);
            engineClipIds.push_back(clip->engineClipId);
        }
    // The engine lets go of the clips first; the editor's list follows afterwards.
    auto unloading = requireNativeClipRemoval(engineClipIds);
    co_await unloading;
    // Permission may have been lost during the await, so it is tested again before the project is
    // changed.
    if (! allowProjectMutation())
        co_return;
    for (const auto& removed : rowClips)
    {
        auto& clips = openProject.clips;
        // Found by object identity, since the list may have changed while the engine was working
        // and a saved position could point at another clip.
        const auto found = std::find_if(clips.begin(), clips.end(),
                                        [&removed](const auto& clip) { return clip.isSameObject(removed); });
        if (found != clips.end())
            clips.erase(found);
        stateFields.clips.clipFadeRowByEngineId.erase(removed->engineClipId);
    }
    updateOverallDurationIfNeeded({}, rowClips);

    auto listing = TrameloEngine::getTrackEffectsForRow(index);
    const auto effects = co_await listing;
    // Goes from the last effect to the first, because removing one shifts those behind it. Three
    // effects are removed at 2, 1 and 0; counting upwards would skip one.
    for (auto position = static_cast<std::int64_t>(effects.size()) - 1; position >= 0; --position)
    {
        if (! canMutateProject())
            co_return;
        auto removing = TrameloEngine::removeTrackEffect(index, position);
        co_await removing;
    }
    // Several awaits have passed since the first test, so both permission and position are checked
    // before the mixer state is reset.
    if (! allowProjectMutation() || ! isValidRowIndex(index))
        co_return;

    rowTable.syncRowLocalStateToRowCount();
    openProject.rowStates[static_cast<std::size_t>(index)] = EditorRowTable::newRowMixState();
    // The editor's mix was reset just above; the engine gets its gain and pan separately, then the
    // row's automation and mute.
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

std::optional<AudioEditorScreenState2::DeletedRowSnapshot>
AudioEditorScreenState2::captureDeletedRowSnapshot(std::int64_t index) const
{
    if (! isValidRowIndex(index))
        return std::nullopt;
    DeletedRowSnapshot snapshot;
    const auto at = static_cast<std::size_t>(index);
    snapshot.originalIndex = index;
    snapshot.row = cloneTimelineRow(openProject.rows[at]);
    // Chooses the way back: a lone row was cleared, not removed, so its restore refills a row
    // instead of inserting one.
    snapshot.wasOnlyRow = rowCount() == 1;
    const auto rowId = snapshot.row.rowId;
    auto captured = captureRowUiStateById();
    if (const auto found = captured.find(rowId); found != captured.end())
        snapshot.uiState = std::move(found->second);
    if (const auto saved = openProject.rowEffects.find(rowId); saved != openProject.rowEffects.end())
        snapshot.rowEffects = saved->second;
    for (std::size_t position = 0; position < openProject.clips.size(); ++position)
    {
        const auto& clip = openProject.clips[position];
        // A row without a real id is matched by position instead.
        const bool onRow = rowId >= 0 ? clip->rowId == rowId : clip->rowIndex == index;
        if (! onRow)
            continue;
        snapshot.clips.push_back(clip);
        // The clip's place in the project's list, so that the restore can bring back the order. A
        // clip with a blank id gets no saved place, and a repeated id keeps the first.
        if (auto clipId = trimmed(clip->clipId); ! clipId.empty())
            snapshot.originalClipIndexes.try_emplace(std::move(clipId), static_cast<std::int64_t>(position));
    }
    const auto selected = stateFields.selection.selectedRowIndex;
    if (isValidRowIndex(selected))
        snapshot.previousSelectedRowId = rowIdAt(selected);
    // If another row is selected, the selection stays on it after the deletion.
    snapshot.nextSelectedRowId = snapshot.previousSelectedRowId;
    if (selected == index)
    {
        // The selected row itself is going, so the one below takes over, or the one above at the
        // end of the list. With ids 10, 11, 12, deleting 11 selects 12 and deleting 12 selects 11;
        // a lone row leaves no selection.
        snapshot.nextSelectedRowId = std::nullopt;
        if (isValidRowIndex(index + 1))
            snapshot.nextSelectedRowId = rowIdAt(index + 1);
        else if (index >= 1)
            snapshot.nextSelectedRowId = rowIdAt(index - 1);
    }
    for (const auto& group : openProject.trackGroups)
        snapshot.trackGroups.push_back(cloneTrackGroup(group));
    return snapshot;
}

async::Task<> AudioEditorScreenState2::deleteRow(std::int64_t index)
{
    // Everything needed for the way back is gathered before the deletion starts. An invalid
    // position ends here without an undo step.
    auto captured = captureDeletedRowSnapshot(index);
    if (! captured.has_value())
        return async::Task<>::completed();
    // Shared and constant: the restore callback keeps it alive and reads the same state however
    // often the deletion is undone and redone.
    auto snapshot = std::make_shared<const DeletedRowSnapshot>(std::move(*captured));
    DeleteRowAction::Steps steps;
    const auto fallbackIndex = snapshot->originalIndex;
    steps.deleteRow = [this, fallbackIndex](std::int64_t rowId) { return deleteRowForUndo(rowId, fallbackIndex); };
    steps.restoreRow = [this, snapshot] { return restoreDeletedRowFromSnapshot(snapshot); };
    steps.select = [this](std::optional<std::int64_t> rowId) { return applyRowSelectionUndoState(rowId); };
    return editorUndo.execute(std::make_shared<DeleteRowAction>(snapshot->row.rowId, snapshot->previousSelectedRowId,
                                                                snapshot->nextSelectedRowId, std::move(steps)));
}

async::Task<> AudioEditorScreenState2::deleteRowForUndo(std::int64_t rowId, std::int64_t fallbackIndex)
{
    auto index = rowIndexForId(rowId);
    if (index < 0)
    {
        if (rowCount() == 0)
            co_return;
        // The saved id may no longer exist when the deletion is redone, so the original position
        // is used, kept within the present list.
        index = std::clamp<std::int64_t>(fallbackIndex, 0, rowCount() - 1);
    }
    auto deleting = deleteRowImpl(index);
    // A false result becomes an error, so the undo action does not take a refused deletion for a
    // finished one.
    if (! co_await deleting)
        throw EditorStateError("row_delete_failed");
    // Closing the piano roll on a deleted clip comes with the MIDI clip editor.
}

async::Task<> AudioEditorScreenState2::applyRowSelectionUndoState(std::optional<std::int64_t> rowId)
{
    if (! rowId.has_value())
    {
        // -1 means that no row is selected.
        stateFields.selection.selectedRowIndex = -1;
        refreshAudioEditorView();
        return async::Task<>::completed();
    }
    const auto index = rowIndexForId(*rowId);
    // Reported as a failed task rather than thrown, and the selection stays as it was.
    if (index < 0)
        return async::Task<>::failed(std::make_exception_ptr(EditorStateError("row_selection_undo_target_missing")));
    stateFields.selection.selectedRowIndex = index;
    refreshAudioEditorView();
    return async::Task<>::completed();
}

std::vector<TimelineRow> AudioEditorScreenState2::applyCurrentTrackGroupMembership(const std::vector<TimelineRow>& rows) const
{
    // The groups' lists of row ids are taken as the truth here, and each row's group id is
    // rewritten from them. If an id stands in two groups, the later group wins.
    std::map<std::int64_t, std::string> groupOf;
    for (const auto& group : openProject.trackGroups)
        for (const auto id : group.rowIds)
            groupOf[id] = group.id;
    std::vector<TimelineRow> copies;
    for (const auto& row : rows)
    {
        auto copy = cloneTimelineRow(row);
        const auto found = groupOf.find(row.rowId);
        // A row that is in no group loses an outdated group id.
        copy.groupId = found != groupOf.end() ? found->second : std::string();
        copies.push_back(std::move(copy));
    }
    return copies;
}

void AudioEditorScreenState2::restoreDeletedRowGroups(const DeletedRowSnapshot& snapshot, std::int64_t newRowId)
{
    openProject.trackGroups.clear();
    for (const auto& group : snapshot.trackGroups)
    {
        auto restored = cloneTrackGroup(group);
        // The restored row may have another id than the deleted one, so its place in the group's
        // list is given the new id. The order is kept, and with it which row leads the group.
        std::replace(restored.rowIds.begin(), restored.rowIds.end(), snapshot.row.rowId, newRowId);
        openProject.trackGroups.push_back(std::move(restored));
    }
}

async::Task<std::int64_t> AudioEditorScreenState2::restoreDeletedRowFromSnapshot(
    std::shared_ptr<const DeletedRowSnapshot> snapshot)
{
    return runRowStructureOperation<std::int64_t>(
        [this, snapshot] { return restoreDeletedRowBody(snapshot, lifetime.token()); });
}

async::Task<std::int64_t> AudioEditorScreenState2::restoreDeletedRowBody(std::shared_ptr<const DeletedRowSnapshot> snapshot,
                                                                         Alive alive)
{
    const auto& saved = snapshot->row;
    const auto oldId = saved.rowId;
    std::int64_t index = 0;
    std::int64_t rowId = oldId;
    if (snapshot->wasOnlyRow)
    {
        if (rowCount() > 0)
        {
            // The deletion left a cleared row standing, so that row is reused with the id it has
            // now.
            rowId = rowIdAt(0);
            auto renaming = TrameloEngine::renameRow(rowId, saved.name);
            co_await renaming;
            auto iconing = TrameloEngine::setRowIcon(rowId, saved.iconId);
            co_await iconing;
        }
        else
        {
            auto adding = TrameloEngine::addRow(saved.name, saved.iconId, oldId);
            rowId = co_await adding;
            if (rowId < 0)
                co_return oldId;
            index = snapshot->originalIndex;
        }
        // Comes before the membership call below, which reads the project's groups.
        restoreDeletedRowGroups(*snapshot, rowId);
        auto row = cloneTimelineRow(saved);
        row.rowId = rowId;
        auto applying = applyRowsImpl(applyCurrentTrackGroupMembership({ row }), false, false, alive);
        co_await applying;
        index = std::min<std::int64_t>(index, rowCount() - 1);
    }
    else
    {
        // For position 1 the row goes above the one now at 1. If the deleted row was the last of
        // four, three remain and position 3 equals the count, so it goes below the last row
        // instead.
        index = std::clamp<std::int64_t>(snapshot->originalIndex, 0, rowCount());
        std::int64_t answered = -1;
        if (rowCount() > 0 && index < rowCount())
        {
            auto inserting = TrameloEngine::insertRowAbove(rowIdAt(index), saved.name, saved.iconId, oldId);
            answered = co_await inserting;
        }
        else if (rowCount() > 0)
        {
            auto inserting = TrameloEngine::insertRowBelow(rowIdAt(rowCount() - 1), saved.name, saved.iconId, oldId);
            answered = co_await inserting;
            index = rowCount();
        }
        else
        {
            auto adding = TrameloEngine::addRow(saved.name, saved.iconId, oldId);
            answered = co_await adding;
            index = 0;
        }
        // The saved groups, clips and effects refer to the old id, so the engine has to give back
        // exactly that one.
        if (answered != oldId)
            throw EditorStateError("row_restore_identity_mismatch");
        auto renaming = TrameloEngine::renameRow(oldId, saved.name);
        co_await renaming;
        auto iconing = TrameloEngine::setRowIcon(oldId, saved.iconId);
        co_await iconing;
        restoreDeletedRowGroups(*snapshot, oldId);
        auto rows = openProject.rows;
        index = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(rows.size()));
        rows.insert(rows.begin() + index, cloneTimelineRow(saved));
        auto applying = applyRowsImpl(applyCurrentTrackGroupMembership(rows), false, true, alive);
        co_await applying;
        // Read from the installed list, since the clips and the mixer state below are written by
        // position.
        index = rowIndexForId(oldId);
    }

    // The row must be in place first, because the clips take their row id from this position.
    auto addingClips = restoreDeletedRowClips(index, snapshot->clips);
    co_await addingClips;
    // The clips were appended at the end of the list; this uses the saved places to bring the old
    // order back.
    restoreClipOrderIndexes(snapshot->originalClipIndexes);
    // The saved chain comes back with the row; rebuilding it in the engine is the effect chain restore's.
    if (snapshot->rowEffects.has_value())
        openProject.rowEffects[rowId] = *snapshot->rowEffects;
    // Comes before the recompute, which needs the restored mute and solo flags.
    auto restoringState = restoreDeletedRowState(index, *snapshot);
    co_await restoringState;
    auto recomputing = recomputeAudibleImpl(alive);
    co_await recomputing;
    updateOverallDurationIfNeeded();
    refreshAudioEditorView();
    // In the lone-row case this can differ from the saved id, so the caller has to go on with the
    // returned one.
    co_return rowId;
}

async::Task<> AudioEditorScreenState2::restoreDeletedRowClips(std::int64_t index, std::vector<EditorClip> clips)
{
    for (const auto& clip : clips)
    {
        // A copy: the snapshot keeps its clips as captured for the next undo.
        auto settings = *clip;
        // Position and row id are taken from the restored row. The engine clip id is reset to -1,
        // since the old engine clip went with the deletion.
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
        AudioClipAdd add;
        add.file = settings.file;
        add.rowIndex = index;
        // The offset is in seconds and the adder takes milliseconds: 2.5 becomes 2500.
        add.startMs = settings.offset * 1000.0;
        add.label = settings.label;
        add.trimStart = settings.trimStartRequested;
        add.trimEnd = settings.trimEndRequested;
        // Moved last, because the lines above still read from these settings.
        add.settings = std::move(settings);
        add.rowAlreadyEnsured = true;
        // The view and the project duration are left alone for single clips; restoreDeletedRowBody
        // updates both once at the end.
        add.notifyUi = false;
        add.updateProjectDuration = false;
        add.assumeFreshEngineDefaults = true;
        auto adding = addAudioTrackFromProjectFile(std::move(add));
        co_await adding;
    }
}

async::Task<> AudioEditorScreenState2::restoreDeletedRowState(std::int64_t index, const DeletedRowSnapshot& snapshot)
{
    // The snapshot comes in by reference; the awaiting restoreDeletedRowBody holds the shared
    // pointer that keeps it alive across the awaits below.
    if (! isValidRowIndex(index))
        co_return;
    const auto at = static_cast<std::size_t>(index);
    rowTable.syncRowLocalStateToRowCount();
    // Works on a copy, so that limiting the gain does not alter the snapshot.
    auto mix = snapshot.uiState.mix;
    mix.gain = carriedRowGain(mix.gain);
    openProject.rowStates[at] = mix;
    auto local = snapshot.uiState.local;
    local.muteApplied.reset();   // a new engine row: the recompute that follows must send its mute
    rowTable.localState(at) = local;
    // A value that was not held at capture time erases the entry, so the row does not show a peak
    // left at this position by another row.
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

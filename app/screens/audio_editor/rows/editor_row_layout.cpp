/*
 * Row layout changes, mute and solo flags, and row panel state all go through here, with undo
 * where the project itself changes. A layout change waits for outside captures, then runs in the
 * row queue between two snapshots, and the pair becomes one undo action. Undo and redo replay a
 * snapshot by correcting the engine's rows first, reloading them, and laying the saved names,
 * groups and effect chains over the result. Flag requests have a queue of their own and end either
 * in session-only listening maps or in an undoable project change. Rows are held by reference or
 * id across waits, because an index can go stale while queued work runs.
 */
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
#include "app/helpers/timeline/track_group_reconciler.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/row_flag_undo_actions.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <utility>

namespace tramelo
{

namespace
{
// The snapshot row whose state each row takes: the one under its id, else (a
// row back under a fresh id) the first the ids left unmatched. A move the
// engine refuses leaves rows off their snapshot places, so going by place
// would give one row's name and colour to its neighbour.
std::vector<std::optional<std::size_t>> snapshotRowsFor(const std::vector<std::int64_t>& ids,
                                                        const std::vector<TimelineRow>& snapshot)
{
    std::vector<std::optional<std::size_t>> placed(ids.size());
    std::vector<bool> taken(snapshot.size());
    // Matching by id comes first for all rows, so that a row with a fresh id cannot take a place
    // that a later row owns by id. For ids 5, 9, 7 and snapshot rows 5, 7, 8, this pass gives 5
    // place 0 and 7 place 1, and leaves 9 open.
    for (std::size_t j = 0; j < ids.size(); ++j)
    {
        const auto found = std::find_if(snapshot.begin(), snapshot.end(),
                                        [id = ids[j]](const TimelineRow& row) { return row.rowId == id; });
        if (found == snapshot.end())
            continue;
        placed[j] = static_cast<std::size_t>(found - snapshot.begin());
        taken[*placed[j]] = true;
    }
    // Open rows then take the free snapshot places in order; in the example above next stops at 2,
    // so row 9 takes the state saved for row 8. When there are more rows than places, the
    // remaining ones stay nullopt and the callers leave them as they are.
    std::size_t next = 0;
    for (auto& place : placed)
    {
        while (next < taken.size() && taken[next])
            ++next;
        if (place.has_value() || next == taken.size())
            continue;
        place = next;
        taken[next] = true;
    }
    return placed;
}

// A layout step asks only whether its row was made.
async::Task<bool> madeARow(async::Task<std::optional<std::int64_t>> making)
{
    const auto made = co_await making;
    co_return made.has_value();
}
} // namespace

// ---- Row layout undo -------------------------------------------------------

async::Task<> EditorRows::rowChangesUnderWay()
{
    // The wait covers one end signal only, so a caller that needs quiet has to ask again
    // afterwards.
    if (rowChangesRunning > 0)
        return rowChangeEnded.task();
    return {};
}

void EditorRows::endLiveGesturesBeforeRowChange()
{
    services.endLiveGestures();
}

// Deep copies of the rows and groups, so later edits to the project do not reach a recorded step.
// Clips and the per-row mute and solo states in rowStates are not part of it.
RowLayoutSnapshot EditorRows::captureRowLayoutSnapshot() const
{
    RowLayoutSnapshot snapshot;
    for (const auto& row : openProject.rows)
        snapshot.rows.push_back(cloneTimelineRow(row));
    for (const auto& group : openProject.trackGroups)
        snapshot.groups.push_back(cloneTrackGroup(group));
    return snapshot;
}

// The body returns whether it changed anything; false records no step. regroupedRowIds names the
// rows whose groups the change may dissolve, so that the chains of those groups can be kept for
// undo.
async::Task<> EditorRows::runRowLayoutActionWithUndo(std::string description,
                                                                  std::function<async::Task<bool>(Alive)> body,
                                                                  std::vector<std::int64_t> regroupedRowIds)
{
    return rowLayoutStep(std::move(description), std::move(body), std::move(regroupedRowIds), lifetime);
}

async::Task<> EditorRows::rowLayoutStep(std::string description, std::function<async::Task<bool>(Alive)> body,
                                        std::vector<std::int64_t> regroupedRowIds, Alive alive)
{
    // A capture under way (a drop under the rows, rows being deleted) would
    // refuse the step once the change is made: the step waits for its end
    // before it changes anything. It cannot wait in the row queue, where the
    // capture's own row work may be queued behind it.
    while (undoHistory.manager().capturesFromOutside())
    {
        // Asked again after every wait, since another capture may have begun before this step
        // resumes.
        auto waiting = undoHistory.manager().afterCaptureFromOutside();
        co_await waiting;
        // A cancelled step stops here, before it ends any gesture or counts itself as under way.
        alive.throwIfCancelled();
    }
    // Comes after the wait, so that gestures begun during it are ended too.
    endLiveGesturesBeforeRowChange();
    // Counted until recorded, so that no capture begins in between.
    const UnderWay underWay(layoutStepsUnderWay, layoutStepEnded, alive);
    // The whole change runs in the row queue, so its before and after
    // layouts enclose its own change and no other. An undo asked for
    // meanwhile waits for its step instead of queueing its row work behind it.
    auto recording = undoHistory.manager().addStepMadeBy(
        [this, description = std::move(description), body = std::move(body), regroupedRowIds = std::move(regroupedRowIds)] {
            // The captures are copied into the call and rowLayoutUndoBody takes its parameters by
            // value, so the running coroutine does not depend on the lambda that started it.
            return runRowStructureOperation<EditorUndoActionPtr>([this, description, body, regroupedRowIds] {
                return rowLayoutUndoBody(description, body, regroupedRowIds, lifetime);
            });
        });
    co_await recording;
}

// Reports one obstacle at a time, the outside capture first. A caller that needs both gone must
// ask again after the returned task ends.
async::Task<> EditorRows::whatHoldsARowCapture()
{
    if (undoHistory.manager().capturesFromOutside())
        return undoHistory.manager().afterCaptureFromOutside();
    if (layoutStepsUnderWay > 0)
        return afterRowLayoutSteps(lifetime);
    return {};
}

async::Task<> EditorRows::afterRowLayoutSteps([[maybe_unused]] Alive alive)
{
    // A new step may start between the signal and this resumption, so the count decides and not
    // the signal.
    while (layoutStepsUnderWay > 0)
    {
        auto waiting = layoutStepEnded.task();
        co_await waiting;
    }
}

// Builds the undo action for one change, or gives nullptr when mutation is not allowed or the body
// reports no change. It has to run inside the row queue, as other row work between the two
// snapshots would be recorded as part of this step.
async::Task<EditorUndoActionPtr> EditorRows::rowLayoutUndoBody(std::string description,
                                                         std::function<async::Task<bool>(Alive)> body,
                                                         std::vector<std::int64_t> regroupedRowIds, Alive alive)
{
    if (! allowProjectMutation())
        co_return nullptr;
    auto before = captureRowLayoutSnapshot();
    GroupChains dropped;
    // The chains are read before the body runs, because a group the body dissolves has no live
    // chain to read afterwards.
    if (auto regrouped = trackGroupIdsHolding(regroupedRowIds); ! regrouped.empty())
    {
        auto reading = liveGroupChains(std::move(regrouped), alive);
        dropped = co_await reading;
    }
    auto running = body(alive);
    if (! co_await running)
        co_return nullptr;
    // Only chains of groups that are really gone are kept. If the rows belonged to groups A and B
    // and the body dissolved just A, the entry for B is erased here, as B still has its chain.
    const auto remaining = trackGroupIdSet();
    std::erase_if(dropped, [&remaining](const auto& kept) { return remaining.contains(kept.first); });
    // The after layout is captured in this argument list, once the body is done and while the step
    // still holds its turn in the queue.
    co_return std::make_shared<RowLayoutSnapshotAction>(
        std::move(description), std::move(before), captureRowLayoutSnapshot(),
        whileAlive(lifetime, [this](const RowLayoutSnapshot& snapshot, std::shared_ptr<GroupChains> chains) {
            return applyRowLayoutSnapshot(snapshot, std::move(chains));
        }),
        std::move(dropped));
}

async::Task<> EditorRows::addRow()
{
    return runRowLayoutActionWithUndo("Add row", [this](Alive alive) { return madeARow(addRowBody({}, alive)); });
}

async::Task<> EditorRows::insertRowBelow(std::int64_t index)
{
    // The row is fixed when the user asks, and its index is looked up when the body runs. If
    // queued work moves the row from 2 to 4 in the meantime, the new row still goes next to the
    // one that was meant.
    return runRowLayoutActionWithUndo("Insert row below",
                                      [this, row = rowRefAt(index)](Alive alive) {
                                          return madeARow(insertRowBody(currentIndexOf(row), true, {}, alive));
                                      });
}

async::Task<> EditorRows::insertRowAbove(std::int64_t index)
{
    return runRowLayoutActionWithUndo("Insert row above",
                                      [this, row = rowRefAt(index)](Alive alive) {
                                          return madeARow(insertRowBody(currentIndexOf(row), false, {}, alive));
                                      });
}

async::Task<> EditorRows::renameRow(std::int64_t index, std::string name)
{
    // The name is captured by value, as the step may wait long after the caller has returned.
    return runRowLayoutActionWithUndo("Rename row", [this, row = rowRefAt(index), name = std::move(name)](Alive alive) {
        return renameRowBody(currentIndexOf(row), name, alive);
    });
}

// Entry point for both undo and redo. The chain map is shared with the action, so what one
// direction stores in it is there for the other to give back.
async::Task<> EditorRows::applyRowLayoutSnapshot(RowLayoutSnapshot snapshot, std::shared_ptr<GroupChains> droppedChains)
{
    return runRowStructureOperation<void>([this, snapshot = std::move(snapshot), droppedChains = std::move(droppedChains)] {
        return applyRowLayoutBody(snapshot, droppedChains, lifetime);
    });
}

// The order of the stages matters: row count, row order, names and icons in the engine, then the
// reload, then the snapshot's row data and groups, and the group chains last. An engine refusal
// does not abort the whole; the later stages work with the rows that are really there.
async::Task<> EditorRows::applyRowLayoutBody(RowLayoutSnapshot snapshot, std::shared_ptr<GroupChains> droppedChains,
                                             Alive alive)
{
    // Taken before the groups are replaced further down; giveBackGroupChains needs it to know
    // which groups were there already.
    const auto groupsBefore = trackGroupIdSet();
    if (droppedChains != nullptr)
    {
        // Groups that exist now but not in the snapshot are about to go. Their live chains are
        // stored while they can still be read, so that applying the opposite snapshot can restore
        // them.
        std::vector<std::string> dropping;
        for (const auto& id : groupsBefore)
            if (std::none_of(snapshot.groups.begin(), snapshot.groups.end(), [&id](const TrackGroup& g) { return g.id == id; }))
                dropping.push_back(id);
        auto reading = liveGroupChains(std::move(dropping), alive);
        for (auto& [id, chain] : co_await reading)
            (*droppedChains)[id] = std::move(chain);
    }
    // An empty snapshot still aims for one row, so the engine is never emptied here.
    const auto target = std::max<std::size_t>(snapshot.rows.size(), 1);
    std::vector<std::int64_t> ids;
    for (const auto& row : openProject.rows)
        ids.push_back(row.rowId);

    // A row the snapshot names but the engine lacks comes back under its own
    // id: the steps recorded after it (mute, group, clips) name it by that id.
    std::vector<std::int64_t> missing;
    for (const auto& row : snapshot.rows)
        if (row.rowId > 0 && std::find(ids.begin(), ids.end(), row.rowId) == ids.end())
            missing.push_back(row.rowId);
    // With snapshot rows 1, 2, 3 and engine rows 1, 3, the missing list holds 2 and the target is
    // 3. One row is added under id 2, giving 1, 3, 2, and the move loop below then puts it in
    // second place.
    auto nextMissing = missing.begin();
    while (ids.size() < target)
    {
        // A placeholder: the renaming below replaces it for every row that finds a snapshot row.
        const auto name = "Track " + std::to_string(ids.size() + 1);
        std::optional<std::int64_t> preferred;
        if (nextMissing != missing.end())
            preferred = *nextMissing++;
        auto adding = TrameloEngine::addRow(name, 0, preferred);
        auto id = co_await adding;
        if (id < 0 && preferred.has_value())
        {
            // The engine would not give the wanted id, so the row gets a new one. snapshotRowsFor
            // later pairs it with a snapshot row that no id claimed.
            auto fresh = TrameloEngine::addRow(name, 0);
            id = co_await fresh;
        }
        // Without this break a refusing engine would keep the loop running forever. The layout is
        // then applied to fewer rows than the snapshot has.
        if (id < 0)
            break;
        ids.push_back(id);
    }
    // Surplus rows go latest first among those the snapshot does not name (an
    // undone insert takes its own row away, never the last row and its clips);
    // only then from the end.
    const auto named = [&snapshot](std::int64_t id) {
        return std::any_of(snapshot.rows.begin(), snapshot.rows.end(), [id](const TimelineRow& row) { return row.rowId == id; });
    };
    while (ids.size() > target && ids.size() > 1)
    {
        auto surplus = std::find_if(ids.rbegin(), ids.rend(), [&](std::int64_t id) { return ! named(id); });
        // A reverse iterator's base points one element past it, so it is advanced once to reach
        // the same row. With ids 1, 4, 2, 5 and a snapshot of 1 and 2, row 5 is removed first and
        // then row 4, while the named row 2 is passed over.
        const auto victim = surplus != ids.rend() ? std::next(surplus).base() : std::prev(ids.end());
        const auto id = *victim;
        auto removing = TrameloEngine::removeRow(id);
        // A row the engine keeps stays in the list: the moves below count its place.
        if (! co_await removing)
            break;
        // Erased only after the engine agreed, so that ids keeps mirroring the engine's list.
        std::erase(ids, id);
    }
    const auto common = std::min(snapshot.rows.size(), ids.size());
    // Works from the front, bringing the row wanted at place j there. ids repeats each move the
    // engine makes, because the next from is a place in the engine's current order.
    for (std::size_t j = 0; j < common; ++j)
    {
        const auto found = std::find(ids.begin(), ids.end(), snapshot.rows[j].rowId);
        const auto from = static_cast<std::size_t>(found - ids.begin());
        // A row that came back under a fresh id is not found under its snapshot id and is not
        // moved.
        if (found == ids.end() || from == j)
            continue;
        auto moving = TrameloEngine::moveRowOrder(static_cast<std::int64_t>(from), static_cast<std::int64_t>(j));
        if (! co_await moving)
            continue;
        // The id is copied first, since erase invalidates found.
        const auto id = *found;
        ids.erase(found);
        ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(j), id);
    }
    const auto givenBy = snapshotRowsFor(ids, snapshot.rows);
    for (std::size_t j = 0; j < ids.size(); ++j)
    {
        // Rows without a snapshot row keep their present name and icon.
        if (ids[j] < 0 || ! givenBy[j].has_value())
            continue;
        const auto& wanted = snapshot.rows[*givenBy[j]];
        auto renaming = TrameloEngine::renameRow(ids[j], wanted.name);
        co_await renaming;
        auto iconing = TrameloEngine::setRowIcon(ids[j], wanted.iconId);
        co_await iconing;
    }

    // The project's rows are read back once the engine is final. The matching is then done again
    // on the reloaded ids, so it does not rely on ids having the same order or length.
    auto reloading = reloadRowsBody(false, alive);
    co_await reloading;
    std::vector<std::int64_t> reloaded;
    for (const auto& row : openProject.rows)
        reloaded.push_back(row.rowId);
    const auto placed = snapshotRowsFor(reloaded, snapshot.rows);
    std::vector<TimelineRow> rows;
    for (std::size_t j = 0; j < openProject.rows.size(); ++j)
    {
        if (! placed[j].has_value())
        {
            // A row the snapshot knows nothing about, such as a surplus one the engine refused to
            // remove, stays as it was reloaded.
            rows.push_back(openProject.rows[j]);
            continue;
        }
        auto row = cloneTimelineRow(snapshot.rows[*placed[j]]);
        // The live id wins over the saved one, which the engine may not have accepted when the row
        // was made again.
        row.rowId = openProject.rows[j].rowId;
        rows.push_back(std::move(row));
    }
    // The groups are replaced before the rows are applied, so that the group ids the rows carry
    // already have their groups in the project.
    openProject.trackGroups.clear();
    for (const auto& group : snapshot.groups)
        openProject.trackGroups.push_back(cloneTrackGroup(group));
    auto applying = applyRowsImpl(std::move(rows), false, false, alive);
    co_await applying;
    if (droppedChains != nullptr)
    {
        // Has to follow the restored groups and rows, as a chain can only go back to a group that
        // exists again.
        auto giving = giveBackGroupChains(*droppedChains, groupsBefore, alive);
        co_await giving;
    }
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

bool EditorRows::usesSessionListening() const
{
    // Decides where a mute or solo goes: true keeps it to this user's listening maps, false
    // changes the project. Viewers always listen by session, and others only in a shared editor
    // that runs on compatibility audio.
    if (! editorAccess.hasPolicy())
        return false;
    if (editorAccess.policy().isViewer())
        return true;
    return services.isSharedEditor() && services.usingCompatibilityAudio();
}

bool EditorRows::listeningFlag(std::size_t index, bool solo) const
{
    const auto& states = openProject.rowStates;
    // A row without a state yet, its index past the end of rowStates, reads as not flagged.
    const bool own = index < states.size() && (solo ? states[index].soloed : states[index].muted);
    if (index >= openProject.rows.size() || ! usesSessionListening())
        return own;
    const auto& byRow = solo ? stateFields.access.listeningSoloedByRowId : stateFields.access.listeningMutedByRowId;
    const auto found = byRow.find(openProject.rows[index].rowId);
    // A session entry overrides the project's flag in both directions. A row muted in the project
    // with a stored false is heard, and without an entry it stays muted.
    return found != byRow.end() ? found->second : own;
}

bool EditorRows::listeningGroupFlag(const TrackGroup& group, bool solo) const
{
    const bool own = solo ? group.soloed : group.muted;
    if (! usesSessionListening())
        return own;
    const auto& byGroup = solo ? stateFields.access.listeningSoloedByGroupId : stateFields.access.listeningMutedByGroupId;
    const auto found = byGroup.find(group.id);
    return found != byGroup.end() ? found->second : own;
}

const TrackGroup* EditorRows::trackGroupForLeadRowIndex(std::int64_t index) const
{
    return trackGroupLedBy(openProject.trackGroups, rowIdAt(index));
}

async::Task<> EditorRows::setRowMutedFromUi(std::int64_t index, bool muted)
{
    return queueRowFlagFromUi(index, muted, false);
}

async::Task<> EditorRows::setRowSoloedFromUi(std::int64_t index, bool soloed)
{
    return queueRowFlagFromUi(index, soloed, true);
}

// A header's press asks row after row without waiting: each request reads the
// flags only once the one before it has recorded its step, so the flags a
// step keeps to give back are the ones its undo finds, and the steps of one
// press are recorded in the order they were asked.
async::Task<> EditorRows::queueRowFlagFromUi(std::int64_t index, bool value, bool solo)
{
    // The row reference is taken at the press, so that earlier requests or row moves cannot turn
    // this one onto a neighbour.
    return rowFlagQueue.enqueue<void>([this, row = rowRefAt(index), value, solo] {
        return setRowFlagFromUi(currentIndexOf(row), value, solo, lifetime);
    }, lifetime);
}

async::Task<> EditorRows::setRowFlagFromUi(std::int64_t index, bool value, bool solo, Alive alive)
{
    if (! isValidRowIndex(index))
        co_return;
    // rowStates is indexed by row further down, so its size has to match the rows first.
    rowTable.syncRowLocalStateToRowCount();
    const auto rowId = rowIdAt(index);
    const auto* lead = trackGroupForLeadRowIndex(index);
    // A copy of the group, since the project's group list may change during the waits below.
    std::optional<TrackGroup> group;
    // A member leaving the flag takes the group's and its lead row's off with
    // it: both are shown only by the lead's header, lit only while every row
    // of the group has the flag, so either left on would mute (or solo) with
    // nothing lit.
    std::optional<LeadRowFlag> leadRow;
    // A lead row's header speaks for its group, so the group takes the value in both directions.
    // For a member only switching off matters: in a muted group led by row 4, unmuting row 5 also
    // clears the group and row 4, and the other members stay muted.
    if (lead != nullptr)
        group = *lead;
    else if (! value)
        if (const auto* joined = trackGroupById(openProject.rows[static_cast<std::size_t>(index)].groupId))
        {
            if (listeningGroupFlag(*joined, solo))
                group = *joined;
            const auto leadIndex = trackGroupLeadRowIndex(*joined);
            // Old value true and new value false: the row is noted only when its flag is on, so
            // undo knows to light it again.
            if (isValidRowIndex(leadIndex) && leadIndex != index && listeningFlag(static_cast<std::size_t>(leadIndex), solo))
                leadRow = LeadRowFlag { rowIdAt(leadIndex), true, false };
        }

    if (usesSessionListening())
    {
        // The session is checked before the first map is written, so a failed check leaves the
        // flags as they were.
        editorAccess.policy().requireCurrentSession();
        auto& access = stateFields.access;
        auto& byRow = solo ? access.listeningSoloedByRowId : access.listeningMutedByRowId;
        byRow[rowId] = value;
        if (leadRow.has_value())
            byRow[leadRow->rowId] = value;
        if (group.has_value())
            (solo ? access.listeningSoloedByGroupId : access.listeningMutedByGroupId)[group->id] = value;
        refreshAudioEditorView();
        auto recomputing = recomputeAudibleImpl(alive);
        co_await recomputing;
        if (group.has_value())
        {
            auto sending = solo ? setTrackGroupMuteSoloNative(group->id, std::nullopt, value)
                                : setTrackGroupMuteSoloNative(group->id, value, std::nullopt);
            co_await sending;
        }
        // The session path ends without an undo step and without touching the project's rowStates.
        co_return;
    }

    const auto& mix = openProject.rowStates[static_cast<std::size_t>(index)];
    const bool oldValue = solo ? mix.soloed : mix.muted;
    std::optional<bool> oldGroupValue;
    if (group.has_value())
        oldGroupValue = solo ? group->soloed : group->muted;
    // No empty undo step when nothing would change. A lead row to clear is reason enough on its
    // own, even if the pressed row and its group already have the value.
    if (oldValue == value && (! oldGroupValue.has_value() || *oldGroupValue == value) && ! leadRow.has_value())
        co_return;

    const auto newGroupValue = group.has_value() ? std::optional<bool>(value) : std::nullopt;
    // One callback serves both directions; the action supplies the old or the new values. The flag
    // kind is captured, since it is the same for the whole life of the step.
    auto apply = whileAlive(lifetime, [this, solo](std::int64_t id, bool flag, const std::string& groupId,
                                                   std::optional<bool> groupFlag, RowFlagUndoAction::LeadValue leadFlag) {
        return applyRowFlagUndoState(solo, id, flag, groupId, groupFlag, leadFlag, lifetime);
    });
    const auto groupId = group.has_value() ? group->id : std::string();
    EditorUndoActionPtr action;
    if (solo)
        action = std::make_shared<RowSoloUndoAction>(rowId, oldValue, value, groupId, oldGroupValue, newGroupValue,
                                                     std::move(apply), leadRow);
    else
        action = std::make_shared<RowMuteUndoAction>(rowId, oldValue, value, groupId, oldGroupValue, newGroupValue,
                                                     std::move(apply), leadRow);
    // Nothing in the project has changed up to this point. The flags are set through the action's
    // callback, so the first run, undo and redo share one path.
    auto executing = undoHistory.manager().execute(std::move(action));
    co_await executing;
}

// Sets the given values as they are, without working out groups or lead rows again. The row, the
// lead row and the group are all looked up before the first write, so a missing target throws with
// the flags unchanged.
async::Task<> EditorRows::applyRowFlagUndoState(bool solo, std::int64_t rowId, bool value,
                                                             std::string groupId, std::optional<bool> groupValue,
                                                             std::optional<std::pair<std::int64_t, bool>> lead,
                                                             Alive alive)
{
    const auto missing = solo ? "row_solo_undo_target_missing" : "row_mute_undo_target_missing";
    const auto index = rowIndexForId(rowId);
    if (index < 0)
        throw EditorStateError(missing);
    const auto leadIndex = lead.has_value() ? rowIndexForId(lead->first) : -1;
    if (lead.has_value() && leadIndex < 0)
        throw EditorStateError(missing);
    // A group without a value of its own takes the row's.
    const auto groupFlag = groupValue.value_or(value);
    if (! groupId.empty())
    {
        if (trackGroupById(groupId) == nullptr)
            throw EditorStateError(solo ? "row_solo_undo_group_missing" : "row_mute_undo_group_missing");
        if (solo)
            applyTrackGroupMuteSoloState(groupId, std::nullopt, groupFlag);
        else
            applyTrackGroupMuteSoloState(groupId, groupFlag, std::nullopt);
    }
    rowTable.syncRowLocalStateToRowCount();
    const auto setFlag = [this, solo](std::int64_t at, bool flag) {
        auto& mix = openProject.rowStates[static_cast<std::size_t>(at)];
        (solo ? mix.soloed : mix.muted) = flag;
    };
    // Written after the group's state, so the row and its lead end with exactly the values the
    // step names.
    setFlag(index, value);
    if (lead.has_value())
        setFlag(leadIndex, lead->second);
    refreshAudioEditorView();
    auto recomputing = recomputeAudibleImpl(alive);
    co_await recomputing;
    if (! groupId.empty())
    {
        // The flag that is not being changed goes as nullopt, and the engine hears of the group
        // only after the audible rows are worked out.
        auto sending = solo ? setTrackGroupMuteSoloNative(groupId, std::nullopt, groupFlag)
                            : setTrackGroupMuteSoloNative(groupId, groupFlag, std::nullopt);
        co_await sending;
    }
}

} // namespace tramelo

namespace tramelo
{

// ---- Row panels and the output row -----------------------------------------

void EditorRows::handleTimelineRowExpansionChanged(std::int64_t index, bool expanded)
{
    const auto& locals = rowTable.localStates();
    if (index < 0 || index >= static_cast<std::int64_t>(locals.size()))
        return;
    // In single mode all rows are closed first, then the asked one is opened. Collapsing a row
    // leaves the others alone.
    if (expanded && ! openProject.settings.allowMultipleExpandedRows)
        for (std::size_t i = 0; i < locals.size(); ++i)
            rowTable.localState(i).expanded = false;
    rowTable.localState(static_cast<std::size_t>(index)).expanded = expanded;
}

void EditorRows::handleTimelineRowTabSelected(std::int64_t index, std::int64_t tab)
{
    // Tabs 1 and 2 are kept and any other value becomes 0.
    if (index >= 0 && index < static_cast<std::int64_t>(rowTable.localStates().size()))
        rowTable.localState(static_cast<std::size_t>(index)).panelTab = tab == 1 || tab == 2 ? tab : 0;
    if (! isValidRowIndex(index))
        return;
    stateFields.selection.selectedRowIndex = index;
    stateFields.rightPanel.tabletRowPanelTab = std::clamp<std::int64_t>(tab, 0, 2);
    refreshAudioEditorView();
}

// The action is handed to the caller instead of being recorded here, and nullptr means that no row
// was inserted.
async::Task<EditorUndoActionPtr> EditorRows::ensureDedicatedOutputRowBelow(std::int64_t index)
{
    return runRowStructureOperation<EditorUndoActionPtr>(
        [this, row = rowRefAt(index)] { return dedicatedOutputRowBody(currentIndexOf(row), lifetime); });
}

async::Task<EditorUndoActionPtr> EditorRows::dedicatedOutputRowBody(std::int64_t index, Alive alive)
{
    if (index < 0)
        co_return nullptr;
    const auto below = index + 1;
    const bool emptyBelow = std::none_of(openProject.clips.begin(), openProject.clips.end(),
                                         [below](const auto& clip) { return clip->rowIndex == below; });
    // A row below that is empty and takes audio is used as it is. For index 2, row 3 is reused if
    // no clip has rowIndex 3; with a clip there, or with no row 3 at all, a new row is inserted.
    if (isValidRowIndex(below) && emptyBelow && rowAllowsClipKind(below, ClipKind::audio))
        co_return nullptr;

    auto before = captureRowLayoutSnapshot();
    auto inserting = insertRowBody(index, true, {}, alive);
    if (! (co_await inserting).has_value())
        co_return nullptr;
    auto after = captureRowLayoutSnapshot();
    // Equal row counts mean the insert left no new row behind, so there is nothing to undo.
    if (after.rows.size() == before.rows.size())
        co_return nullptr;
    // No chains are passed along, unlike in the general layout step, as inserting a row dissolves
    // no group.
    co_return std::make_shared<RowLayoutSnapshotAction>(
        "Insert output row", std::move(before), std::move(after),
        whileAlive(lifetime, [this](const RowLayoutSnapshot& snapshot, std::shared_ptr<GroupChains> chains) {
            return applyRowLayoutSnapshot(snapshot, std::move(chains));
        }));
}

} // namespace tramelo

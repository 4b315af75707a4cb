/*
 * Keeps row groups, their bus mix and row colours in step between the open project and the engine.
 * Grouping, ungrouping and recolouring first turn row indices into row refs, then a body resolves
 * those back to current indices, builds fresh rows and groups and hands the rows to applyRowsImpl.
 * For the bus mix, the Native methods send to the engine, while writeTrackGroupMixValue and
 * applyTrackGroupMuteSoloState change openProject and refresh the view; an undo step needs both
 * halves. The engine knows groups by id but rows by place, and a group's first row is its lead,
 * through which its effect chain is reached.
 */
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/models/gain_ui_scale.h"
#include "app/screens/audio_editor/access/editor_access.h"
#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/editor_row_table.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_while_alive.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/row_mix_undo_actions.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "embedding/async/waits.h"
#include "app/core/text_units.h"
#include "app/core/uuid.h"
#include "app/helpers/timeline/track_group_reconciler.h"
#include "embedding/common/checked_clamp.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace tramelo
{

namespace
{
using RowMoves = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The moves an order change made before the engine refused one, taken back
// last first: the engine's rows stay in the order the editor shows, which
// every call naming a row by its place relies on.
async::Task<> putBackEngineRowMoves(RowMoves made)
{
    for (auto move = made.rbegin(); move != made.rend(); ++move)
    {
        // Each pair is (from, to), so the arguments are swapped: a move made as 3 to 1 is undone
        // as 1 to 3.
        auto moving = TrameloEngine::moveRowOrder(move->second, move->first);
        // Earlier moves can only be undone from the order that held right after them, so one
        // refusal ends the unwinding.
        if (! co_await moving)
            co_return;
    }
}
} // namespace

// ---- Track groups and row colour -------------------------------------------

const TrackGroup* EditorRows::trackGroupById(std::string_view groupId) const
{
    // A row outside any group has an empty groupId, so a blank id means no group rather than a
    // search.
    const auto id = trimmed(groupId);
    if (id.empty())
        return nullptr;
    // The pointer reaches into openProject.trackGroups and dangles once that list is replaced, so
    // use it before any wait or write, or copy the group as trackGroupOrStandBy does.
    for (const auto& group : openProject.trackGroups)
        if (group.id == id)
            return &group;
    return nullptr;
}

std::vector<std::string> EditorRows::trackGroupIds() const
{
    std::vector<std::string> ids;
    for (const auto& group : openProject.trackGroups)
        ids.push_back(group.id);
    return ids;
}

std::set<std::string> EditorRows::trackGroupIdSet() const
{
    const auto ids = trackGroupIds();
    return { ids.begin(), ids.end() };
}

std::vector<std::string> EditorRows::trackGroupIdsHolding(const std::vector<std::int64_t>& rowIds) const
{
    std::vector<std::string> ids;
    // Walking the groups rather than the rows gives each group at most once, in project order,
    // even when it holds several of the rows.
    for (const auto& group : openProject.trackGroups)
        if (std::any_of(rowIds.begin(), rowIds.end(), [&group](std::int64_t rowId) {
                return std::find(group.rowIds.begin(), group.rowIds.end(), rowId) != group.rowIds.end();
            }))
            ids.push_back(group.id);
    return ids;
}

async::Task<GroupChains> EditorRows::liveGroupChains(std::vector<std::string> groupIds, Alive alive)
{
    GroupChains chains;
    for (const auto& id : groupIds)
    {
        // Looked up afresh on every pass, because the groups may have been replaced while the
        // previous chain was being read.
        const auto* group = trackGroupById(id);
        if (group == nullptr || group->rowIds.empty())
            continue;
        // The lead's calls reach its group's chain.
        auto reading = liveRowChain(group->rowIds.front(), alive);
        // A chain that can't be read, or is empty, gets no entry, so giveBackGroupChains later
        // leaves that group alone.
        if (auto live = co_await reading; live.has_value() && ! live->empty())
            chains[id] = std::move(*live);
    }
    co_return chains;
}

async::Task<> EditorRows::giveBackGroupChains(GroupChains chains, std::set<std::string> groupsBefore,
                                              [[maybe_unused]] Alive alive)
{
    // Only groups that are there now, were not in groupsBefore and have a kept chain get one back.
    // They are gathered before the first wait, so the loop over openProject.trackGroups never
    // spans a suspension in which that list could change.
    std::vector<std::pair<std::int64_t, EffectChain>> givingBack;
    for (const auto& group : openProject.trackGroups)
        if (const auto kept = chains.find(group.id); kept != chains.end() && ! groupsBefore.contains(group.id)
                                                    && ! group.rowIds.empty() && rowIndexForId(group.rowIds.front()) >= 0)
            givingBack.emplace_back(group.rowIds.front(), kept->second);
    for (auto& [leadRowId, chain] : givingBack)
    {
        // An earlier restore in this loop may have let rows move or go, so the lead's index is
        // resolved again just before use.
        const auto index = rowIndexForId(leadRowId);
        if (index < 0)
            continue;
        auto restoring = restoreSavedRowEffects({ index, leadRowId, std::move(chain) });
        co_await restoring;
    }
}

std::int64_t EditorRows::trackGroupLeadRowIndex(const TrackGroup& group) const
{
    // -1 stands for a group without rows; trackGroupLeadRowIndexForId turns an invalid index into
    // nullopt.
    return group.rowIds.empty() ? -1 : rowIndexForId(group.rowIds.front());
}

std::optional<std::int64_t> EditorRows::trackGroupLeadRowIndexForId(std::string_view groupId) const
{
    const auto* group = trackGroupById(groupId);
    if (group == nullptr)
        return std::nullopt;
    const auto index = trackGroupLeadRowIndex(*group);
    return isValidRowIndex(index) ? std::optional(index) : std::nullopt;
}

std::string EditorRows::trackGroupDisplayName(std::string_view groupId) const
{
    const auto* group = trackGroupById(groupId);
    const auto name = group != nullptr ? trimmed(group->name) : std::string();
    const auto bus = editorNotices.translated("Group Bus");
    // A group named "Drums" reads as "Drums" followed by the translated bus label; an unknown
    // group or a blank name shows the label alone.
    return name.empty() ? bus : name + " " + bus;
}

TrackGroup EditorRows::trackGroupOrStandBy(std::string_view groupId) const
{
    if (const auto* group = trackGroupById(groupId))
        return *group;
    // With no such group in the project, the caller still gets one with the asked id and default
    // mix values, so an engine call by id can go ahead.
    TrackGroup standBy;
    standBy.id = std::string(groupId);
    standBy.name = std::string(groupId);
    return standBy;
}

async::Task<> EditorRows::setTrackGroupGainNative(std::string groupId, double gain)
{
    // nullopt for the pan means the group's stored pan is sent along unchanged;
    // setTrackGroupPanNative does the same with the gain.
    return setTrackGroupMixNative(groupId, gain, std::nullopt);
}

async::Task<> EditorRows::setTrackGroupPanNative(std::string groupId, double pan)
{
    return setTrackGroupMixNative(groupId, std::nullopt, pan);
}

async::Task<> EditorRows::setTrackGroupMixNative(const std::string& groupId, std::optional<double> gain,
                                                 std::optional<double> pan)
{
    if (! allowProjectMutation())
        return async::Task<>::completed();
    const auto group = trackGroupOrStandBy(groupId);
    // A value that is not a number leaves the group's own.
    const auto sentGain = gain.has_value() ? finiteClamp(*gain, 0.0, 3.0, group.gain) : group.gain;
    // Pan runs from 0 to 1 here, so 1.4 is sent as 1.0, while the gain above may go up to 3.
    const auto sentPan = pan.has_value() ? finiteClamp(*pan, 0.0, 1.0, group.pan) : group.pan;
    return sendTrackGroupMixState(group, sentGain, sentPan);
}

std::pair<bool, bool> EditorRows::trackGroupFlagsHeard(const TrackGroup& group, std::optional<bool> muted,
                                                       std::optional<bool> soloed) const
{
    // A clip preview lifts every group's bus, or another group's mute or solo
    // would silence the previewed clip; its stop sends each group's flags again.
    if (services.clipLoopPreviewRunning())
        return { false, false };
    // A flag passed in wins over the current one. The second argument of listeningGroupFlag picks
    // which flag is read: false for mute, true for solo.
    return { muted.value_or(listeningGroupFlag(group, false)), soloed.value_or(listeningGroupFlag(group, true)) };
}

async::Task<> EditorRows::sendTrackGroupMixState(const TrackGroup& group, double gain, double pan,
                                                 std::optional<bool> muted, std::optional<bool> soloed)
{
    // The engine takes gain, pan, mute and solo in one call, so changing any one of them means
    // sending the other three as well.
    const auto [mute, solo] = trackGroupFlagsHeard(group, muted, soloed);
    return TrameloEngine::setTrackGroupMixState(group.id, gain, pan, mute, solo);
}

async::Task<> EditorRows::setTrackGroupMuteSoloNative(std::string groupId, std::optional<bool> muted,
                                                                   std::optional<bool> soloed)
{
    const auto group = trackGroupOrStandBy(groupId);
    // Reaches only the engine; the flags in openProject change through
    // applyTrackGroupMuteSoloState.
    return sendTrackGroupMixState(group, group.gain, group.pan, muted, soloed);
}

void EditorRows::applyTrackGroupMuteSoloState(std::string_view groupId, std::optional<bool> muted,
                                                           std::optional<bool> soloed)
{
    for (auto& group : openProject.trackGroups)
        if (group.id == groupId)
        {
            // An absent value keeps the flag as it is, so mute can be set without touching solo.
            group.muted = muted.value_or(group.muted);
            group.soloed = soloed.value_or(group.soloed);
        }
    refreshAudioEditorView();
}

void EditorRows::writeTrackGroupMixValue(std::string_view groupId, double value, bool pan)
{
    // The pan flag chooses both the clamp here and the field written below; the two must agree, as
    // the ranges differ.
    const auto clamped = pan ? clampedPanUi(value) : clampedGainUi(value);
    // Groups are replaced, never changed in place.
    std::vector<TrackGroup> groups;
    for (const auto& group : openProject.trackGroups)
    {
        auto copy = group;
        if (copy.id == groupId)
            (pan ? copy.pan : copy.gain) = clamped;
        groups.push_back(std::move(copy));
    }
    // The lead row's fader shows the group's value, read from the group: the
    // row's own gain and pan stay its own, as saved and as the engine has them.
    openProject.trackGroups = std::move(groups);
    refreshAudioEditorView();
}

// Builds the undo step for a bus fader from two callbacks: one writes the project and view, the
// other sends to the engine. Both ignore the row they are given, since the group id names the
// target even after rows have moved.
EditorUndoActionPtr EditorRows::makeGroupBusMixStep(std::int64_t row, double oldValue, double newValue, bool pan,
                                                    std::string groupId)
{
    // Both are called after the step's own waits, when the editor may have closed.
    auto show = whileAlive(lifetime, [this, groupId, pan](std::int64_t, double value) {
        if (allowProjectMutation())
            writeTrackGroupMixValue(groupId, value, pan);
    });
    // No mutation check is needed here, because both setters go through setTrackGroupMixNative,
    // which makes it.
    auto send = whileAlive(lifetime, [this, groupId, pan](std::int64_t, double value) {
        return pan ? setTrackGroupPanNative(groupId, value) : setTrackGroupGainNative(groupId, value);
    });
    // The callbacks already hold their own copies of groupId, so it can be moved into the action.
    if (pan)
        return std::make_shared<SetRowPanAction>(row, oldValue, newValue, std::move(show), lifetime, std::move(send),
                                                 std::move(groupId));
    return std::make_shared<SetRowGainAction>(row, oldValue, newValue, std::move(show), lifetime, std::move(send),
                                              std::move(groupId));
}

async::Task<> EditorRows::createRowGroup(std::vector<std::int64_t> rowIndices,
                                                      std::optional<std::string> name, std::optional<std::int64_t> color)
{
    if (! allowProjectMutation())
        return async::Task<>::completed();
    // Indices may go stale before the action runs, so the rows are pinned as refs now and turned
    // back into indices inside the lambda.
    auto rows = rowRefsAt(rowIndices);
    std::vector<std::int64_t> rowIds;
    for (const auto& row : rows)
        rowIds.push_back(row.rowId);
    return runRowLayoutActionWithUndo(
        "Create row group",
        [this, rows = std::move(rows), name, color](Alive alive) { return createRowGroupBody(currentIndicesOf(rows), color, name, alive); },
        std::move(rowIds));
}

async::Task<bool> EditorRows::createRowGroupImpl(std::vector<std::int64_t> rowIndices,
                                                              std::optional<std::int64_t> color,
                                                              std::optional<std::string> name)
{
    // Shares createRowGroupBody with createRowGroup, but goes through runRowStructureOperation
    // instead of runRowLayoutActionWithUndo.
    return runRowStructureOperation<bool>([this, rows = rowRefsAt(rowIndices), color, name = std::move(name)] {
        return createRowGroupBody(currentIndicesOf(rows), color, name, lifetime);
    });
}

async::Task<bool> EditorRows::createRowGroupBody(std::vector<std::int64_t> rowIndices,
                                                              std::optional<std::int64_t> color,
                                                              std::optional<std::string> name, Alive alive)
{
    if (! allowProjectMutation())
        co_return false;
    // The set drops repeated and out-of-range indices and sorts the rest, so the group follows the
    // order of the rows on screen, not the order of selection.
    std::set<std::int64_t> valid;
    for (const auto index : rowIndices)
        if (isValidRowIndex(index))
            valid.insert(index);
    // Counted after duplicates are gone: indices 2 and 2 are one row and make no group.
    if (valid.size() < 2)
        co_return false;
    // Held by row id from here on, since each move below shifts indices.
    std::vector<std::int64_t> selection;
    for (const auto index : valid)
        selection.push_back(rowIdAt(index));
    const auto lowest = *valid.begin();

    // A local copy that follows each accepted move, so the next from index matches the engine's
    // order while openProject.rows stays untouched.
    auto working = openProject.rows;
    RowMoves made;
    // Gathers the selected rows into one block starting at the topmost. With rows A B C D E and
    // indices 1, 3 and 4 selected, B stays, D moves from 3 to 2 and E from 4 to 3, giving A B D E
    // C.
    for (std::size_t k = 0; k < selection.size(); ++k)
    {
        const auto found = std::find_if(working.begin(), working.end(),
                                        [id = selection[k]](const auto& row) { return row.rowId == id; });
        const auto from = static_cast<std::int64_t>(found - working.begin());
        const auto to = lowest + static_cast<std::int64_t>(k);
        if (from == to)
            continue;
        auto moving = TrameloEngine::moveRowOrder(from, to);
        // On refusal the project has not been changed yet, so undoing the engine's moves is all it
        // takes to get back to the start.
        if (! co_await moving)
        {
            auto puttingBack = putBackEngineRowMoves(std::move(made));
            co_await puttingBack;
            co_return false;
        }
        made.emplace_back(from, to);
        auto moved = std::move(working[static_cast<std::size_t>(from)]);
        // Rows only ever move towards the front here, so taking one out at from does not shift the
        // place to that it goes into.
        working.erase(working.begin() + from);
        working.insert(working.begin() + to, std::move(moved));
    }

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
        std::erase_if(kept.rowIds, [&selected](std::int64_t id) { return selected.count(id) != 0; });
        // A row belongs to one group, so the selected ones leave their old groups. A group of
        // three that loses two has one row left and is dropped.
        if (kept.rowIds.size() >= 2)
            groups.push_back(std::move(kept));
    }
    TrackGroup created;
    created.id = groupId;
    const auto trimmedName = name.has_value() ? trimmed(*name) : std::string();
    // The number counts the groups before this change, including those just dropped: with two
    // groups in the project, the default name is "Group 3".
    created.name = trimmedName.empty() ? "Group " + std::to_string(openProject.trackGroups.size() + 1) : trimmedName;
    // 0 means no colour; a missing colour or one below 1 becomes 0 and lets the loop below pick
    // one.
    created.color = color.value_or(0) >= 1 ? *color : 0;
    // Takes the first colour found from the top down. The indices belong to the order before the
    // moves, which openProject.rows still has, so this has to come before applyRowsImpl.
    if (created.color == 0)
        for (const auto index : valid)
            if (const auto c = openProject.rows[static_cast<std::size_t>(index)].color; c != 0)
            {
                created.color = c;
                break;
            }
    // The topmost selected row comes first and so becomes the lead that carries the group's effect
    // chain.
    created.rowIds = selection;
    groups.push_back(std::move(created));
    // The groups go in before applyRowsImpl runs, as that call is handed only the rows.
    openProject.trackGroups = std::move(groups);
    auto applying = applyRowsImpl(std::move(rows), false, true, alive);
    co_await applying;
    co_return true;
}

async::Task<> EditorRows::removeRowFromGroup(std::int64_t index)
{
    if (! allowProjectMutation())
        return async::Task<>::completed();
    const auto row = rowRefAt(index);
    return runRowLayoutActionWithUndo("Remove row from group",
                                      [this, row](Alive alive) { return removeRowFromGroupBody(currentIndexOf(row), alive); },
                                      { row.rowId });
}

async::Task<bool> EditorRows::removeRowFromGroupImpl(std::int64_t index)
{
    return runRowStructureOperation<bool>(
        [this, row = rowRefAt(index)] { return removeRowFromGroupBody(currentIndexOf(row), lifetime); });
}

async::Task<bool> EditorRows::removeRowFromGroupBody(std::int64_t index, Alive alive)
{
    if (! isValidRowIndex(index))
        co_return false;
    // A row outside any group leaves nothing to do, and false is returned before anything is
    // changed.
    const auto groupId = trimmed(openProject.rows[static_cast<std::size_t>(index)].groupId);
    if (groupId.empty())
        co_return false;
    const auto rowId = rowIdAt(index);
    std::vector<TimelineRow> rows;
    for (const auto& row : openProject.rows)
        rows.push_back(cloneTimelineRow(row));
    rows[static_cast<std::size_t>(index)].groupId.clear();
    std::vector<TrackGroup> groups;
    for (const auto& group : openProject.trackGroups)
    {
        auto kept = cloneTrackGroup(group);
        if (trimmed(kept.id) == groupId)
        {
            // Here a group lasts until its last row leaves, unlike in createRowGroupBody. Taking 7
            // from a group of rows 7 and 8 keeps the group, with 8 as its new lead.
            std::erase(kept.rowIds, rowId);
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

bool EditorRows::toggleGroupCollapsedFlag(std::string_view groupId)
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
    // An unknown id changes nothing, so the view is not refreshed and the caller gets false.
    if (matched)
        refreshAudioEditorView();
    return matched;
}

async::Task<> EditorRows::toggleRowGroupCollapsed(std::string groupId)
{
    // A viewer's folding is kept in stateFields, apart from the project, so it neither alters the
    // project nor makes an undo step.
    if (editorAccess.hasPolicy() && editorAccess.policy().isViewer())
    {
        // This is a plain function returning a task, not a coroutine, so a throw would escape at
        // the call itself; catching it delivers the error to whoever awaits the task.
        try
        {
            editorAccess.policy().requireCurrentSession();
        }
        catch (...)
        {
            return async::Task<>::failed(std::current_exception());
        }
        if (const auto* group = trackGroupById(groupId))
        {
            auto& folded = stateFields.access.listeningCollapsedByGroupId;
            // Until the viewer has folded this group once, the project's own flag is the starting
            // point: a group saved as collapsed gets false stored on the first toggle and opens.
            const auto found = folded.find(group->id);
            folded[group->id] = ! (found != folded.end() ? found->second : group->collapsed);
            refreshAudioEditorView();
        }
        return async::Task<>::completed();
    }
    return runRowLayoutActionWithUndo("Fold row group",
                                      [this, groupId = std::move(groupId)](Alive) { return toggleRowGroupCollapsedImpl(groupId); });
}

// Folding changes only the view: no engine call.
async::Task<bool> EditorRows::toggleRowGroupCollapsedImpl(std::string groupId)
{
    // The mutation check comes first, so a refused change never reaches the flag; with nothing to
    // wait for, the task is already complete.
    return async::Task<bool>::completed(allowProjectMutation() && toggleGroupCollapsedFlag(groupId));
}

async::Task<> EditorRows::expandCollapsedGroupContainingRow(std::int64_t index)
{
    if (! isValidRowIndex(index))
        return async::Task<>::completed();
    const auto* group = trackGroupById(openProject.rows[static_cast<std::size_t>(index)].groupId);
    // The toggle flips whatever it finds, so the collapsed test is what makes this only ever open
    // a group. It runs directly, without an undo step.
    if (group != nullptr && group->collapsed && allowProjectMutation())
        toggleGroupCollapsedFlag(group->id);
    return async::Task<>::completed();
}

async::Task<bool> EditorRows::applyEngineRowOrder(std::vector<TimelineRow> wanted)
{
    return applyEngineRowOrderBody(std::move(wanted), lifetime);
}

async::Task<bool> EditorRows::applyEngineRowOrderBody(std::vector<TimelineRow> wanted,
                                                                   [[maybe_unused]] Alive alive)
{
    // Lists of different length can't be the same rows in another order, so this is refused before
    // the engine is touched.
    if (wanted.size() != openProject.rows.size())
        co_return false;
    std::vector<std::int64_t> working;
    for (const auto& row : openProject.rows)
        working.push_back(row.rowId);
    RowMoves made;
    // After pass k, places 0 to k match the wanted order. Going from 1 2 3 to 3 1 2 takes a single
    // move, from 2 to 0; the later passes find their rows already in place.
    for (std::size_t k = 0; k < wanted.size(); ++k)
    {
        const auto found = std::find(working.begin(), working.end(), wanted[k].rowId);
        const auto from = static_cast<std::size_t>(found - working.begin());
        if (from == k)
            continue;
        // A wanted row the project lacks leaves from equal to the row count, which k never
        // reaches, so the check above can't skip it. It then counts as a refused move, and those
        // already made are taken back.
        bool moved = false;
        if (found != working.end())
        {
            auto moving = TrameloEngine::moveRowOrder(static_cast<std::int64_t>(from), static_cast<std::int64_t>(k));
            moved = co_await moving;
        }
        if (! moved)
        {
            auto puttingBack = putBackEngineRowMoves(std::move(made));
            co_await puttingBack;
            co_return false;
        }
        made.emplace_back(static_cast<std::int64_t>(from), static_cast<std::int64_t>(k));
        const auto id = working[from];
        working.erase(working.begin() + static_cast<std::ptrdiff_t>(from));
        working.insert(working.begin() + static_cast<std::ptrdiff_t>(k), id);
    }
    // Only the engine's order has changed at this point; openProject.rows is left for the caller
    // to update.
    co_return true;
}

async::Task<> EditorRows::setRowColor(std::int64_t index, std::int64_t color)
{
    if (! allowProjectMutation())
        return async::Task<>::completed();
    return runRowLayoutActionWithUndo("Change row color",
                                      [this, row = rowRefAt(index), color](Alive alive) {
                                          return setRowColorBody(currentIndexOf(row), color, alive);
                                      });
}

async::Task<bool> EditorRows::setRowColorImpl(std::int64_t index, std::int64_t color)
{
    return runRowStructureOperation<bool>(
        [this, row = rowRefAt(index), color] { return setRowColorBody(currentIndexOf(row), color, lifetime); });
}

async::Task<bool> EditorRows::setRowColorBody(std::int64_t index, std::int64_t color, Alive alive)
{
    if (! isValidRowIndex(index))
        co_return false;
    // Negative colours become 0, the value for no colour, so -1 on an uncoloured row counts as no
    // change and returns false.
    const auto wanted = std::max<std::int64_t>(color, 0);
    if (openProject.rows[static_cast<std::size_t>(index)].color == wanted)
        co_return false;
    auto rows = openProject.rows;
    // The new colour goes on a clone that replaces the row in a copied list, so openProject.rows
    // keeps the old colour until applyRowsImpl takes over.
    auto recoloured = cloneTimelineRow(rows[static_cast<std::size_t>(index)]);
    recoloured.color = wanted;
    rows[static_cast<std::size_t>(index)] = std::move(recoloured);
    auto applying = applyRowsImpl(std::move(rows), false, false, alive);
    co_await applying;
    co_return true;
}

} // namespace tramelo

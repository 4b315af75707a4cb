// The row header's structure edits (add, insert, move, delete, icon, group
// name), the pick of rows for a new group and the one open row panel.

#include "app/screens/audio_editor/rows/editor_row_commands.h"
#include "app/core/text_units.h"
#include "app/helpers/timeline/track_group_reconciler.h"
#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/editor_row_table.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <set>

namespace tramelo
{

namespace
{
// The valid indices of rowCount rows, without repeats, in ascending order.
std::vector<std::int64_t> validSortedIndices(const std::vector<std::int64_t>& indices, std::int64_t rowCount)
{
    std::set<std::int64_t> valid;
    for (const auto index : indices)
        if (index >= 0 && index < rowCount)
            valid.insert(index);
    return { valid.begin(), valid.end() };
}

bool sameRowIds(const std::vector<TimelineRow>& a, const std::vector<TimelineRow>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const TimelineRow& x, const TimelineRow& y) { return x.rowId == y.rowId; });
}
} // namespace

// ---- Add and insert -----------------------------------------------------

async::Task<> EditorRowCommands::addRow()
{
    return addRowBody(lifetime);
}

async::Task<> EditorRowCommands::addRowBody([[maybe_unused]] Alive alive)
{
    const auto before = editorRows.rowCount();
    auto adding = editorRows.addRow();
    co_await adding;
    const auto count = editorRows.rowCount();
    if (count > before)
        services.refreshAudioEditorView([this, count] { stateFields.selection.selectedRowIndex = count - 1; });
}

async::Task<std::int64_t> EditorRowCommands::createCaptureTargetRow(std::string name, std::optional<std::int64_t> afterRow)
{
    return createCaptureTargetRowBody(std::move(name), afterRow, lifetime);
}

async::Task<std::int64_t> EditorRowCommands::createCaptureTargetRowBody(std::string name,
                                                                        std::optional<std::int64_t> afterRow,
                                                                        [[maybe_unused]] Alive alive)
{
    auto label = trimmed(name);
    if (label.empty())
        label = "Capture";
    const bool below = afterRow.has_value() && editorRows.isValidRowIndex(*afterRow);
    auto adding = below ? editorRows.insertRowBelowImpl(*afterRow) : editorRows.addRowImpl();
    const auto added = co_await adding;
    // The new row is followed by its id: other row work may run between the
    // add and the rename in the rows' queue.
    if (! added.has_value() || editorRows.rowIndexForId(*added) < 0)
        co_return -1;
    const auto rowId = *added;
    auto renaming = editorRows.renameRowImpl(editorRows.rowIndexForId(rowId), label);
    co_await renaming;
    const auto index = editorRows.rowIndexForId(rowId);
    if (index < 0)
        co_return -1;
    services.refreshAudioEditorView([this, index] { stateFields.selection.selectedRowIndex = index; });
    co_return index;
}

async::Task<> EditorRowCommands::insertRowAbove(std::int64_t index)
{
    return editorRows.insertRowAbove(index);
}

async::Task<> EditorRowCommands::insertRowBelow(std::int64_t index)
{
    return editorRows.insertRowBelow(index);
}

// ---- Moves -----------------------------------------------------------------

async::Task<> EditorRowCommands::moveRow(std::int64_t from, std::int64_t to)
{
    return editorRows.runRowLayoutActionWithUndo(
        "Move row", [this, from = editorRows.rowRefAt(from), to = editorRows.rowRefAt(to)](Alive alive) {
            return moveRowBody(editorRows.currentIndexOf(from), editorRows.currentIndexOf(to), alive);
        });
}

async::Task<bool> EditorRowCommands::moveRowBody(std::int64_t from, std::int64_t to, Alive alive)
{
    if (! editorRows.isValidRowIndex(from) || ! editorRows.isValidRowIndex(to))
        co_return false;
    auto order = reorderRowsMovingGroupLeadAsUnit(static_cast<int>(from), openProject.trackGroups, openProject.rows,
                                                  static_cast<int>(to));
    if (sameRowIds(order, openProject.rows))
        co_return false;
    auto reordering = editorRows.applyEngineRowOrderBody(order, alive);
    if (! co_await reordering)
        co_return false;
    // The selection goes with its row (the row list's install keeps it): a
    // dragged row stays the one selected.
    auto applying = editorRows.applyRowsImpl(std::move(order), false, true, alive);
    co_await applying;
    co_return true;
}

async::Task<> EditorRowCommands::moveRows(std::vector<std::int64_t> indices, std::int64_t distance)
{
    auto description = indices.size() == 1 ? "Move row" : "Move rows";
    auto rows = editorRows.rowRefsAt(indices);
    return editorRows.runRowLayoutActionWithUndo(description, [this, rows = std::move(rows), distance](Alive alive) {
        return moveRowsBody(editorRows.currentIndicesOf(rows), distance, alive);
    });
}

async::Task<bool> EditorRowCommands::moveRowsBody(std::vector<std::int64_t> indices, std::int64_t distance,
                                                  Alive alive)
{
    if (distance == 0)
        co_return false;
    auto moving = validSortedIndices(indices, editorRows.rowCount());
    if (moving.empty() || (distance < 0 && moving.front() + distance < 0)
        || (distance > 0 && moving.back() + distance >= editorRows.rowCount()))
        co_return false;
    // The row that leads in the direction of the move goes first, so the
    // others never cross it.
    if (distance > 0)
        std::reverse(moving.begin(), moving.end());
    bool changed = false;
    for (const auto index : moving)
    {
        auto single = moveRowBody(index, index + distance, alive);
        changed = co_await single || changed;
    }
    co_return changed;
}

// ---- Deletion --------------------------------------------------------------

async::Task<> EditorRowCommands::deleteRows(std::vector<std::int64_t> indices)
{
    return deleteRowsBody(std::move(indices), lifetime);
}

// Each deletion runs in the structure queue by itself (its undo step queues
// its row work), so the command around them stays outside the queue.
async::Task<> EditorRowCommands::deleteRowsBody(std::vector<std::int64_t> indices, Alive alive)
{
    auto deleting = validSortedIndices(indices, editorRows.rowCount());
    // Highest first, so that no deletion shifts the rows still to go.
    std::reverse(deleting.begin(), deleting.end());
    if (deleting.empty())
        co_return;
    if (deleting.size() == 1)
    {
        auto single = editorRows.deleteRow(deleting.front());
        co_await single;
        co_return;
    }
    // Another capture under way would not let this one begin, and a row
    // layout step under way would be refused its step by it: the deletion
    // waits for their end, and begins in the turn of the last look. Its
    // rows are found again by id then.
    // Ended before the capture, which refuses steps from outside it: the
    // gesture's step would be lost, while the deletions' snapshots hold its value.
    editorRows.endLiveGesturesBeforeRowChange();
    const auto rows = editorRows.rowRefsAt(deleting);
    for (auto holding = editorRows.whatHoldsARowCapture(); holding.isValid(); holding = editorRows.whatHoldsARowCapture())
    {
        co_await holding;
        alive.throwIfCancelled();
    }
    auto& manager = undoHistory.manager();
    auto capturing = manager.captureActions(
        [this, rows] { return deleteEachRow(rows, lifetime); });
    auto captured = co_await capturing;
    if (captured.empty())
        co_return;
    EditorUndoActionPtr step = captured.size() == 1
                                   ? captured.front()
                                   : std::make_shared<CompoundUndoAction>(
                                         "Delete " + std::to_string(captured.size()) + " rows", captured, false);
    // The rows are gone already: the step is recorded, not run again.
    auto recording = manager.addWithoutExecute(std::move(step));
    co_await recording;
}

// Each row is found again when its turn comes: row work queued before the
// command (an insert) may have moved it.
async::Task<> EditorRowCommands::deleteEachRow(std::vector<RowRef> rows, [[maybe_unused]] Alive alive)
{
    for (const auto& row : rows)
    {
        const auto index = editorRows.currentIndexOf(row);
        if (index < 0)
            continue;
        auto deleting = editorRows.deleteRow(index);
        co_await deleting;
    }
}

// ---- Icon and group name ---------------------------------------------------

async::Task<> EditorRowCommands::setRowIcon(std::int64_t index, std::int64_t iconId)
{
    if (! allowProjectMutation())
        return async::Task<>::completed();
    return editorRows.runRowLayoutActionWithUndo(
        "Change row icon", [this, row = editorRows.rowRefAt(index), iconId](Alive alive) {
            return setRowIconBody(editorRows.currentIndexOf(row), iconId, alive);
    });
}

async::Task<bool> EditorRowCommands::setRowIconBody(std::int64_t index, std::int64_t iconId, Alive alive)
{
    if (! editorRows.isValidRowIndex(index))
        co_return false;
    const auto rowId = editorRows.rowIdAt(index);
    auto setting = TrameloEngine::setRowIcon(rowId, iconId);
    if (! co_await setting)
        co_return false;
    const auto at = editorRows.rowIndexForId(rowId);
    if (at < 0)
        co_return false;
    auto rows = openProject.rows;
    auto changed = cloneTimelineRow(rows[static_cast<std::size_t>(at)]);
    changed.iconId = iconId;
    rows[static_cast<std::size_t>(at)] = std::move(changed);
    auto applying = editorRows.applyRowsImpl(std::move(rows), false, false, alive);
    co_await applying;
    co_return true;
}

async::Task<> EditorRowCommands::renameRowGroup(std::string groupId, std::string name)
{
    if (! allowProjectMutation())
        return async::Task<>::completed();
    return editorRows.runRowLayoutActionWithUndo(
        "Rename row group",
        [this, groupId = std::move(groupId), name = std::move(name)](Alive) { return renameRowGroupBody(groupId, name); });
}

// Only the editor's groups change: the engine keeps no group names.
async::Task<bool> EditorRowCommands::renameRowGroupBody(std::string groupId, std::string name)
{
    const auto id = trimmed(groupId);
    const auto newName = trimmed(name);
    if (id.empty() || newName.empty())
        return async::Task<bool>::completed(false);
    bool changed = false;
    std::vector<TrackGroup> groups;
    for (const auto& group : openProject.trackGroups)
    {
        auto copy = cloneTrackGroup(group);
        if (copy.id == id && copy.name != newName)
        {
            copy.name = newName;
            changed = true;
        }
        groups.push_back(std::move(copy));
    }
    if (! changed)
        return async::Task<bool>::completed(false);
    openProject.trackGroups = std::move(groups);
    services.refreshAudioEditorView({});
    return async::Task<bool>::completed(true);
}

// ---- Picking rows for a group ----------------------------------------------

void EditorRowCommands::enterRowGroupingSelectionMode()
{
    if (! services.isShown())
        return;
    auto picked = rowsForSelectedClipGrouping();
    services.refreshAudioEditorView([this, picked = std::move(picked)] {
        auto& selection = stateFields.selection;
        selection.rowGroupingSelectionActive = true;
        selection.rowGroupingSelection = { picked.begin(), picked.end() };
        editorChrome.chromeFields().addActionsPanelOpen = false;
        editorChrome.chromeFields().activeAddActionId.reset();
    });
    editorChrome.setDawPanelVisible("add_actions", false);
}

void EditorRowCommands::exitRowGroupingSelectionMode()
{
    if (! services.isShown())
        return;
    services.refreshAudioEditorView([this] {
        auto& selection = stateFields.selection;
        selection.rowGroupingSelectionActive = false;
        selection.rowGroupingSelection.clear();
        auto& action = editorChrome.chromeFields().activeAddActionId;
        if (action == "group_rows")
            action.reset();
    });
}

void EditorRowCommands::cancelRowGroupingSelection()
{
    editorChrome.closeAddActionsPanel();
    exitRowGroupingSelectionMode();
}

void EditorRowCommands::toggleRowGroupingSelection(std::int64_t index)
{
    if (! editorRows.isValidRowIndex(index))
        return;
    auto& picked = stateFields.selection.rowGroupingSelection;
    if (picked.erase(index) == 0)
        picked.insert(index);
    services.refreshAudioEditorView({});
}

std::vector<std::int64_t> EditorRowCommands::validRowGroupingSelection() const
{
    const auto& picked = stateFields.selection.rowGroupingSelection;
    return validSortedIndices({ picked.begin(), picked.end() }, editorRows.rowCount());
}

std::vector<std::int64_t> EditorRowCommands::rowsForSelectedClipGrouping() const
{
    const auto& clips = openProject.clips;
    std::vector<std::int64_t> rows;
    for (const auto clipIndex : stateFields.selection.selectedClipIndices)
        if (clipIndex >= 0 && clipIndex < static_cast<std::int64_t>(clips.size()))
            rows.push_back(clips[static_cast<std::size_t>(clipIndex)]->rowIndex);
    return validSortedIndices(rows, editorRows.rowCount());
}

std::vector<std::int64_t> EditorRowCommands::rowsForActiveGroupingAction() const
{
    auto picked = validRowGroupingSelection();
    if (! stateFields.selection.rowGroupingSelectionActive && picked.size() < 2)
        return rowsForSelectedClipGrouping();
    return picked;
}

// ---- One open row panel ----------------------------------------------------

void EditorRowCommands::enforceSingleEditorExpandedRow()
{
    const auto& locals = rowTable.localStates();
    if (locals.empty())
        return;
    const auto selected = stateFields.selection.selectedRowIndex;
    std::int64_t kept = -1;
    if (selected >= 0 && selected < static_cast<std::int64_t>(locals.size())
        && locals[static_cast<std::size_t>(selected)].expanded)
        kept = selected;
    else
        for (std::size_t i = 0; i < locals.size() && kept < 0; ++i)
            if (locals[i].expanded)
                kept = static_cast<std::int64_t>(i);
    if (kept < 0)
        return;
    for (std::size_t i = 0; i < locals.size(); ++i)
        rowTable.localState(i).expanded = static_cast<std::int64_t>(i) == kept;
}

} // namespace tramelo

/*
 * Inserts, removes and moves project rows together with their mix state, local state and meter
 * peak holds. The changes first run syncRowLocalStateToRowCount, so that one index is valid in all
 * three lists, then check the range, edit the lists alike and renumber the hold maps. The meter
 * bus hears of it through the two callbacks. The selection is brought into range by the sync but
 * does not follow its row to a new index.
 */
#include "app/screens/audio_editor/editor_row_table.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tramelo
{

// The project and the selected index are held by reference and must outlive the table. The checks
// test the members, since the parameters have been moved from. The local list stays empty until
// the first sync.
EditorRowTable::EditorRowTable(ProjectModel& openProject, std::int64_t& selectedRow,
                               std::function<void(std::size_t rowCount)> meterSync, PlaceMeters meterPlaces)
    : project(openProject), selectedRowIndex(selectedRow), syncMeters(std::move(meterSync)), placeMeters(std::move(meterPlaces))
{
    if (! syncMeters)
        throw std::invalid_argument("EditorRowTable needs syncMeters");
    if (! placeMeters)
        throw std::invalid_argument("EditorRowTable needs placeMeters");
}

RowMixState EditorRowTable::newRowMixState()
{
    RowMixState state;
    state.selectedAutomationTargetId = "volume";
    return state;
}

void EditorRowTable::syncRowLocalStateToRowCount()
{
    const auto count = project.rows.size();
    // Grown one by one because a plain resize would add states without the "volume" target; the
    // resize after it then just cuts a surplus.
    while (project.rowStates.size() < count)
        project.rowStates.push_back(newRowMixState());
    project.rowStates.resize(count);
    local.resize(count);
    for (auto& state : project.rowStates)
        if (! state.selectedAutomationTargetId.has_value())
            state.selectedAutomationTargetId = "volume";

    // A negative index is no selection and stays so.
    if (selectedRowIndex >= static_cast<std::int64_t>(count))
        selectedRowIndex = count == 0 ? 0 : static_cast<std::int64_t>(count) - 1;
    syncMeters(count);

    // Key -1 is the master's and survives; other negative keys and those at or past the row count
    // go.
    const auto dropGone = [count](auto& byRow) {
        std::erase_if(byRow, [count](const auto& entry) {
            return entry.first != -1 && (entry.first < 0 || entry.first >= static_cast<std::int64_t>(count));
        });
    };
    dropGone(heldPeakDb);
    dropGone(peakHoldLastUpdate);
    dropGone(peakHoldFreezeUntil);
}

// newIndexOf answers the new index of a row, or nothing to drop its entry. It is not asked about
// the master.
template <typename Edit>
void EditorRowTable::reindexByRow(Edit newIndexOf)
{
    const auto reindex = [&newIndexOf](auto& byRow) {
        // Built as a fresh map because shifting keys in place would collide: moving 2 to 3 would
        // meet the entry still stored at 3.
        std::decay_t<decltype(byRow)> moved;
        for (auto& [row, value] : byRow)
            if (const auto index = row == -1 ? std::optional<std::int64_t>(-1) : newIndexOf(row))
                moved.emplace(*index, std::move(value));
        byRow = std::move(moved);
    };
    reindex(heldPeakDb);
    reindex(peakHoldLastUpdate);
    reindex(peakHoldFreezeUntil);
}

void EditorRowTable::appendRow(TimelineRow row)
{
    insertRow(project.rows.size(), std::move(row));
}

void EditorRowTable::insertRow(std::size_t index, TimelineRow row)
{
    syncRowLocalStateToRowCount();
    // An index equal to the row count is allowed and appends.
    if (index > project.rows.size())
        throw std::out_of_range("row insert at " + std::to_string(index));
    const auto at = static_cast<std::ptrdiff_t>(index);
    project.rows.insert(project.rows.begin() + at, std::move(row));
    project.rowStates.insert(project.rowStates.begin() + at, newRowMixState());
    local.insert(local.begin() + at, RowLocalState {});
    const auto inserted = static_cast<std::int64_t>(index);
    // The inserted row has no entry yet. An insert at 1 keeps key 0 and turns 1 into 2 and 2 into
    // 3.
    reindexByRow([inserted](std::int64_t old) { return std::optional(old >= inserted ? old + 1 : old); });
    syncMeters(project.rows.size());
}

void EditorRowTable::removeRow(std::size_t index)
{
    syncRowLocalStateToRowCount();
    if (index >= project.rows.size())
        throw std::out_of_range("row remove at " + std::to_string(index));
    const auto at = static_cast<std::ptrdiff_t>(index);
    project.rows.erase(project.rows.begin() + at);
    project.rowStates.erase(project.rowStates.begin() + at);
    local.erase(local.begin() + at);
    const auto removed = static_cast<std::int64_t>(index);
    // Removing row 1 keeps key 0, drops key 1 and turns 2 into 1, so the next row does not inherit
    // the removed row's peak.
    reindexByRow([removed](std::int64_t old) {
        return old == removed ? std::nullopt : std::optional(old > removed ? old - 1 : old);
    });
    // Run again after the erase: a selection on the removed last row moves to the new last one,
    // and the meters get the smaller count.
    syncRowLocalStateToRowCount();
}

// The target is the row's index after the move. The row count stays the same, so no second sync is
// needed.
void EditorRowTable::moveRow(std::size_t from, std::size_t to)
{
    syncRowLocalStateToRowCount();
    const auto count = project.rows.size();
    if (from >= count || to >= count)
        throw std::out_of_range("row move " + std::to_string(from) + " to " + std::to_string(to));
    // Rotates just the span between the two places. Moving 0 to 2 turns A, B, C into B, C, A;
    // moving 2 to 0 gives C, A, B.
    const auto shift = [from, to](auto& list) {
        auto first = list.begin();
        if (from < to)
            std::rotate(first + static_cast<std::ptrdiff_t>(from), first + static_cast<std::ptrdiff_t>(from) + 1,
                        first + static_cast<std::ptrdiff_t>(to) + 1);
        else
            std::rotate(first + static_cast<std::ptrdiff_t>(to), first + static_cast<std::ptrdiff_t>(from),
                        first + static_cast<std::ptrdiff_t>(from) + 1);
    };
    // Starts as the identity and is rotated like the rows, so it ends up naming where each row
    // came from: 1, 2, 0 after moving 0 to 2.
    std::vector<std::optional<std::size_t>> previousIndexOf(count);
    for (std::size_t i = 0; i < count; ++i)
        previousIndexOf[i] = i;
    shift(project.rows);
    shift(project.rowStates);
    shift(local);
    shift(previousIndexOf);
    placeMeters(previousIndexOf);
    const auto f = static_cast<std::int64_t>(from);
    const auto t = static_cast<std::int64_t>(to);
    // The opposite direction, from old index to new, and it must agree with the rotation: for the
    // move from 0 to 2, key 0 becomes 2, 1 becomes 0 and 2 becomes 1.
    reindexByRow([f, t](std::int64_t old) {
        if (old == f)
            return std::optional(t);
        if (f < t && old > f && old <= t)
            return std::optional(old - 1);
        if (t < f && old >= t && old < f)
            return std::optional(old + 1);
        return std::optional(old);
    });
}

} // namespace tramelo

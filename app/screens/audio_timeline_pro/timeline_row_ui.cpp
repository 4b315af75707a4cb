/*
 * Keeps the view state of the timeline's rows in step with the row list and applies the rules for
 * selecting and expanding rows. The state is held by row index, so a changed list has to go
 * through reconcileByRowId, which moves it by row id, while sync only fits it to a new count.
 * Selection rests on three linked values: the selected set, the focused row and the anchor from
 * which a range grows. The open automation editor, its target and its parameter menu are tied to a
 * row and are cleared when that row goes.
 */
#include "app/screens/audio_timeline_pro/timeline_row_ui.h"

#include "app/screens/audio_timeline_pro/timeline_row_visibility.h"

#include <algorithm>

namespace tramelo
{
namespace
{
bool rowIndexInRange(std::int64_t row, int count) noexcept
{
    return row >= 0 && row < count;
}

// What a row carries across a change of the row list.
struct CarriedRow
{
    bool expanded = false;
    std::int64_t tab = 0;
    double panelHeight = TimelineRowUi::newPanelHeight;
    bool automationCollapsed = false;
};

// Rows with an id are found by it; rows without one by their index.
struct RowKey
{
    bool byId;
    std::int64_t value;
    auto operator<=>(const RowKey&) const = default;
};

// A row without an id is known by its place.
RowKey rowKeyOf(std::int64_t id, std::size_t index)
{
    return id >= 0 ? RowKey { true, id } : RowKey { false, static_cast<std::int64_t>(index) };
}

RowKey rowKeyOf(const std::vector<TimelineRow>& rows, std::size_t index) { return rowKeyOf(rows[index].rowId, index); }

// Gives no key for an index outside the list, such as a focus of -1, so callers need no range
// check of their own.
std::optional<RowKey> rowKeyAt(const std::vector<TimelineRow>& rows, std::int64_t index)
{
    if (! rowIndexInRange(index, static_cast<int>(rows.size())))
        return std::nullopt;
    return rowKeyOf(rows, static_cast<std::size_t>(index));
}
} // namespace

bool TimelineRowUi::isExpanded(std::int64_t row) const noexcept
{
    return rowIndexInRange(row, rowCount()) && expanded[static_cast<std::size_t>(row)];
}

std::int64_t TimelineRowUi::tabOf(std::int64_t row) const noexcept
{
    // Checked against the tabs list itself, not rowCount(), so it holds even if the two lists
    // differ in length. A row out of range reads as Volume.
    return row >= 0 && row < static_cast<std::int64_t>(tabs.size()) ? normalisedTab(tabs[static_cast<std::size_t>(row)]) : 0;
}

bool TimelineRowUi::anyExpanded() const noexcept
{
    return std::find(expanded.begin(), expanded.end(), true) != expanded.end();
}

bool TimelineRowUi::isRowSelected(std::int64_t row) const noexcept
{
    return selectedRows.empty() ? row == focusedRow : selectedRows.contains(row);
}

void TimelineRowUi::sync(int count)
{
    const auto n = static_cast<std::size_t>(std::max(count, 0));
    expanded.resize(n, false);
    tabs.resize(n, 0);
    panelHeights.resize(n, newPanelHeight);
    for (auto& tab : tabs)
        tab = normalisedTab(tab);
    // The focus is settled before the selection and the anchor, since both fall back on it. Going
    // from 5 rows to 3 moves a focus of 4 to 2, and with no rows it becomes -1.
    if (focusedRow >= count)
        focusedRow = count - 1;
    // Only rows past the end are dropped; if none is left, the focused row becomes the selection.
    std::erase_if(selectedRows, [count](std::int64_t r) { return ! rowIndexInRange(r, count); });
    if (selectedRows.empty() && rowIndexInRange(focusedRow, count))
        selectedRows.insert(focusedRow);
    if (count > 0)
    {
        if (! rowIndexInRange(rangeAnchor, count))
            rangeAnchor = focusedRow;
    }
    else
    {
        selectedRows.clear();
        rangeAnchor = -1;
    }
    if (automationParameterMenuRow.has_value() && ! rowIndexInRange(*automationParameterMenuRow, count))
        automationParameterMenuRow.reset();
    std::erase_if(automationTimelineCollapsedByRow, [count](const auto& entry) { return ! rowIndexInRange(entry.first, count); });
    if (count == 0)
        masterAutomationLaneTargetId.reset();
}

// The state lists must still be in the order of previous when this runs; a sync to a shorter list
// beforehand would have cut off the state of the last rows. Everything is first read out under row
// keys, then the lists are rebuilt in the order of current, and last the keys are turned back into
// indices.
void TimelineRowUi::reconcileByRowId(const std::vector<TimelineRow>& previous, const std::vector<TimelineRow>& current)
{
    std::map<RowKey, CarriedRow> carried;
    for (std::size_t i = 0; i < previous.size(); ++i)
    {
        CarriedRow row;
        if (i < expanded.size())
            row.expanded = expanded[i];
        if (i < tabs.size())
            row.tab = tabs[i];
        if (i < panelHeights.size())
            row.panelHeight = panelHeights[i];
        const auto collapsed = automationTimelineCollapsedByRow.find(static_cast<std::int64_t>(i));
        row.automationCollapsed = collapsed != automationTimelineCollapsedByRow.end() && collapsed->second;
        // If two previous rows share an id, the later one's state is kept.
        carried[rowKeyOf(previous, i)] = row;
    }
    // Focus, selection and anchor are turned into keys here, because their indices mean nothing in
    // the new list.
    const auto focusedKey = rowKeyAt(previous, focusedRow);
    std::set<RowKey> selectedKeys;
    for (const auto r : selectedRows)
        if (const auto key = rowKeyAt(previous, r))
            selectedKeys.insert(*key);
    // An empty selection means the focused row, so that row is carried as the selection.
    if (selectedKeys.empty() && focusedKey.has_value())
        selectedKeys.insert(*focusedKey);
    auto anchorKey = rowKeyAt(previous, rangeAnchor);
    if (! anchorKey.has_value())
        anchorKey = focusedKey;
    // The open automation editor and its parameter menu go with their row,
    // or its target would show on whichever row took the index.
    const auto automationKey = automationTabRow.has_value() ? rowKeyAt(previous, *automationTabRow) : std::nullopt;
    const auto parameterMenuKey = automationParameterMenuRow.has_value() ? rowKeyAt(previous, *automationParameterMenuRow) : std::nullopt;

    const auto count = static_cast<int>(current.size());
    // A row whose key is not found below keeps these values: collapsed, on Volume and at the
    // default height.
    expanded.assign(current.size(), false);
    tabs.assign(current.size(), 0);
    panelHeights.assign(current.size(), newPanelHeight);
    automationTimelineCollapsedByRow.clear();
    std::map<RowKey, std::int64_t> indexOf;
    for (std::size_t i = 0; i < current.size(); ++i)
    {
        const auto key = rowKeyOf(current, i);
        // emplace keeps the first index for a repeated id, so focus and selection go to the first
        // such row.
        indexOf.emplace(key, static_cast<std::int64_t>(i));
        if (const auto found = carried.find(key); found != carried.end())
        {
            expanded[i] = found->second.expanded;
            tabs[i] = normalisedTab(found->second.tab);
            panelHeights[i] = found->second.panelHeight;
            if (found->second.automationCollapsed)
                automationTimelineCollapsedByRow[static_cast<std::int64_t>(i)] = true;
        }
    }
    // Empty both when there was no key and when the row is gone, so each caller below chooses its
    // own fallback.
    const auto currentIndex = [&](const std::optional<RowKey>& key) -> std::optional<std::int64_t> {
        if (! key.has_value())
            return std::nullopt;
        const auto found = indexOf.find(*key);
        return found == indexOf.end() ? std::nullopt : std::optional(found->second);
    };

    selectedRows.clear();
    for (const auto& key : selectedKeys)
        if (const auto index = currentIndex(key))
            selectedRows.insert(*index);
    if (focusedKey.has_value())
        focusedRow = currentIndex(focusedKey).value_or(-1);
    else
        focusedRow = count > 0 ? 0 : -1;
    // The focus has to lie inside the selection. With ids 10, 20, 30 becoming 30, 10, rows 1 and 2
    // selected and the focus on row 1, id 20 is gone and id 30 is now at 0, so both selection and
    // focus end at row 0.
    if (focusedRow == -1 || (! selectedRows.empty() && ! selectedRows.contains(focusedRow)))
        focusedRow = ! selectedRows.empty() ? *selectedRows.rbegin() : (count > 0 ? 0 : -1);
    if (selectedRows.empty() && focusedRow >= 0)
        selectedRows.insert(focusedRow);
    // Comes after the focus is final, because an anchor whose row went falls back to it.
    rangeAnchor = currentIndex(anchorKey).value_or(focusedRow);
    if (automationTabRow.has_value())
    {
        automationTabRow = currentIndex(automationKey);
        // The target belongs to the row's editor, so it is cleared as soon as the row cannot be
        // found.
        if (! automationTabRow.has_value())
            automationTabTargetId.reset();
    }
    if (automationParameterMenuRow.has_value())
        automationParameterMenuRow = currentIndex(parameterMenuKey);
}

std::map<std::int64_t, std::int64_t> TimelineRowUi::carriedRowIndices(const std::vector<TimelineRow>& previous,
                                                                      const std::vector<TimelineRow>& current)
{
    return carriedRowIndices(rowIdsOf(previous), current);
}

std::map<std::int64_t, std::int64_t> TimelineRowUi::carriedRowIndices(const std::vector<std::int64_t>& previousIds,
                                                                      const std::vector<TimelineRow>& current)
{
    std::map<RowKey, std::int64_t> indexOf;
    for (std::size_t i = 0; i < current.size(); ++i)
        indexOf.emplace(rowKeyOf(current, i), static_cast<std::int64_t>(i));
    std::map<std::int64_t, std::int64_t> carried;
    for (std::size_t i = 0; i < previousIds.size(); ++i)
    {
        // With previous ids 10, -1, 20 and current ids 20, -1, the result is 1 to 1 and 2 to 0. Id
        // 10 is gone, and the row without an id is matched by its index.
        if (const auto found = indexOf.find(rowKeyOf(previousIds[i], i)); found != indexOf.end())
            carried.emplace(static_cast<std::int64_t>(i), found->second);
    }
    return carried;
}

std::vector<std::int64_t> TimelineRowUi::rowIdsOf(const std::vector<TimelineRow>& rows)
{
    std::vector<std::int64_t> ids;
    ids.reserve(rows.size());
    for (const auto& row : rows)
        ids.push_back(row.rowId);
    return ids;
}

// For a row of 0 or more this moves only the focus; selection and anchor are left to the caller. A
// negative row clears all three.
void TimelineRowUi::focus(std::int64_t row)
{
    focusedRow = row;
    if (row < 0)
    {
        selectedRows.clear();
        rangeAnchor = -1;
    }
}

void TimelineRowUi::selectSingle(std::int64_t row)
{
    focus(row);
    selectedRows.clear();
    if (row >= 0)
        selectedRows.insert(row);
    rangeAnchor = row;
}

bool TimelineRowUi::toggle(std::int64_t row, const TimelineRowVisibility& visibility)
{
    if (! rowIndexInRange(row, rowCount()))
        return false;
    // An empty selection shows the focused row as selected, so that row is put in the set before
    // another joins it. With the focus on 2 and nothing selected, toggling 4 selects both 2 and 4.
    if (selectedRows.empty() && focusedRow >= 0 && visibility.isSourceRowVisible(static_cast<int>(focusedRow)))
        selectedRows.insert(focusedRow);
    if (! selectedRows.contains(row))
    {
        selectedRows.insert(row);
        focus(row);
    }
    else if (selectedRows.size() > 1)
    {
        selectedRows.erase(row);
        // The branch needs more than one selected row, so the set still has a last entry after the
        // erase. The focus goes to the anchor if it is still selected, else to the highest
        // selected row.
        focus(selectedRows.contains(rangeAnchor) ? rangeAnchor : *selectedRows.rbegin());
    }
    else
        focus(row);
    return true;
}

void TimelineRowUi::selectRange(std::int64_t row, const std::function<std::vector<std::int64_t>(std::int64_t, std::int64_t)>& visibleInRange)
{
    // The range starts at the anchor, or at the focused row if the anchor is out of range, or at
    // the row itself if there is no focus either.
    const auto start = rowIndexInRange(rangeAnchor, rowCount()) ? rangeAnchor : focusedRow >= 0 ? focusedRow : row;
    const auto rows = visibleInRange(start, row);
    selectedRows = rows.empty() ? std::set<std::int64_t> { row } : std::set<std::int64_t>(rows.begin(), rows.end());
    const auto anchor = rangeAnchor;
    focus(row);
    // focus clears the anchor for a negative row, so it is put back. Because it stays put, a
    // second range pivots on the same row: with the anchor at 2, ranges to 5 and then to 0 both
    // start at 2.
    rangeAnchor = anchor;
}

void TimelineRowUi::dropHiddenRows(const TimelineRowVisibility& visibility)
{
    std::erase_if(selectedRows, [&visibility](std::int64_t r) { return ! visibility.isSourceRowVisible(static_cast<int>(r)); });
}

void TimelineRowUi::expandForFocusedTarget(std::int64_t row, bool allowMultiple)
{
    // Checked before anything collapses, so a row out of range leaves the expansion as it was.
    if (! rowIndexInRange(row, rowCount()))
        return;
    if (! allowMultiple)
        std::fill(expanded.begin(), expanded.end(), false);
    expanded[static_cast<std::size_t>(row)] = true;
}

void TimelineRowUi::applyExclusive(std::int64_t row, bool expand, std::optional<std::int64_t> keep)
{
    for (std::size_t i = 0; i < expanded.size(); ++i)
    {
        const auto index = static_cast<std::int64_t>(i);
        // Every row is set afresh, so keep also opens a row that was collapsed, and wins if it
        // names the same row with expand false. An empty keep matches no index. For row 1 with
        // expand true and keep 3, just rows 1 and 3 end up open.
        expanded[i] = keep == index || (expand && index == row);
    }
}

bool TimelineRowUi::enforceSingle()
{
    std::optional<std::size_t> kept;
    if (isExpanded(focusedRow))
        kept = static_cast<std::size_t>(focusedRow);
    else if (const auto first = std::find(expanded.begin(), expanded.end(), true); first != expanded.end())
        kept = static_cast<std::size_t>(first - expanded.begin());
    if (! kept.has_value())
        return false;
    bool changed = false;
    for (std::size_t i = 0; i < expanded.size(); ++i)
        if (i != *kept && expanded[i])
        {
            expanded[i] = false;
            changed = true;
        }
    return changed;
}

// Tabs and panel heights stay, so a row opened again shows what it had.
void TimelineRowUi::collapseAll()
{
    std::fill(expanded.begin(), expanded.end(), false);
    clearAutomationTab();
}

void TimelineRowUi::closeAllBut(std::span<const std::int64_t> keep)
{
    for (std::size_t i = 0; i < expanded.size(); ++i)
        if (std::find(keep.begin(), keep.end(), static_cast<std::int64_t>(i)) == keep.end())
            expanded[i] = false;
    // Runs after the loop, so it sees the final expansion. The editor's row and its target are
    // cleared together.
    if (automationTabRow.has_value() && ! isExpanded(*automationTabRow))
    {
        automationTabRow.reset();
        automationTabTargetId.reset();
    }
    if (automationParameterMenuRow.has_value() && ! isExpanded(*automationParameterMenuRow))
        automationParameterMenuRow.reset();
}

// Makes the same test as closeAllBut without changing anything: true exactly when that call would
// collapse at least one row.
bool TimelineRowUi::hasClosable(std::span<const std::int64_t> keep) const noexcept
{
    for (std::size_t i = 0; i < expanded.size(); ++i)
        if (expanded[i] && std::find(keep.begin(), keep.end(), static_cast<std::int64_t>(i)) == keep.end())
            return true;
    return false;
}

void TimelineRowUi::clearAutomationTab()
{
    automationTabRow.reset();
    automationTabTargetId.reset();
    automationParameterMenuRow.reset();
}

} // namespace tramelo

#pragma once

#include "app/models/timeline_row.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace tramelo
{
class TimelineRowVisibility;

// Per-row view state the project does not store: expansion, tabs and panel
// heights, the row selection with its focus and anchor, the open automation
// editor, and the press tracked as a possible tap outside the rows. The
// operations here are the rules alone; the timeline's state reports their
// changes to the editor.
struct TimelineRowUi
{
    static constexpr double newPanelHeight = 176.0;
    // A press that moves further than this before release is no tap.
    static constexpr double outsideTapSlop = 18.0;

    std::vector<bool> expanded;
    std::vector<std::int64_t> tabs;
    std::vector<double> panelHeights;
    std::int64_t focusedRow = 0;
    std::int64_t rangeAnchor = 0;
    std::set<std::int64_t> selectedRows;
    std::optional<std::int64_t> automationTabRow;
    std::optional<std::string> automationTabTargetId;
    std::optional<std::int64_t> automationParameterMenuRow;
    std::optional<std::string> masterAutomationLaneTargetId;
    // Only true entries matter.
    std::map<std::int64_t, bool> automationTimelineCollapsedByRow;
    // Keys start with the row index and "|"; values are clip ids.
    std::map<std::string, std::string> automationClipSelection;

    std::map<std::int64_t, std::function<void()>> fxRefreshByRowId;
    std::map<std::int64_t, std::function<void()>> fxPlaybackRefreshByRowId;

    struct OutsidePointer
    {
        int id = -1;
        std::optional<juce::Point<float>> downPosition;
        bool startedOutside = false;
    };
    std::optional<OutsidePointer> outsidePointer;

    // 1 (Effects) and 2 (Automation) are kept; anything else is Volume.
    static std::int64_t normalisedTab(std::int64_t tab) noexcept { return tab == 1 || tab == 2 ? tab : 0; }

    int rowCount() const noexcept { return static_cast<int>(expanded.size()); }
    bool isExpanded(std::int64_t row) const noexcept;
    std::int64_t tabOf(std::int64_t row) const noexcept;
    bool anyExpanded() const noexcept;
    // Selected rows, or the focused row while nothing is selected.
    bool isRowSelected(std::int64_t row) const noexcept;

    // The lists follow the row count; focus, selection and anchor stay in range.
    void sync(int count);
    // Each row keeps its state across a changed row list by row id. A row
    // without an id (negative) names no row, so it keeps the state of its
    // index instead of sharing the last such row's.
    void reconcileByRowId(const std::vector<TimelineRow>& previous, const std::vector<TimelineRow>& current);
    // The same rule for state kept elsewhere: each index of previous mapped
    // to the index its row has in current; a row that went is left out.
    static std::map<std::int64_t, std::int64_t> carriedRowIndices(const std::vector<TimelineRow>& previous,
                                                                  const std::vector<TimelineRow>& current);
    // The same from the ids the rows had (a deferred action keeps only those).
    static std::map<std::int64_t, std::int64_t> carriedRowIndices(const std::vector<std::int64_t>& previousIds,
                                                                  const std::vector<TimelineRow>& current);
    static std::vector<std::int64_t> rowIdsOf(const std::vector<TimelineRow>& rows);

    // ---- Selection; the caller reports a focus of a row >= 0.
    void focus(std::int64_t row);
    void selectSingle(std::int64_t row);
    // Whether the row was in range. A focused row that is not shown (a
    // folded group hides it) is not taken into the selection with it.
    bool toggle(std::int64_t row, const TimelineRowVisibility& visibility);
    // Visible rows are asked of the caller.
    void selectRange(std::int64_t row, const std::function<std::vector<std::int64_t>(std::int64_t, std::int64_t)>& visibleInRange);
    // Rows a folded group hides leave the selection, which the row actions
    // take as theirs: Delete or a mute would reach rows no longer shown
    // selected. Focus and anchor stay where they are.
    void dropHiddenRows(const TimelineRowVisibility& visibility);

    // ---- Expansion
    void expandForFocusedTarget(std::int64_t row, bool allowMultiple);
    void applyExclusive(std::int64_t row, bool expand, std::optional<std::int64_t> keep);
    // Keeps the focused row if expanded, else the first; whether anything changed.
    bool enforceSingle();
    void collapseAll();
    // Every row but keep collapses; the automation editor and menu close with their row.
    // Rows to keep; a negative entry names none.
    void closeAllBut(std::span<const std::int64_t> keep);
    bool hasClosable(std::span<const std::int64_t> keep) const noexcept;
    void clearAutomationTab();
};

} // namespace tramelo

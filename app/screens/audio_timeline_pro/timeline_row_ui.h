#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tramelo
{

// Per-row view state: expansion, tabs, focus and selection of rows, and the
// open automation editor.
struct TimelineRowUi
{
    std::vector<bool> expanded;
    std::vector<std::int64_t> tabs;
    std::vector<double> panelHeights;
    std::int64_t focusedRow = 0;
    std::int64_t rangeAnchor = 0;
    std::set<std::int64_t> selectedRows { 0 };
    std::optional<std::int64_t> automationTabRow;
    std::optional<std::string> automationTabTargetId;
    // Keys start with the row index and "|"; values are clip ids.
    std::map<std::string, std::string> automationClipSelection;
};

} // namespace tramelo

/*
 * Builds the add menu's four entries, of which only the grouping one varies with the row count and
 * selection mode, and picks the menu's width.
 */
#include "app/screens/audio_editor/dock/editor_add_menu_actions.h"

#include <algorithm>

namespace tramelo::widgets
{

std::vector<DawAddMenuActionConfig> buildDawAddMenuActions(bool groupingActive, std::int64_t rowCount, bool)
{
    DawAddMenuActionConfig group { "group_rows", rowCount > 1 ? "Group Rows" : "Select & Group Rows" };
    if (rowCount > 1)
        group.subtitle = "Apply changes and effects together";
    else
        group.subtitle = groupingActive ? "Tap row headers to select rows" : "Choose rows to group";
    // A single row still shows its count, although its title stays "Select & Group Rows".
    group.showCount = rowCount > 0;
    return {
        { "audio", "Add Audio File" },
        { "instrument", "Add Instrument Lane" },
        std::move(group),
        { "sample_browser", "File Browser", "Audition folders and drag and drop" },
    };
}

double resolveDawAddMenuWidth(bool compact, double availableWidth) noexcept
{
    // Raising a negative width to 0 keeps clamp's bounds in order; compact with 200 available
    // gives 200.
    return std::clamp(compact ? 230.0 : 288.0, 0.0, std::max(0.0, availableWidth));
}

} // namespace tramelo::widgets

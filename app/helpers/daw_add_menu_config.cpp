/*
 * Builds the add menu's entries from the row selection and fits the menu's width to the room
 * available.
 */
#include "app/helpers/daw_add_menu_config.h"

#include <cmath>

namespace tramelo
{

std::vector<DawAddMenuActionConfig> buildDawAddMenuActions(bool rowSelectionMode, int selectedRowCount)
{
    // The texts change at two rows but the badge shows from one: a single row has the badge and
    // still reads "Select & Group Rows".
    const bool several = selectedRowCount > 1;
    const juce::String groupSubtitle = several ? "Apply changes and effects together"
                                       : rowSelectionMode ? "Tap row headers to select rows"
                                                          : "Choose rows to group";
    return {
        { "audio", "Add Audio File", std::nullopt, false },
        { "instrument", "Add Instrument Lane", std::nullopt, false },
        { "group_rows", several ? "Group Rows" : "Select & Group Rows", groupSubtitle, selectedRowCount >= 1 },
        { "sample_browser", "File Browser", juce::String("Audition folders and drag and drop"), false },
    };
}

float resolveDawAddMenuWidth(float availableWidth) noexcept
{
    constexpr float width = 288.0f;
    // NaN has no room to give.
    if (std::isnan(availableWidth))
        return 0.0f;
    // Room of 200 gives 200, 400 gives 288 and -20 gives 0.
    return juce::jlimit(0.0f, width, availableWidth);
}

} // namespace tramelo

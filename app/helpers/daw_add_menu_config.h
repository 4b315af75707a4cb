#pragma once

// What the editor's add menu offers: one entry per action, in the order the
// menu shows them, and the menu's width in a window.

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace tramelo
{

// One entry of the add menu. Title and subtitle are English sources; the
// menu translates them when it shows them.
struct DawAddMenuActionConfig
{
    juce::String id;
    juce::String title;
    std::optional<juce::String> subtitle;
    bool showCount = false;

    bool operator==(const DawAddMenuActionConfig&) const = default;
};

// The add menu's entries: add an audio file, add an instrument lane, group
// rows (its texts and badge follow how many rows would be grouped) and open
// the file browser.
std::vector<DawAddMenuActionConfig> buildDawAddMenuActions(bool rowSelectionMode, int selectedRowCount);

// The menu's width for the room it has (the editor passes the window width
// less 20): 288, or the room when that is narrower, never below 0.
float resolveDawAddMenuWidth(float availableWidth) noexcept;

} // namespace tramelo

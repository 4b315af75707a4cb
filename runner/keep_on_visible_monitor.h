#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace tramelo
{

struct MonitorArea
{
    juce::Rectangle<int> bounds;   // the whole monitor
    juce::Rectangle<int> workArea; // without panels and docks
};

// Where a window should go so that the user can reach it again after a
// display change: nothing when some monitor's work area shows at least 2 × 2
// pixels of it, or when no usable work area exists; otherwise the window's
// size, cut to the nearest monitor's work area but not below the minimum size
// where that fits, centred in that work area.
std::optional<juce::Rectangle<int>> keepOnVisibleMonitor(juce::Rectangle<int> window,
                                                         const std::vector<MonitorArea>& monitors,
                                                         juce::Point<int> minimumSize);

// The same place without asking whether the window is visible already: a
// stranded window that was maximised is restored first, and its restored place
// may show while the monitor it was maximised on is gone.
std::optional<juce::Rectangle<int>> centredOnNearestMonitor(juce::Rectangle<int> window,
                                                            const std::vector<MonitorArea>& monitors,
                                                            juce::Point<int> minimumSize);

} // namespace tramelo

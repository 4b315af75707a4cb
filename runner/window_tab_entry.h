#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo
{

// Tab into a window that holds the keys itself. JUCE moves the keys on from
// the focused component to its neighbour, and a top-level window has none:
// shown, the window keeps the keys until a click gives them to a control, so
// Tab went nowhere. With the window, or nothing, focused, Tab gives the keys
// to the window's first control and Shift+Tab to its last; any other key, or
// a Tab while a control has the keys, is left alone (false).
bool tabIntoWindow(juce::Component& window, const juce::KeyPress& key);

} // namespace tramelo

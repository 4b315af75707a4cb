#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// Whether a release ends a tap: the pointer stayed within a few pixels of
// where it went down. JUCE's own "dragged" flag also turns true once a press
// is held for 300 ms, which would make a slow click do nothing; how long a
// press lasts is not what tells a tap from a swipe. Secondary-button checks
// stay with the caller.
inline bool isTapRelease(const juce::MouseEvent& e)
{
    constexpr int slop = 4; // the distance JUCE itself counts as a move
    return ! e.source.hasMovedSignificantlySincePressed() && e.getDistanceFromDragStart() < slop;
}

} // namespace tramelo::ui

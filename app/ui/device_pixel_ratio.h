#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// Device pixels per logical pixel where the view shows: its transforms and
// the desktop's scale times the scale of the display it lies on.
float devicePixelRatio(const juce::Component& view);

} // namespace tramelo::ui

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// The focused control, if any, gives the keyboard away (a text field stops taking keys).
inline void dropKeyboardFocus()
{
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        focused->giveAwayKeyboardFocus();
}

} // namespace tramelo::ui

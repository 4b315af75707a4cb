#pragma once

// A step of a table driven as an assistive tool drives a view: the tool asks
// the view's handler for one of its actions.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tramelo::testing
{

inline std::function<void()> readerDoes(juce::AccessibilityHandler* handler, juce::AccessibilityActionType action)
{
    return [handler, action] { handler->getActions().invoke(action); };
}

} // namespace tramelo::testing

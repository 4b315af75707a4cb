#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::testing
{

// Where Tab (or Shift-Tab) moves the keys from `from`, as JUCE moves them:
// the traverser `from` offers, else the first or last control of its
// container. Needs no window on a display.
inline juce::Component* tabFrom(juce::Component& from, bool forwards)
{
    auto traverser = from.createKeyboardFocusTraverser();
    if (auto* next = forwards ? traverser->getNextComponent(&from) : traverser->getPreviousComponent(&from))
        return next;
    if (auto* container = from.findKeyboardFocusContainer())
    {
        const auto all = traverser->getAllComponents(container);
        if (! all.empty())
            return forwards ? all.front() : all.back();
    }
    return nullptr;
}

} // namespace tramelo::testing

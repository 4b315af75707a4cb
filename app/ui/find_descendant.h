#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// The view itself when it is a T, else the first T among its descendants,
// depth first: a control inside the wrappers (halos, glass, scrolling) put
// around it.
template <typename T>
T* findSelfOrDescendant(juce::Component& view)
{
    if (auto* found = dynamic_cast<T*>(&view))
        return found;
    for (auto* child : view.getChildren())
        if (auto* found = findSelfOrDescendant<T>(*child))
            return found;
    return nullptr;
}

} // namespace tramelo::ui

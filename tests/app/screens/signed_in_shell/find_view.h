#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::testing
{

// The first view of type T in the tree, the root included, depth first.
template <typename T>
T* findView(juce::Component& root)
{
    if (auto* hit = dynamic_cast<T*>(&root))
        return hit;
    for (auto* child : root.getChildren())
        if (auto* hit = findView<T>(*child))
            return hit;
    return nullptr;
}

} // namespace tramelo::testing

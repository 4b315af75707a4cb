#pragma once

#include "app/ui/find_descendant.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::testing
{

// The first view of type T in the tree, the root included, depth first.
template <typename T>
T* findView(juce::Component& root)
{
    return ui::findSelfOrDescendant<T>(root);
}

// The first view with the component ID in the tree, the root included, depth first.
inline juce::Component* findViewWithId(juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* hit = findViewWithId(*child, id))
            return hit;
    return nullptr;
}

} // namespace tramelo::testing

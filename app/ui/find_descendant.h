#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// The view itself when it matches, else the first match among its
// descendants, depth first.
template <typename Match>
juce::Component* findSelfOrDescendantWhere(juce::Component& view, const Match& matches)
{
    if (matches(view))
        return &view;
    for (auto* child : view.getChildren())
        if (auto* found = findSelfOrDescendantWhere(*child, matches))
            return found;
    return nullptr;
}

// The view itself when it is a T, else the first T among its descendants,
// depth first: a control inside the wrappers (halos, glass, scrolling) put
// around it.
template <typename T>
T* findSelfOrDescendant(juce::Component& view)
{
    auto* found = findSelfOrDescendantWhere(view, [](juce::Component& c) { return dynamic_cast<T*>(&c) != nullptr; });
    return found != nullptr ? dynamic_cast<T*>(found) : nullptr;
}

// Calls act on the view and on every view inside it.
template <typename Act>
void forSelfAndDescendants(juce::Component& view, const Act& act)
{
    act(view);
    for (auto* child : view.getChildren())
        forSelfAndDescendants(*child, act);
}

} // namespace tramelo::ui

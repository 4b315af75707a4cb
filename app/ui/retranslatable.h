#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tramelo::ui
{

// A view that took its texts through tr() once and can take them anew in the
// language now in force, keeping everything else (typed text, scroll
// position, what is open). Views that rebuild their texts on every update
// need not be one.
class Retranslatable
{
public:
    virtual ~Retranslatable() = default;
    virtual void retranslate() = 0;
};

// Retranslates every Retranslatable view in the tree, children before their
// parent, so a parent lays out after its texts changed. A view may rebuild
// its own children meanwhile; those gone are skipped.
inline void retranslateTree(juce::Component& root)
{
    juce::Component::SafePointer<juce::Component> self(&root);
    std::vector<juce::Component::SafePointer<juce::Component>> children;
    for (auto* child : root.getChildren())
        children.emplace_back(child);
    for (auto& child : children)
        if (auto* alive = child.getComponent())
            retranslateTree(*alive);
    if (auto* view = dynamic_cast<Retranslatable*>(self.getComponent()))
        view->retranslate();
}

} // namespace tramelo::ui

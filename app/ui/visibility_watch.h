#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tramelo::ui
{

// Calls back whenever the watched component or any component above it is
// shown or hidden, and when it moves to other parents or onto or off the
// desktop. JUCE tells a component only of its own visibility, and a parent
// tells only its own listeners: a view mounted under a hidden page and shown
// with the page would never hear of it. So every parent is watched, again
// after each move. Made and destroyed with the watched component, message
// thread only.
class VisibilityWatch final : private juce::ComponentListener
{
public:
    VisibilityWatch(juce::Component& watched, std::function<void()> changed);
    ~VisibilityWatch() override;

    VisibilityWatch(const VisibilityWatch&) = delete;
    VisibilityWatch& operator=(const VisibilityWatch&) = delete;

private:
    void componentVisibilityChanged(juce::Component&) override;
    void componentParentHierarchyChanged(juce::Component& component) override;
    void componentBeingDeleted(juce::Component& component) override;
    void watchParents();
    void stopWatchingParents();

    juce::Component& watched;
    std::function<void()> changed;
    std::vector<juce::Component::SafePointer<juce::Component>> parents;
};

} // namespace tramelo::ui

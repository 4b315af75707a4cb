#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tramelo::ui
{

// Calls back whenever the watched component or any component above it is
// shown or hidden, and when it moves to other parents or onto or off the
// desktop. JUCE tells a component only of its own visibility, and a parent
// tells only its own listeners: a view mounted under a hidden page and shown
// with the page would never hear of it. JUCE's movement watcher keeps a
// listener on every parent, again after each move; this takes its
// visibility news and leaves its moves and resizes. Made and destroyed with
// the watched component, message thread only.
class VisibilityWatch final : private juce::ComponentMovementWatcher
{
public:
    VisibilityWatch(juce::Component& watched, std::function<void()> changed);

    VisibilityWatch(const VisibilityWatch&) = delete;
    VisibilityWatch& operator=(const VisibilityWatch&) = delete;

private:
    // Every visibility change up the chain, and each move (the watcher calls
    // it after re-registering); the callback reads isShowing itself.
    void componentVisibilityChanged(juce::Component&) override;
    // Moves and resizes are no news here: skipped before the watcher works
    // out positions.
    void componentMovedOrResized(juce::Component&, bool, bool) override {}
    void componentMovedOrResized(bool, bool) override {}
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override {}

    std::function<void()> changed;
};

} // namespace tramelo::ui

#pragma once

#include "app/ui/app_lifecycle.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// Feeds an AppLifecycle from the top-level window a component sits in:
// resumed while the window is shown and not minimised, hidden otherwise; a
// resize of the window is a metrics change. Keyboard focus is not asked: a
// virtual display never gives it. JUCE tells a window's listeners of its
// minimising as a visibility change, so no polling is needed.
class WindowLifecycleWatcher : private juce::ComponentListener
{
public:
    WindowLifecycleWatcher(AppLifecycle& lifecycle, juce::Component& component);
    ~WindowLifecycleWatcher() override;

    WindowLifecycleWatcher(const WindowLifecycleWatcher&) = delete;
    WindowLifecycleWatcher& operator=(const WindowLifecycleWatcher&) = delete;

    // Follows the component to the window it is in now and reads that
    // window's state; the owner calls it when the component's parents change.
    void refresh();

private:
    void componentVisibilityChanged(juce::Component& window) override;
    void componentMovedOrResized(juce::Component& window, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted(juce::Component& window) override;
    void watch(juce::Component* window);
    void readWindowState();

    AppLifecycle& lifecycle;
    juce::Component& component;
    juce::Component* window = nullptr;
};

} // namespace tramelo::ui

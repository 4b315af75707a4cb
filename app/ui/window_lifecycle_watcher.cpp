/*
 * Keeps one listener on the desktop window around a component and turns that window's events into
 * lifecycle states and metrics changes. refresh() finds the window, watch() moves the listener to
 * it, and readWindowState() reports what it shows.
 */
#include "app/ui/window_lifecycle_watcher.h"

namespace tramelo::ui
{

WindowLifecycleWatcher::WindowLifecycleWatcher(AppLifecycle& lifecycleToFeed, juce::Component& componentToFollow)
    : lifecycle(lifecycleToFeed), component(componentToFollow)
{
    refresh();
}

WindowLifecycleWatcher::~WindowLifecycleWatcher() { watch(nullptr); }

void WindowLifecycleWatcher::refresh()
{
    // A component on no desktop window tells nothing about the application.
    auto* top = component.getTopLevelComponent();
    watch(top != nullptr && top->isOnDesktop() ? top : nullptr);
    readWindowState();
}

void WindowLifecycleWatcher::watch(juce::Component* next)
{
    // A refresh that finds the same window leaves its registration alone.
    if (next == window)
        return;
    if (window != nullptr)
        window->removeComponentListener(this);
    window = next;
    if (window != nullptr)
        window->addComponentListener(this);
}

void WindowLifecycleWatcher::readWindowState()
{
    if (window == nullptr)
        return;
    const auto* peer = window->getPeer();
    // With no window or no peer nothing is reported, so the lifecycle keeps its last state.
    if (peer == nullptr)
        return;
    const bool shown = window->isVisible() && ! peer->isMinimised();
    lifecycle.setState(shown ? AppLifecycleState::resumed : AppLifecycleState::hidden);
}

void WindowLifecycleWatcher::componentVisibilityChanged(juce::Component&) { readWindowState(); }

void WindowLifecycleWatcher::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        lifecycle.notifyMetricsChanged();
}

// Lets go while the window can still be unregistered from; the pointer would dangle afterwards.
void WindowLifecycleWatcher::componentBeingDeleted(juce::Component&) { watch(nullptr); }

} // namespace tramelo::ui

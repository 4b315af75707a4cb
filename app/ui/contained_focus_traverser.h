#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// Tab for a panel, card or route over the window that holds the keys until it
// closes. The holder keeps the keys; its controls sit in a container, a
// keyboard focus container inside it or the holder itself. From the holder's
// side of the container (the holder and what lies between) Tab and Shift-Tab
// enter the container at its first and last control, and a press there hands
// the first one the keys: JUCE's traverser never enters a focus container from
// outside, so the keys would land on the page beneath. From a control they
// move on inside the container, wrapping at its ends. A container without
// controls leaves the keys with the holder.
// Return it from the holder's createKeyboardFocusTraverser, and from the
// container's where the two differ.
class ContainedFocusTraverser final : public juce::KeyboardFocusTraverser
{
public:
    explicit ContainedFocusTraverser(juce::Component& panel) : ContainedFocusTraverser(panel, panel) {}
    ContainedFocusTraverser(juce::Component& holderOfTheKeys, juce::Component& controlsContainer)
        : holder(holderOfTheKeys), container(controlsContainer)
    {
    }

    juce::Component* getNextComponent(juce::Component* current) override { return step(current, true); }
    juce::Component* getPreviousComponent(juce::Component* current) override { return step(current, false); }

    juce::Component* getDefaultComponent(juce::Component* parent) override
    {
        if (within(parent))
            return KeyboardFocusTraverser::getDefaultComponent(parent);
        return end(true);
    }

    std::vector<juce::Component*> getAllComponents(juce::Component* parent) override
    {
        return KeyboardFocusTraverser::getAllComponents(within(parent) ? parent : &container);
    }

private:
    bool within(const juce::Component* c) const { return c == &container || container.isParentOf(c); }

    juce::Component* step(juce::Component* current, bool forwards)
    {
        if (container.isParentOf(current))
            if (auto* next = forwards ? KeyboardFocusTraverser::getNextComponent(current) : KeyboardFocusTraverser::getPreviousComponent(current))
                return next;
        return end(forwards);
    }

    juce::Component* end(bool first)
    {
        const auto all = KeyboardFocusTraverser::getAllComponents(&container);
        if (all.empty())
            return &holder;
        return first ? all.front() : all.back();
    }

    juce::Component& holder;
    juce::Component& container;
};

} // namespace tramelo::ui

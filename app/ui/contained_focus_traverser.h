#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// Tab for a panel or card over the window that holds the keys until it closes: from
// the panel itself Tab and Shift-Tab enter it at its first and last control,
// and from a control they move on inside it, wrapping at its ends, so the
// keys never reach the page beneath. A panel without controls keeps them.
// Return it from the panel's createKeyboardFocusTraverser, the panel being a
// keyboard focus container.
class ContainedFocusTraverser final : public juce::KeyboardFocusTraverser
{
public:
    explicit ContainedFocusTraverser(juce::Component& panelToHold) : panel(panelToHold) {}

    juce::Component* getNextComponent(juce::Component* current) override { return step(current, true); }
    juce::Component* getPreviousComponent(juce::Component* current) override { return step(current, false); }

private:
    juce::Component* step(juce::Component* current, bool forwards)
    {
        if (current != &panel && panel.isParentOf(current))
            if (auto* next = forwards ? KeyboardFocusTraverser::getNextComponent(current) : KeyboardFocusTraverser::getPreviousComponent(current))
                return next;
        const auto all = getAllComponents(&panel);
        if (all.empty())
            return &panel;
        return forwards ? all.front() : all.back();
    }

    juce::Component& panel;
};

} // namespace tramelo::ui

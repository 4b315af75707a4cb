#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// JUCE hands a press on a part that takes no keys itself (a card, a panel's
// row) the focus of the first button inside it, and a focused button's
// removal the first button of what held it: Enter then presses that button,
// and the keys of the area's own focus holder stop. Within the area this
// traverser hands the focus to the holder instead (while it is visible there
// and takes keys); Tab moves as everywhere. Return it from the area's
// createKeyboardFocusTraverser.
class FocusHomeTraverser final : public juce::KeyboardFocusTraverser
{
public:
    FocusHomeTraverser(juce::Component& within, juce::Component& holder) : area(within), home(holder) {}

    juce::Component* getDefaultComponent(juce::Component* parent) override
    {
        const bool inArea = parent == &area || area.isParentOf(parent);
        if (inArea && homeShownInArea() && home.getWantsKeyboardFocus())
            return &home;
        return KeyboardFocusTraverser::getDefaultComponent(parent);
    }

    // Tab goes as the area's surroundings say (a route's round, its notices included).
    juce::Component* getNextComponent(juce::Component* current) override { return outer()->getNextComponent(current); }
    juce::Component* getPreviousComponent(juce::Component* current) override { return outer()->getPreviousComponent(current); }

private:
    std::unique_ptr<juce::ComponentTraverser> outer()
    {
        if (auto* parent = area.getParentComponent())
            return parent->createKeyboardFocusTraverser();
        return std::make_unique<juce::KeyboardFocusTraverser>();
    }

    // Whether the holder is visible as far as the area (which JUCE's focus
    // rules check is on screen before they ask).
    bool homeShownInArea() const
    {
        if (&area != &home && ! area.isParentOf(&home))
            return false;
        for (const auto* c = &home; c != &area; c = c->getParentComponent())
            if (! c->isVisible())
                return false;
        return true;
    }

    juce::Component& area;
    juce::Component& home;
};

} // namespace tramelo::ui

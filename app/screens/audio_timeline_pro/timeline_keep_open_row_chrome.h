#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo
{

// Row chrome (a header block, an expanded panel): a press on it is not a tap
// outside the rows. It takes every hit inside its bounds, also where its
// content lets the pointer through.
class KeepOpenRowChrome : public juce::Component
{
public:
    bool hitTest(int, int) override { return true; }

    // Whether the component the window would hand a press at that screen
    // point lies in row chrome.
    static bool isUnder(juce::Component& anyInWindow, juce::Point<float> global)
    {
        auto* top = anyInWindow.getTopLevelComponent();
        if (top == nullptr)
            return false;
        for (auto* c = top->getComponentAt(top->getLocalPoint(nullptr, global)); c != nullptr; c = c->getParentComponent())
            if (dynamic_cast<KeepOpenRowChrome*>(c) != nullptr)
                return true;
        return false;
    }
};

} // namespace tramelo

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// Marks controls that a press must never turn into a drag of the window by
// the custom title bar. The kit marks its round buttons, segmented controls
// and menu hosts; the title bar asks about the component under the press.
struct WindowDragExclusion
{
    static constexpr const char* property = "trameloWindowDragExclusion";

    static void mark(juce::Component& c) { c.getProperties().set(property, true); }

    // Whether the component or one of its parents is marked.
    static bool covers(const juce::Component* c)
    {
        for (; c != nullptr; c = c->getParentComponent())
            if (c->getProperties().contains(property))
                return true;
        return false;
    }
};

} // namespace tramelo::ui

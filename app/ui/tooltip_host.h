#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// Shows the tooltips of the components under it once the pointer has
// rested on one for 450 ms. One per window, created by the window's root.
class TooltipHost : public juce::TooltipWindow
{
public:
    static constexpr int restMs = 450;
    explicit TooltipHost(juce::Component* parent) : juce::TooltipWindow(parent, restMs) {}
};

} // namespace tramelo::ui

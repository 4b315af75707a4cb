#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::widgets
{

// The window's hover tooltips for the editor chrome. A control that asks for
// its own hover delay (the parameter pages' small buttons wait 450 ms) gets
// it; every other control waits the window's usual time. Controls that keep
// their text for accessibility only give no tooltip text and show nothing.
class EditorTooltipWindow : public juce::TooltipWindow
{
public:
    static constexpr int defaultDelayMs = 700;

    explicit EditorTooltipWindow(juce::Component* parent = nullptr);

    // The control's own hover delay.
    static void setHoverDelay(juce::Component& control, int delayMs);
    static int hoverDelayFor(const juce::Component& control);

    // The delay in force since the last control under the pointer was asked for its tip.
    int getCurrentDelayMs() const noexcept { return currentDelayMs; }

    juce::String getTipFor(juce::Component& control) override;

private:
    int currentDelayMs = defaultDelayMs;
};

} // namespace tramelo::widgets

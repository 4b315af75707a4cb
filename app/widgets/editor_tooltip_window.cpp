/*
 * Lets single controls set their own tooltip delay: the value travels as a property on the
 * component, and the window adopts it when it asks that control for its tip.
 */
#include "app/widgets/editor_tooltip_window.h"

namespace tramelo::widgets
{
namespace
{
const juce::Identifier hoverDelayProperty("tramelo.hoverDelayMs");
} // namespace

EditorTooltipWindow::EditorTooltipWindow(juce::Component* parent) : TooltipWindow(parent, defaultDelayMs) {}

// A negative delay is stored as 0.
void EditorTooltipWindow::setHoverDelay(juce::Component& control, int delayMs) { control.getProperties().set(hoverDelayProperty, juce::jmax(0, delayMs)); }

int EditorTooltipWindow::hoverDelayFor(const juce::Component& control)
{
    const auto* delay = control.getProperties().getVarPointer(hoverDelayProperty);
    return delay != nullptr ? static_cast<int>(*delay) : defaultDelayMs;
}

juce::String EditorTooltipWindow::getTipFor(juce::Component& control)
{
    // Asked on every tick for the control under the pointer, before the delay is compared.
    if (const auto delay = hoverDelayFor(control); delay != currentDelayMs)
    {
        // Reached on a change only, so moving between controls with equal delays leaves the
        // window's timer setting alone.
        currentDelayMs = delay;
        setMillisecondsBeforeTipAppears(delay);
    }
    return TooltipWindow::getTipFor(control);
}

} // namespace tramelo::widgets

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tramelo::ui
{

// A tap target to assistive tools: a button whose press does what a tap
// does. Without the action a drawn button is text a reader cannot press.
// A link is pressed the same way, in the link's role.
inline std::unique_ptr<juce::AccessibilityHandler> pressAccessibilityHandler(juce::Component& component, std::function<void()> press,
                                                                             juce::AccessibilityRole role = juce::AccessibilityRole::button)
{
    return std::make_unique<juce::AccessibilityHandler>(
        component, role, juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press, std::move(press)));
}

} // namespace tramelo::ui

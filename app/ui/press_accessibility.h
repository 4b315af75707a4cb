#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tramelo::ui
{

// A tap target to assistive tools: a button whose press does what a tap
// does. Without the action a drawn button is text a reader cannot press.
inline std::unique_ptr<juce::AccessibilityHandler> pressAccessibilityHandler(juce::Component& component, std::function<void()> press)
{
    return std::make_unique<juce::AccessibilityHandler>(
        component, juce::AccessibilityRole::button, juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press, std::move(press)));
}

} // namespace tramelo::ui

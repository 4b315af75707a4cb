#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tramelo::ui
{

// A toggle to assistive tools: the press and toggle actions flip it, and its
// state reads checked while isChecked says so.
inline std::unique_ptr<juce::AccessibilityHandler> toggleAccessibilityHandler(juce::Component& component,
                                                                              std::function<bool()> isChecked,
                                                                              std::function<void()> flip)
{
    juce::AccessibilityActions actions;
    for (const auto type : { juce::AccessibilityActionType::press, juce::AccessibilityActionType::toggle })
        actions.addAction(type, flip);
    struct Handler final : juce::AccessibilityHandler
    {
        Handler(juce::Component& c, juce::AccessibilityActions a, std::function<bool()> checked)
            : AccessibilityHandler(c, juce::AccessibilityRole::toggleButton, std::move(a)), isChecked(std::move(checked))
        {
        }
        juce::AccessibleState getCurrentState() const override
        {
            const auto state = AccessibilityHandler::getCurrentState().withCheckable();
            return isChecked() ? state.withChecked() : state;
        }
        std::function<bool()> isChecked;
    };
    return std::make_unique<Handler>(component, std::move(actions), std::move(isChecked));
}

} // namespace tramelo::ui

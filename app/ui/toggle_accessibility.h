#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tramelo::ui
{

// A toggle to assistive tools: the press and toggle actions flip it, and its
// state reads checked while isChecked says so, and ignored while isIgnored,
// when given, does (a toggle that acts on nothing for now).
inline std::unique_ptr<juce::AccessibilityHandler> toggleAccessibilityHandler(juce::Component& component,
                                                                              std::function<bool()> isChecked,
                                                                              std::function<void()> flip,
                                                                              std::function<bool()> isIgnored = {})
{
    juce::AccessibilityActions actions;
    for (const auto type : { juce::AccessibilityActionType::press, juce::AccessibilityActionType::toggle })
        actions.addAction(type, flip);
    struct Handler final : juce::AccessibilityHandler
    {
        Handler(juce::Component& c, juce::AccessibilityActions a, std::function<bool()> checked, std::function<bool()> ignored)
            : AccessibilityHandler(c, juce::AccessibilityRole::toggleButton, std::move(a)), isChecked(std::move(checked)),
              isIgnored(std::move(ignored))
        {
        }
        juce::AccessibleState getCurrentState() const override
        {
            auto state = AccessibilityHandler::getCurrentState().withCheckable();
            if (isChecked())
                state = state.withChecked();
            if (isIgnored != nullptr && isIgnored())
                state = state.withIgnored();
            return state;
        }
        std::function<bool()> isChecked;
        std::function<bool()> isIgnored;
    };
    return std::make_unique<Handler>(component, std::move(actions), std::move(isChecked), std::move(isIgnored));
}

} // namespace tramelo::ui

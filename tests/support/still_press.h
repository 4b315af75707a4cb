#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::testing
{

// A press released where it went down, by one button, after being held for
// a while. Past 300 ms JUCE sets its own "dragged" flag by the time alone.
struct StillPress
{
    const char* what;
    juce::ModifierKeys::Flags button;
    int heldMs;
    bool isTap;
};

// The presses a tap must tell apart.
inline constexpr StillPress stillPresses[] = {
    { "a quick left click", juce::ModifierKeys::leftButtonModifier, 0, true },
    { "a slow left click, which JUCE already counts as dragged", juce::ModifierKeys::leftButtonModifier, 600, true },
    { "a right click", juce::ModifierKeys::rightButtonModifier, 0, false },
    { "a middle click", juce::ModifierKeys::middleButtonModifier, 0, false },
};

// What JUCE hands `on`'s handlers for such a press at `at` (in `on`'s coordinates).
inline juce::MouseEvent stillPressEvent(juce::Component& on, juce::Point<float> at, const StillPress& press)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(press.button), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            &on, &on, now, at, now - juce::RelativeTime::milliseconds(press.heldMs), 1, press.heldMs > 300);
}

// The press delivered to `receiver`: `on` itself, or a component listening to it.
inline void pressStill(juce::Component& on, juce::Point<float> at, const StillPress& press, juce::Component* receiver = nullptr)
{
    auto& to = receiver != nullptr ? *receiver : on;
    const auto e = stillPressEvent(on, at, press);
    to.mouseDown(e);
    to.mouseUp(e);
}

} // namespace tramelo::testing

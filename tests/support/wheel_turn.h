#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace tramelo::testing
{

// One wheel event at `at` (in `root`'s coordinates), handed to the innermost
// view there as JUCE's dispatch does; a view that leaves the wheel passes it
// to its parent. `notchesAway` counts X11 notches turned away from the user;
// `horizontal` notches to the right. False when nothing lies under `at`.
inline bool turnWheelAt(juce::Component& root, juce::Point<int> at, float notchesAway, juce::ModifierKeys mods = {},
                        float horizontal = 0.0f)
{
    auto* hit = root.getComponentAt(at);
    if (hit == nullptr)
        return false;
    const auto local = hit->getLocalPoint(&root, at).toFloat();
    // Each event a millisecond after the last at least, as JUCE's slider drops a second one of the same time.
    static juce::int64 lastMs = 0;
    lastMs = std::max(juce::Time::currentTimeMillis(), lastMs + 1);
    const juce::Time now(lastMs);
    const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), local, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, hit, hit,
                                 now, local, now, 0, false);
    juce::MouseWheelDetails wheel {};
    // JUCE on X11 reports one notch as 50/256 of a unit.
    wheel.deltaY = notchesAway * 50.0f / 256.0f;
    wheel.deltaX = horizontal * 50.0f / 256.0f;
    hit->mouseWheelMove(event, wheel);
    return true;
}

} // namespace tramelo::testing

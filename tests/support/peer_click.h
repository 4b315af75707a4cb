#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::testing
{

// A left click at the middle of `target`, handed to the peer of the shown
// `window` as the mouse hands it: JUCE's own focus rules for a click run.
// `clock` is the last event time, moved on by each event.
inline bool clickThroughPeer(juce::Component& window, juce::Component& target, juce::int64& clock)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;
    const auto at = window.getLocalPoint(&target, target.getLocalBounds().getCentre()).toFloat();
    for (const auto mods : { juce::ModifierKeys(), juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, ++clock);
    return true;
}

} // namespace tramelo::testing

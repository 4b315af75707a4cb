#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tramelo::testing
{

// A click of `button` (left unless told) at `where` in `target` (its middle
// unless told), handed to the peer of the shown `window` as the mouse hands
// it: JUCE's own focus and click rules run. `clock` is the last event time,
// moved on by each event.
inline bool clickThroughPeer(juce::Component& window, juce::Component& target, juce::int64& clock,
                             juce::ModifierKeys::Flags button = juce::ModifierKeys::leftButtonModifier,
                             std::optional<juce::Point<int>> where = std::nullopt)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;
    const auto at = window.getLocalPoint(&target, where.value_or(target.getLocalBounds().getCentre())).toFloat();
    for (const auto mods : { juce::ModifierKeys(), juce::ModifierKeys(button), juce::ModifierKeys() })
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, ++clock);
    return true;
}

} // namespace tramelo::testing

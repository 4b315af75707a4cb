#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace tramelo::testing
{

// One mouse event at `at` in the shown `window`, handed to its peer as the
// window system hands it over: JUCE's own focus and click rules run.
inline bool sendThroughPeer(juce::Component& window, juce::Point<float> at, juce::ModifierKeys mods, juce::int64 time)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods, juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, time);
    return true;
}

// A press at `from` in `window`, moves through `path` with `button` held and
// the release at the last point. `clock` is the last event time, moved on by
// each event.
inline bool gestureThroughPeer(juce::Component& window, juce::Point<float> from, const std::vector<juce::Point<float>>& path,
                               juce::int64& clock, juce::ModifierKeys::Flags button = juce::ModifierKeys::leftButtonModifier)
{
    const juce::ModifierKeys held(button);
    if (! sendThroughPeer(window, from, {}, ++clock))
        return false;
    sendThroughPeer(window, from, held, ++clock);
    for (const auto at : path)
        sendThroughPeer(window, at, held, ++clock);
    sendThroughPeer(window, path.empty() ? from : path.back(), {}, ++clock);
    return true;
}

// A click of `button` (left unless told) at `where` in `target` (its middle
// unless told) of the shown `window`.
inline bool clickThroughPeer(juce::Component& window, juce::Component& target, juce::int64& clock,
                             juce::ModifierKeys::Flags button = juce::ModifierKeys::leftButtonModifier,
                             std::optional<juce::Point<int>> where = std::nullopt)
{
    const auto at = window.getLocalPoint(&target, where.value_or(target.getLocalBounds().getCentre())).toFloat();
    return gestureThroughPeer(window, at, {}, clock, button);
}

} // namespace tramelo::testing

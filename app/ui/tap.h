#pragma once

#include "app/ui/route.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// Whether a release ends a tap: the pointer stayed within a few pixels of
// where it went down. JUCE's own "dragged" flag also turns true once a press
// is held for 300 ms, which would make a slow click do nothing; how long a
// press lasts is not what tells a tap from a swipe. Secondary-button checks
// stay with the caller.
inline bool isTapRelease(const juce::MouseEvent& e)
{
    constexpr int slop = 4; // the distance JUCE itself counts as a move
    return ! e.source.hasMovedSignificantlySincePressed() && e.getDistanceFromDragStart() < slop;
}

// A right or middle click is a gesture of its own, never a tap. Events that
// name no button at all (touches, synthetic presses) count as primary.
inline bool isSecondaryClick(const juce::MouseEvent& e) { return e.mods.isPopupMenu() || e.mods.isMiddleButtonDown(); }

// A primary-button release that ends a tap within `area`, in the coordinates
// of the component the event is for. A press held while its route began to
// go ends none.
inline bool isPrimaryTapWithin(juce::Rectangle<int> area, const juce::MouseEvent& e)
{
    return ! isSecondaryClick(e) && isTapRelease(e) && area.contains(e.getPosition())
           && (e.eventComponent == nullptr || ! Route::isGoingWith(*e.eventComponent));
}

// A primary-button release that ends a tap on `c`, still over it.
inline bool isPrimaryTapOn(juce::Component& c, const juce::MouseEvent& e) { return isPrimaryTapWithin(c.getLocalBounds(), e.getEventRelativeTo(&c)); }

// Whether Shift with Return or Space presses a control too; the glass
// buttons take the plain keys only.
enum class ShiftPresses : bool
{
    no,
    yes
};

// A key that presses the focused control as a tap would: Return or Space,
// without Ctrl, Alt or Command (those belong to shortcuts).
inline bool isPressKey(const juce::KeyPress& key, ShiftPresses shift = ShiftPresses::yes)
{
    const auto mods = key.getModifiers();
    return (key.isKeyCode(juce::KeyPress::returnKey) || key.isKeyCode(juce::KeyPress::spaceKey)) && ! mods.isCtrlDown() && ! mods.isAltDown()
           && ! mods.isCommandDown() && (shift == ShiftPresses::yes || ! mods.isShiftDown());
}

} // namespace tramelo::ui

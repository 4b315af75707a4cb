#pragma once

#include "app/ui/key_layer.h"

namespace tramelo
{

// One key event of the timeline's focus node: a key pressed, auto-repeated
// or released with the modifiers held at that moment, or the release of a
// Control or Meta key itself. JUCE reports no Meta on Linux (its command key
// is Control): meta comes from the Super keys, read when the event arrives.
struct TimelineKeyEvent
{
    using Phase = ui::KeyLayer::Phase;

    Phase phase = Phase::down;
    int keyCode = 0; // a JUCE key code; 0 for a modifier key
    bool control = false;
    bool meta = false;
    bool shift = false;
    bool alt = false;
    bool controlOrMetaKey = false;

    static TimelineKeyEvent fromKeyLayer(const ui::KeyLayer::KeyEvent& e, bool metaHeld = false) noexcept
    {
        return { e.phase, e.keyNumber, e.modifiers.isCtrlDown(), metaHeld, e.modifiers.isShiftDown(), e.modifiers.isAltDown(), false };
    }
    // Control or Meta went up.
    static TimelineKeyEvent controlOrMetaReleased(const juce::ModifierKeys& now) noexcept
    {
        return { Phase::up, 0, now.isCtrlDown(), false, now.isShiftDown(), now.isAltDown(), true };
    }

    bool anyModifier() const noexcept { return control || meta || shift || alt; }
    bool is(int code) const noexcept { return keyCode == code; }
    bool isDeleteOrBackspace() const noexcept
    {
        return keyCode == juce::KeyPress::deleteKey || keyCode == juce::KeyPress::backspaceKey;
    }
};

} // namespace tramelo

#pragma once

#include "app/helpers/desktop_editor_prefs.h"
#include "app/ui/key_layer.h"

#include <cstdint>
#include <optional>

namespace tramelo
{

// One key event of the timeline's focus node: a key pressed, auto-repeated
// or released with the modifiers held at that moment, or the release of a
// Control or Meta key itself. JUCE reports no separate Meta on Linux (the
// command key is Control), so meta is set only by whoever tracks it.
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

    static TimelineKeyEvent fromKeyLayer(const ui::KeyLayer::KeyEvent& e) noexcept
    {
        return { e.phase, e.keyNumber, e.modifiers.isCtrlDown(), false, e.modifiers.isShiftDown(), e.modifiers.isAltDown(), false };
    }
    // Control or Meta went up.
    static TimelineKeyEvent controlOrMetaReleased(const juce::ModifierKeys& now) noexcept
    {
        return { Phase::up, 0, now.isCtrlDown(), false, now.isShiftDown(), now.isAltDown(), true };
    }

    bool anyModifier() const noexcept { return control || meta || shift || alt; }
    bool is(int code) const noexcept { return keyCode == code; }
    bool isDeleteOrBackspace() const noexcept;
};

// The logical key id a binding stores for a JUCE key code (letters by their
// lower-case character, digits and other printable keys by their
// character, the named keys by their own ids); none for a key without one.
std::optional<std::int64_t> timelineLogicalKeyId(int keyCode) noexcept;
// Whether a stored id names a key a JUCE key code can give.
bool isKnownTimelineLogicalKeyId(std::int64_t keyId) noexcept;

} // namespace tramelo

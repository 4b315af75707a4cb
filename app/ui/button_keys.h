#pragma once

#include "app/ui/key_layer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// Return and Space on a focused button: the press taps it, the repeats of
// the held key tap nothing (one add, one delete, one confirm), and a key
// already held when the button took the keys (pressed for a field that
// handed them on at its Return) is no press of the button's.
class ButtonKeys
{
public:
    enum class Key
    {
        none, // not the button's: it goes on to others
        press,
        repeat
    };

    // From the button's keyPressed: it taps on a press and takes the press
    // and its repeats.
    Key keyPressed(const juce::KeyPress& key, juce::Component& button)
    {
        const auto code = key.getKeyCode();
        // A key that is not down now was let go since its last press,
        // whatever heard its release (or none, as with a press sent by a
        // program): this press is a new one.
        keys.keyStateChanged(false, &button);
        const bool repeat = keys.getHeldKeys().contains(code);
        keys.keyPressed(key, &button);
        const bool activates = key.getModifiers().withoutMouseButtons() == juce::ModifierKeys()
                               && (code == juce::KeyPress::returnKey || code == juce::KeyPress::spaceKey);
        return ! activates ? Key::none : repeat ? Key::repeat : Key::press;
    }

    // From the button's keyStateChanged: a key let go while it has the keys.
    void keyStateChanged(juce::Component& button) { keys.keyStateChanged(false, &button); }

    // From the button's focusGained.
    void focusGained() { keys.restartHolding({ juce::KeyPress::returnKey, juce::KeyPress::spaceKey }); }

private:
    KeyLayer keys;
};

} // namespace tramelo::ui

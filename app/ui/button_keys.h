#pragma once

#include "app/ui/key_layer.h"
#include "app/ui/tap.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// Return and Space on a focused control that acts on them once, as a tap
// does: the press acts, the repeats of the held key act on nothing (one add,
// one delete, one confirm, one flip of a tick box), and a key already held
// when the control took the keys (pressed for a field that handed them on at
// its Return) is no press of the control's. Controls that are meant to
// repeat (steppers, sliders, list arrows) do not use it.
class ButtonKeys : private juce::KeyListener
{
public:
    // Hears the control's key releases as one of its key listeners.
    explicit ButtonKeys(juce::Component& controlToServe, ShiftPresses shift = ShiftPresses::yes)
        : control(controlToServe), shiftPresses(shift)
    {
        control.addKeyListener(this);
    }
    ~ButtonKeys() override { control.removeKeyListener(this); }

    ButtonKeys(const ButtonKeys&) = delete;
    ButtonKeys& operator=(const ButtonKeys&) = delete;

    // From the control's keyPressed: a press key is the control's while it
    // is active (the others go on to other views); its press runs the
    // action and its repeats are taken without acting. Nothing of the
    // control is touched after the action, which may close it.
    template <typename Action>
    bool takePress(const juce::KeyPress& key, bool active, Action&& action)
    {
        const bool repeat = isRepeat(key);
        if (! active || ! isPressKey(key, shiftPresses))
            return false;
        if (! repeat)
            action();
        return true;
    }

    // For a control with a key rule of its own: whether this press of the
    // key is a repeat of one still held.
    bool isRepeat(const juce::KeyPress& key)
    {
        // A key that is not down now was let go since its last press,
        // whatever heard its release (or none, as with a press sent by a
        // program): this press is a new one.
        keys.keyStateChanged(false, &control);
        const bool repeat = keys.getHeldKeys().contains(key.getKeyCode());
        keys.keyPressed(key, &control);
        return repeat;
    }

    // From the control's focusGained.
    void focusGained() { keys.restartHolding({ juce::KeyPress::returnKey, juce::KeyPress::spaceKey }); }

private:
    bool keyPressed(const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged(bool, juce::Component*) override
    {
        keys.keyStateChanged(false, &control);
        return false;
    }

    juce::Component& control;
    ShiftPresses shiftPresses;
    KeyLayer keys;
};

} // namespace tramelo::ui

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <initializer_list>
#include <set>

namespace tramelo::ui
{

// Whether the key of a JUCE key number is held on the keyboard now; false
// without a window (no display to ask, and no key still held from one).
bool isKeyCurrentlyDown(int keyNumber);

// Turns JUCE's key presses into key-down, key-repeat and key-up events with
// plain key numbers (JUCE key codes, which settings can store). Attach it
// to a component with addKeyListener.
class KeyLayer : public juce::KeyListener
{
public:
    enum class Phase
    {
        down,
        repeat,
        up
    };

    struct KeyEvent
    {
        Phase phase;
        int keyNumber;
        juce::ModifierKeys modifiers;
    };

    // Returns whether the event was handled; an unhandled key goes on to others.
    std::function<bool(const KeyEvent&)> onKey;
    // Whether a key is still held; the real keyboard unless a test replaces
    // it. Without a window there is no display to ask, and no key still held
    // from one.
    std::function<bool(int)> isKeyDown = [](int keyNumber) { return isKeyCurrentlyDown(keyNumber); };

    const std::set<int>& getHeldKeys() const noexcept { return held; }

    // Forgets the keys it saw and takes those of keyNumbers that are down now
    // as held: for a view that just took the keys, a key pressed for another
    // (a field that handed the keys on at its Return) repeats here as a
    // repeat, never as a press of its own.
    void restartHolding(std::initializer_list<int> keyNumbers)
    {
        held.clear();
        for (const auto keyNumber : keyNumbers)
            if (isKeyDown(keyNumber))
                held.insert(keyNumber);
    }

    bool keyPressed(const juce::KeyPress& key, juce::Component*) override
    {
        const auto code = key.getKeyCode();
        const auto phase = held.insert(code).second ? Phase::down : Phase::repeat;
        return send({ phase, code, key.getModifiers() });
    }

    bool keyStateChanged(bool, juce::Component*) override
    {
        bool handled = false;
        for (auto it = held.begin(); it != held.end();)
        {
            if (isKeyDown(*it))
            {
                ++it;
                continue;
            }
            const auto code = *it;
            it = held.erase(it);
            handled = send({ Phase::up, code, juce::ModifierKeys::getCurrentModifiers() }) || handled;
        }
        return handled;
    }

private:
    bool send(const KeyEvent& e) { return onKey != nullptr && onKey(e); }

    std::set<int> held;
};

} // namespace tramelo::ui

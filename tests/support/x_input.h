#pragma once

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::testing
{

// Input as a person gives it, made by the X server's test extension through
// xdotool (Debian: xdotool) on the display DISPLAY names (an XvfbSession sets
// it). Keys go where the X focus is: the window a click went to. Each call
// returns once xdotool has sent the events; false when it failed.
class XInput
{
public:
    static bool isInstalled();

    bool click(juce::Point<int> at);
    // Two clicks at one spot from one xdotool run, so they fall within the
    // double-click time even when the machine is loaded.
    bool doubleClick(juce::Point<int> at);
    // Presses the left button at from, holds it still for holdSeconds, moves
    // to to in even steps, releases.
    bool drag(juce::Point<int> from, juce::Point<int> to, int steps, double holdSeconds = 0.05);
    bool rightClick(juce::Point<int> at);
    // The left button pressed at a spot and left down, and released at
    // another: for what must happen while a press is held.
    bool pressAndHold(juce::Point<int> at);
    bool releaseAt(juce::Point<int> at);
    // The secondary button pressed with Alt held and left down, Alt let go;
    // and its release.
    bool altSecondaryPressAndHold(juce::Point<int> at);
    bool releaseSecondaryAt(juce::Point<int> at);
    // Moves the pointer there and leaves the buttons as they are.
    bool movePointerTo(juce::Point<int> at);
    // Turns the wheel over at: positive notches towards the user (X button
    // 5, the view scrolls down), negative away (button 4), a pause after
    // each (a hand's pace; none sends them as one burst).
    bool wheel(juce::Point<int> at, int notches, int pauseMs = 50);
    // Types the text (ASCII) key by key.
    bool type(const std::string& text) const;
    // One key by its X name: "Return", "Escape", "ctrl+a".
    bool key(const std::string& keyName) const;
    // A key pressed and left down (the server repeats it as a held key
    // repeats), and its release.
    bool keyDown(const std::string& keyName) const;
    bool keyUp(const std::string& keyName) const;

private:
    static bool run(std::vector<std::string> arguments);
    // Moves the pointer there, stepping off first when it already is.
    void moveTo(std::vector<std::string>& arguments, juce::Point<int> at) const;
    bool pressAt(juce::Point<int> at, const char* button);
    // Moves there, then runs the xdotool actions.
    bool sendAt(juce::Point<int> at, std::initializer_list<const char*> actions);

    // Where the last click left the pointer.
    std::optional<juce::Point<int>> pointer;
};

} // namespace tramelo::testing

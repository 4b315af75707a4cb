#pragma once

#include <juce_graphics/juce_graphics.h>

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
    // Types the text (ASCII) key by key.
    bool type(const std::string& text) const;
    // One key by its X name: "Return", "Escape", "ctrl+a".
    bool key(const std::string& keyName) const;

private:
    static bool run(std::vector<std::string> arguments);

    // Where the last click left the pointer.
    std::optional<juce::Point<int>> pointer;
};

} // namespace tramelo::testing

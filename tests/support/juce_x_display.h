#pragma once

#include <string>

namespace tramelo::testing
{

// The X display JUCE's window system is connected to ("" when it is not up
// or has no connection). JUCE connects once, to the display named when its
// window system first comes up, and keeps that connection.
std::string juceWindowSystemDisplayName();

// Whether JUCE's window system exists, connected or not.
bool juceWindowSystemIsUp();

} // namespace tramelo::testing

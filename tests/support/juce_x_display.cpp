/*
 * Reads JUCE's X window system through getInstanceWithoutCreating, so asking for the display name
 * or whether the system is up never brings it up or opens a connection.
 */
#include "tests/support/juce_x_display.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::testing
{

std::string juceWindowSystemDisplayName()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return {};
    // DisplayString is Xlib's macro for the name the connection was opened with.
    const auto* name = DisplayString(windowSystem->getDisplay());
    return name != nullptr ? std::string(name) : std::string();
}

bool juceWindowSystemIsUp()
{
    return juce::XWindowSystem::getInstanceWithoutCreating() != nullptr;
}

} // namespace tramelo::testing

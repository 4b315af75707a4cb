#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tramelo
{

// The page wrapper of the root application. A desktop window has no system
// chrome over its content, so the page comes back unchanged; an absent page
// becomes an empty box.
struct TrameloSystemSafeViewport
{
    static std::unique_ptr<juce::Component> wrap(std::unique_ptr<juce::Component> page);
};

} // namespace tramelo

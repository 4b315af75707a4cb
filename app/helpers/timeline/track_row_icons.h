#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace tramelo
{

// The view of a row icon id in a colour and size. Every id draws the default
// glyph until the icon vocabulary arrives with the row menu.
std::unique_ptr<juce::Component> buildTrackRowIcon(std::int64_t iconId, juce::Colour colour, float size);

} // namespace tramelo

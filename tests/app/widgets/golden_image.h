#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::testing
{

// Compares a rendering with its golden image in tests/golden/<name>.png.
// TRAMELO_UPDATE_GOLDENS=1 writes the rendering as the new golden instead
// (and the check passes). Font rasterisation may differ slightly between
// machines, so a few pixels may differ by a small amount. Returns an empty
// string when they match, else what differs.
juce::String compareWithGolden(const juce::Image& rendering, const juce::String& name);

} // namespace tramelo::testing

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::testing
{

// Compares a rendering with its golden image in tests/golden/<name>.png.
// TRAMELO_UPDATE_GOLDENS=1 writes the rendering as the new golden instead
// (and the check passes). The comparison is tight: only rounding and a few
// stray pixels pass, so the goldens belong to the machine's fonts and renderer
// and are regenerated where those differ. Returns an empty string when they
// match, else what differs and where; a rendering that differs is written to
// the test output folder as golden-actual-<name>.png, named in the message.
juce::String compareWithGolden(const juce::Image& rendering, const juce::String& name);

} // namespace tramelo::testing

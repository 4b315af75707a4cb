#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tramelo::ui
{

// A cheap blur for transitions: three box passes each way (close to a
// Gaussian) over a premultiplied ARGB image. Radius 0 gives a copy.
juce::Image boxBlurred(const juce::Image& source, int radius);

} // namespace tramelo::ui

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::testing
{

// Paints a component into an image at the given size and scale, with no
// window and no display. The component is resized to width x height first.
// The image is always ARGB, so images of opaque and transparent components
// compare alike.
juce::Image renderOffscreen(juce::Component& component, int width, int height, float scale = 1.0f);

// Pixels whose channels differ by more than the tolerance; every pixel
// counts as different when the sizes differ.
int countDifferentPixels(const juce::Image& a, const juce::Image& b, int tolerance = 0);

// The smallest rectangle holding every pixel that differs from the
// background by more than the tolerance; empty when there is none.
juce::Rectangle<int> findInkBounds(const juce::Image& image, juce::Colour background, int tolerance = 0);

// Writes the image as a PNG into the build's test output folder, for looking
// at after a run; returns the file.
juce::File saveDebugPng(const juce::Image& image, const juce::String& name);

// build/test-output, created on first use.
juce::File getTestOutputFolder();

} // namespace tramelo::testing

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace tramelo
{

// Bar, beat and division lines from the top to the bottom of the size, only those
// within 0..width. Lines fade as bars get narrower than 21 px. A tempo that
// is not a finite positive number counts as 120. bitmap, when given, is the
// image g paints into from its top left at the device scale, its clip cut
// only by rectangles: the lines are filled straight into it.
void paintTimelineGrid(juce::Graphics& g, juce::Rectangle<float> size, std::int64_t denominator, std::int64_t numerator,
                       std::int64_t divisionsPerBar, double tempoBpm, double pixelsPerMs, double scrollMs, double width,
                       juce::Image* bitmap = nullptr);

// The grid inside the ghost row offered for a new row during a sample drag.
struct SampleDropGhostGridPainter
{
    double pixelsPerMs = 0.1;
    double scrollMs = 0.0;
    double tempoBpm = 120.0;
    std::int64_t timeSignatureNumerator = 4;
    std::int64_t timeSignatureDenominator = 4;
    std::int64_t divisionsPerBar = 4;

    void paint(juce::Graphics& g, juce::Rectangle<float> size) const;
    bool shouldRepaint(const SampleDropGhostGridPainter& old) const { return ! (*this == old); }
    bool operator==(const SampleDropGhostGridPainter&) const = default;
};

} // namespace tramelo

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

namespace tramelo
{

// A single-channel mask k times larger, each pixel the bilinear mix the
// renderer's medium-quality scaling gives it: sampled at the pixel's centre,
// in 1/256 steps, edges held. Worked out a row at a time and only over the
// columns the two source rows it mixes may cover: a glow's mask is empty
// away from its trace.
class ExpandedMask
{
public:
    ExpandedMask(const juce::Image& mask, int k);

    int width() const noexcept { return w * k; }
    int height() const noexcept { return h * k; }

    // Output row y into line (width() levels); only the columns returned
    // are written, the others are empty.
    juce::Range<int> row(int y, juce::uint8* line) const;

    // The whole expanded mask as an image.
    juce::Image image() const;

private:
    int k, w, h;
    std::vector<std::pair<int, int>> rows; // where each output row samples: the source row and its weight
    std::vector<float> widened;            // each source row widened k times, w x k a row
    std::vector<juce::Range<int>> spans;   // each source row's covered output columns
};

} // namespace tramelo

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <span>
#include <utility>
#include <vector>

namespace tramelo
{

// A single-channel mask k times larger, each pixel the bilinear mix the
// renderer's medium-quality scaling gives it: sampled at the pixel's centre,
// in 1/256 steps, edges held. Worked out a row at a time and only over the
// columns the two source rows it mixes may cover: a glow's mask is empty
// away from its trace. The mask must outlive it.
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

    // A row is mixed in two steps, as the sums of its four source pixels
    // allow in either order: its two source rows first, then, for each
    // output pixel, the two source columns about it. The first step of
    // output row y into mixed (sourceWidth() + 2 values): mixed[s + 1] is
    // source column s mixed, in 1/256 of a level, and the ends hold the
    // edge columns. Answers the output columns that may be covered (empty
    // when the row is: mixed is then not written).
    int sourceWidth() const noexcept { return w; }
    int factor() const noexcept { return k; }
    juce::Range<int> mixRow(int y, float* mixed) const;
    // The output pixels that mix source columns s and s + 1 (s from -1 on)
    // are the k from firstBetween() + k s on; the j-th of them weighs
    // column s + 1 by weights()[j] / 256 (zero past k, to a multiple of 4).
    int firstBetween() const noexcept { return k / 2; }
    std::span<const float> weights() const noexcept { return columnWeights; }
    // Output pixel j of those between the columns that mixed[at] and
    // mixed[at + 1] hold: every sum stays below 2^24, where floats are
    // whole and exact, and is rounded once, as the renderer's is.
    float level(const float* mixed, int at, int j) const noexcept
    {
        return std::floor((mixed[at] * 256.0f + 32768.0f + (mixed[at + 1] - mixed[at]) * columnWeights[static_cast<std::size_t>(j)]) *
                          (1.0f / 65536.0f));
    }

private:
    // Output row y into line, mixed by way of mixed (sourceWidth() + 2 values).
    juce::Range<int> rowInto(int y, juce::uint8* line, float* mixed) const;

    int k, w, h;
    const juce::uint8* pixels = nullptr;
    int stride = 0;
    std::vector<std::pair<int, int>> rows; // where each output row samples: the source row and its weight
    std::vector<float> columnWeights;
    std::vector<juce::Range<int>> spans; // each source row's covered source columns
};

} // namespace tramelo

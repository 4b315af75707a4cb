#include "app/helpers/media/expanded_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace tramelo
{
namespace
{

// The renderer's own smoothed scaling of a mask k times, as cover: a white
// fill through the mask onto a clear image.
juce::Image scaledByTheRenderer(const juce::Image& mask, int k)
{
    juce::Image out(juce::Image::ARGB, mask.getWidth() * k, mask.getHeight() * k, true);
    juce::Graphics g(out);
    g.setColour(juce::Colours::white);
    g.setImageResamplingQuality(juce::Graphics::mediumResamplingQuality);
    g.drawImageTransformed(mask, juce::AffineTransform::scale(static_cast<float>(k)), true);
    return out;
}

// The expansion lands where the renderer's scaling would, level for level,
// edges held; rows and columns it reports as empty hold nothing.
TEST(ExpandedMask, GivesEachPixelTheRenderersSmoothedScaling)
{
    std::mt19937 random(3);
    std::uniform_int_distribution<int> level(0, 255);
    for (const int k : { 1, 2, 4, 8 })
    {
        SCOPED_TRACE(k);
        // Covered in a patch away from the edges, and at one edge, so that
        // both the skipped empty stretches and the held edges are read.
        juce::Image mask(juce::Image::SingleChannel, 13, 9, true);
        for (int y = 2; y < 6; ++y)
            for (int x = 3; x < 8; ++x)
                mask.setPixelAt(x, y, juce::Colour::fromRGBA(255, 255, 255, static_cast<juce::uint8>(level(random))));
        for (int y = 0; y < 9; ++y)
            mask.setPixelAt(12, y, juce::Colour::fromRGBA(255, 255, 255, static_cast<juce::uint8>(level(random))));
        const ExpandedMask expanded(mask, k);
        ASSERT_EQ(expanded.width(), 13 * k);
        ASSERT_EQ(expanded.height(), 9 * k);
        const auto renderer = scaledByTheRenderer(mask, k);
        const auto image = expanded.image();
        int largest = 0;
        for (int y = 0; y < expanded.height(); ++y)
        {
            std::vector<juce::uint8> line(static_cast<std::size_t>(expanded.width()), 0);
            const auto span = expanded.row(y, line.data());
            for (int x = 0; x < expanded.width(); ++x)
            {
                const int expected = renderer.getPixelAt(x, y).getAlpha();
                largest = std::max(largest, std::abs(expected - line[static_cast<std::size_t>(x)]));
                EXPECT_EQ(image.getPixelAt(x, y).getAlpha(), line[static_cast<std::size_t>(x)]);
                if (! span.contains(x))
                    EXPECT_EQ(expected, 0) << "at " << x << ", " << y;
            }
        }
        // The renderer's fill rounds each level once more as it blends it.
        EXPECT_LE(largest, 2);
    }
}

} // namespace
} // namespace tramelo

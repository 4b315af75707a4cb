#include "app/helpers/media/blurred_mask.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tramelo
{
namespace
{

constexpr int maskSize = 41;
constexpr int maskStride = maskSize + 3; // padding the blur must leave alone
constexpr std::uint8_t padding = 7;

std::vector<std::uint8_t> emptyMask()
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(maskStride * maskSize), 0);
    for (int y = 0; y < maskSize; ++y)
        for (int x = maskSize; x < maskStride; ++x)
            pixels[static_cast<std::size_t>(y * maskStride + x)] = padding;
    return pixels;
}

int levelAt(const std::vector<std::uint8_t>& pixels, int x, int y) { return pixels[static_cast<std::size_t>(y * maskStride + x)]; }

// A dot spreads into a round, centred bell that keeps what the dot held,
// as wide as the standard deviation asks, and touches nothing past a row.
TEST(BlurredMask, SpreadsADotIntoABellThatKeepsItsCover)
{
    for (const float sigma : { 0.8f, 1.25f, 2.5f })
    {
        SCOPED_TRACE(sigma);
        auto pixels = emptyMask();
        constexpr int c = maskSize / 2;
        pixels[static_cast<std::size_t>(c * maskStride + c)] = 255;
        BlurredMask blur;
        blur.blur(pixels.data(), maskSize, maskSize, maskStride, sigma);

        double sum = 0.0;
        int touched = 0, paddingChanged = 0;
        for (int y = 0; y < maskSize; ++y)
        {
            for (int x = 0; x < maskSize; ++x)
            {
                const int v = levelAt(pixels, x, y);
                sum += v;
                touched += v > 0 ? 1 : 0;
                // Round: a mirror lands on the same level, a quarter turn
                // on it within the rounding of its two passes' order.
                EXPECT_NEAR(v, levelAt(pixels, maskSize - 1 - y, x), 1);
                EXPECT_EQ(v, levelAt(pixels, maskSize - 1 - x, y));
            }
            for (int x = maskSize; x < maskStride; ++x)
                paddingChanged += levelAt(pixels, x, y) != padding ? 1 : 0;
        }
        EXPECT_EQ(paddingChanged, 0);
        // Each touched level is rounded by at most half a level.
        EXPECT_NEAR(sum, 255.0, 0.5 * touched);
        // Falls away from the centre along a row.
        for (int x = c; x + 1 < maskSize; ++x)
            EXPECT_GE(levelAt(pixels, x, c), levelAt(pixels, x + 1, c));
        EXPECT_GT(levelAt(pixels, c, c), levelAt(pixels, c + 1, c));
        // Nothing beyond its reach.
        const int reach = BlurredMask::reach(sigma);
        EXPECT_EQ(levelAt(pixels, c + reach + 1, c), 0);
        // A line's profile across it has the standard deviation asked for.
        auto line = emptyMask();
        for (int y = 0; y < maskSize; ++y)
            line[static_cast<std::size_t>(y * maskStride + c)] = 255;
        blur.blur(line.data(), maskSize, maskSize, maskStride, sigma);
        double across = 0.0, weighted = 0.0;
        for (int x = 0; x < maskSize; ++x)
        {
            across += levelAt(line, x, c);
            weighted += levelAt(line, x, c) * static_cast<double>((x - c) * (x - c));
        }
        EXPECT_NEAR(across, 255.0, 0.5 * (2 * reach + 1));
        EXPECT_NEAR(std::sqrt(weighted / across), sigma, 0.1 * sigma + 0.1);
    }
}

// A stroke's cover across its line adds up to its width, stands full where
// the width covers whole pixels, and a piece drawn again over itself adds
// nothing where it is full: a union. Either way along either axis.
TEST(BlurredMask, StrokesALineAsWideAsAsked)
{
    using Point = CoverageMask::Point;
    constexpr float centre = 20.5f; // a pixel's centre
    for (const bool vertical : { false, true })
        for (const float strokeWidth : { 1.0f, 1.75f, 3.0f })
        {
            SCOPED_TRACE(juce::String(vertical ? "vertical " : "horizontal ") + juce::String(strokeWidth));
            const auto at = [vertical](float along, float across) { return vertical ? Point { across, along } : Point { along, across }; };
            const auto levelOf = [vertical](const std::vector<std::uint8_t>& pixels, int along, int across) {
                return vertical ? levelAt(pixels, across, along) : levelAt(pixels, along, across);
            };
            const std::vector<Point> once { at(5.0f, centre), at(35.0f, centre) };
            const std::vector<Point> twice { at(5.0f, centre), at(35.0f, centre), at(5.0f, centre) };
            auto pixels = emptyMask(), retraced = emptyMask();
            BlurredMask mask;
            mask.stroke(pixels.data(), maskSize, maskSize, maskStride, once, strokeWidth);
            mask.stroke(retraced.data(), maskSize, maskSize, maskStride, twice, strokeWidth);
            // Away from its ends, each pixel of its length the same.
            for (int along = 10; along < 30; ++along)
            {
                int sum = 0;
                for (int across = 0; across < maskSize; ++across)
                {
                    sum += levelOf(pixels, along, across);
                    EXPECT_EQ(levelOf(pixels, along, across), levelOf(pixels, 20, across));
                    const int distance = std::abs(across - 20);
                    if (static_cast<float>(distance) + 0.5f <= strokeWidth * 0.5f)
                    {
                        EXPECT_EQ(levelOf(pixels, along, across), 255);
                        EXPECT_EQ(levelOf(retraced, along, across), 255);
                    }
                    if (static_cast<float>(distance) - 0.5f >= strokeWidth * 0.5f)
                        EXPECT_EQ(levelOf(pixels, along, across), 0);
                }
                EXPECT_NEAR(sum, strokeWidth * 255.0f, 2.0f);
            }
        }
}

TEST(BlurredMask, LeavesAMaskAloneWithoutABlur)
{
    for (const float sigma : { 0.0f, -1.0f, NAN })
    {
        auto pixels = emptyMask();
        pixels[static_cast<std::size_t>(3 * maskStride + 5)] = 200;
        const auto before = pixels;
        BlurredMask().blur(pixels.data(), maskSize, maskSize, maskStride, sigma);
        EXPECT_EQ(pixels, before);
        EXPECT_EQ(BlurredMask::reach(sigma), 0);
    }
}

} // namespace
} // namespace tramelo

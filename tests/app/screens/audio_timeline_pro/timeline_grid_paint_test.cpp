#include "app/screens/audio_timeline_pro/timeline_grid_paint.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tramelo
{
namespace
{

// The software renderer, counting the rectangles filled through it.
class CountingRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
    using LowLevelGraphicsSoftwareRenderer::fillRect;
    void fillRect(const juce::Rectangle<float>& r) override
    {
        ++fills;
        LowLevelGraphicsSoftwareRenderer::fillRect(r);
    }
    int fills = 0;
};

TEST(TimelineGridPaint, LinesUnderAPixelApartPileIntoOneFillAColumnAndKeepTheirWash)
{
    constexpr int width = 400;
    const juce::Colour lane(0xFF313131);
    struct Case
    {
        double tempo;
        std::int64_t numerator, denominator, divisions;
        int kinds; // of bar, beat and division lines under a pixel apart: one fill of each a column
        int wash;  // the red each column's faint lines blend up to, 0 where bars stay apart
    };
    // Fully zoomed out at the fastest tempo, some 45,000 bars cross the width;
    // a bar of 4/4 at 120 bpm is 2 px wide, its beats and divisions under one.
    for (const auto& c : { Case { 999, 1, 16, 32, 2, 255 }, Case { 999, 12, 16, 12, 3, 243 }, Case { 120, 4, 4, 4, 3, 0 } })
        for (const float scale : { 1.0f, 1.25f, 1.5f, 2.0f })
        {
            const auto columns = static_cast<int>(std::ceil(static_cast<float>(width) * scale));
            juce::Image image(juce::Image::ARGB, columns, static_cast<int>(20.0f * scale), true);
            image.clear(image.getBounds(), lane);
            CountingRenderer renderer(image);
            {
                juce::Graphics g(renderer);
                g.addTransform(juce::AffineTransform::scale(scale));
                paintTimelineGrid(g, { 0.0f, 0.0f, static_cast<float>(width), 20.0f }, c.denominator, c.numerator, c.divisions, c.tempo, 0.001,
                                  0.0, width);
            }
            const auto trace = ::testing::Message() << c.tempo << " bpm " << c.numerator << "/" << c.denominator << " at " << scale << "x";
            EXPECT_LE(renderer.fills, c.kinds * (columns + 1)) << trace;
            if (c.wash == 0)
                continue;
            // Every column, to the lane's last, shows the same light grey
            // wash (0x31 when bare); the two end columns lack the neighbours
            // a line past the lane's ends would have lent them.
            const auto y = image.getHeight() / 2;
            for (int x = 0; x < columns; ++x)
                EXPECT_NEAR(image.getPixelAt(x, y).getRed(), c.wash, x == 0 || x == columns - 1 ? 7 : 3) << trace << ", column " << x;
        }
}

TEST(TimelineGridPaint, LinesAPixelOrMoreApartAreEachDrawn)
{
    // 4/4 at 120 bpm, 0.1 px per ms: a bar is 200 px, a beat 50, a division 50.
    juce::Image image(juce::Image::ARGB, 400, 20, true);
    CountingRenderer renderer(image);
    {
        juce::Graphics g(renderer);
        paintTimelineGrid(g, { 0.0f, 0.0f, 400.0f, 20.0f }, 4, 4, 4, 120.0, 0.1, 0.0, 400.0);
    }
    // Bars at 0, 200, 400; divisions and beats at the three quarters of each of two bars.
    EXPECT_EQ(renderer.fills, 3 + 6 + 6);
}

} // namespace
} // namespace tramelo

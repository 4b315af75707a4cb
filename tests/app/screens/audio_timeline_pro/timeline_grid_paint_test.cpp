#include "app/screens/audio_timeline_pro/timeline_grid_paint.h"

#include <gtest/gtest.h>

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
        double pixelsPerMs;
        int fillsAtMost; // bar, beat and division lines, one of each a column
    };
    // Fully zoomed out at the fastest tempo, some 45,000 bars cross the width;
    // a bar of 4/4 at 120 bpm is 2 px wide, its beats and divisions under one.
    for (const auto& c : { Case { 999, 1, 16, 32, 0.001, 2 * (width + 1) }, Case { 999, 12, 16, 12, 0.001, 3 * (width + 1) },
                           Case { 120, 4, 4, 4, 0.001, 3 * (width + 1) } })
    {
        juce::Image image(juce::Image::ARGB, width, 20, true);
        image.clear(image.getBounds(), lane);
        CountingRenderer renderer(image);
        {
            juce::Graphics g(renderer);
            paintTimelineGrid(g, { 0.0f, 0.0f, static_cast<float>(width), 20.0f }, c.denominator, c.numerator, c.divisions, c.tempo,
                              c.pixelsPerMs, 0.0, width);
        }
        EXPECT_LE(renderer.fills, c.fillsAtMost) << c.tempo << " bpm " << c.numerator << "/" << c.denominator;
        if (c.tempo == 999)
        {
            // Piled lines wash the lane light grey (0x31 when bare).
            const auto wash = image.getPixelAt(width / 2, 10);
            EXPECT_GE(wash.getRed(), 0xC0) << c.numerator << "/" << c.denominator;
        }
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

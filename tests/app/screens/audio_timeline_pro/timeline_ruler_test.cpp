#include "app/screens/audio_timeline_pro/timeline_ruler.h"
#include "app/ui/typeface_setup.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// The columns of the label band (above the major ticks) that hold ink, as
// painted 40 px in from the image's left edge, so ink either side of the
// ruler's own width shows.
std::pair<int, int> labelInkColumns(const RulerPainter& ruler)
{
    constexpr int margin = 40;
    const auto width = static_cast<int>(ruler.width);
    juce::Image image(juce::Image::ARGB, width + 2 * margin, static_cast<int>(std::ceil(RulerPainter::height)), true);
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::translation(static_cast<float>(margin), 0.0f));
        ruler.paint(g, { 0.0f, 0.0f, static_cast<float>(ruler.width), static_cast<float>(RulerPainter::height) });
    }
    int first = image.getWidth(), last = -1;
    for (int y = 17; y < 33; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 40)
            {
                first = std::min(first, x - margin);
                last = std::max(last, x - margin);
            }
    return { first, last };
}

TEST(TimelineRulerPainter, ALabelAtEitherEdgeIsDrawnWholeInsideTheRuler)
{
    ui::TypefaceSetup::install();
    struct Case
    {
        const char* what;
        double scrollMs;
        bool atRightEdge;
    };
    // 120 bpm at 0.1 px/ms on a 1000 px ruler: a beat every 50 px, a label on each.
    for (const auto& c : { Case { "beat 0 at the left edge", 0.0, false }, Case { "beat 20 at the right edge", 0.0, true },
                           Case { "beat 1200 at the right edge", 590000.0, true } })
    {
        const RulerPainter ruler { 0.1, c.scrollMs, 1000.0, 120.0, 4, 4, 4 };
        const auto [first, last] = labelInkColumns(ruler);
        ASSERT_LE(first, last) << c.what << ": no label drawn";
        EXPECT_GE(first, 0) << c.what;
        EXPECT_LT(last, 1000) << c.what << ": the label runs past the ruler's end, where it is cut";
        if (c.atRightEdge)
            EXPECT_GT(last, 985) << c.what << ": the edge's label is not the rightmost";
    }
}

} // namespace
} // namespace tramelo

#include "app/widgets/cached_shadow.h"

#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// A kept path shadow draws the very pixels DropShadow draws, for a whole
// paint and for a repaint of a few pixels alike, and follows a new shape:
// keeping its blur changes nothing on the screen.
TEST(CachedPathShadow, DrawsWhatDropShadowDrawsForAnyRepaintedAreaAndShape)
{
    const auto panel = [](float width, float height) {
        juce::Path shape;
        shape.addRoundedRectangle(0.0f, 0.0f, width, height, 34.0f, 34.0f, true, false, true, false);
        return shape;
    };
    const struct
    {
        const char* name;
        juce::Path shape;
        juce::Rectangle<int> area;
    } cases[] = {
        { "the whole canvas", panel(286.0f, 868.0f), { 0, 0, 286, 868 } },
        { "a meter in the middle", panel(286.0f, 868.0f), { 120, 400, 47, 34 } },
        { "a meter at the bottom edge", panel(286.0f, 868.0f), { 239, 834, 47, 34 } },
        { "a meter by the rounded left edge", panel(286.0f, 868.0f), { 4, 300, 40, 15 } },
        { "a narrower panel", panel(200.0f, 868.0f), { 150, 830, 60, 38 } },
    };
    const juce::Rectangle<int> canvas(0, 0, 286, 868);
    const juce::DropShadow shadow(juce::Colours::black.withAlpha(0.25f), 15, {});
    widgets::CachedPathShadow kept(shadow);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto repaint = [&](auto&& draw) {
            // Under the shadow, something already drawn.
            juce::Image picture(juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true);
            picture.clear(canvas, juce::Colour(0x803060A0));
            juce::Graphics g(picture);
            g.reduceClipRegion(c.area);
            draw(g);
            return picture;
        };
        const auto drawn = repaint([&](juce::Graphics& g) { shadow.drawForPath(g, c.shape); });
        EXPECT_EQ(testing::countDifferentPixels(repaint([&](juce::Graphics& g) { kept.paint(g, c.shape, canvas); }), drawn), 0);
    }
}

} // namespace
} // namespace tramelo

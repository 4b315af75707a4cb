#include "app/widgets/cached_shadow.h"

#include "app/ui/glass_painter.h"

#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
// The canvas with something already drawn on it, and the area repainted by draw.
template <typename Draw>
juce::Image repaintedArea(juce::Rectangle<int> canvas, juce::Rectangle<int> area, Draw&& draw)
{
    juce::Image picture(juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true);
    picture.clear(canvas, juce::Colour(0x803060A0));
    juce::Graphics g(picture);
    g.reduceClipRegion(area);
    draw(g);
    return picture;
}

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
        const auto repaint = [&](auto&& draw) { return repaintedArea(canvas, c.area, draw); };
        const auto drawn = repaint([&](juce::Graphics& g) { shadow.drawForPath(g, c.shape); });
        EXPECT_EQ(testing::countDifferentPixels(repaint([&](juce::Graphics& g) { kept.paint(g, c.shape, canvas); }), drawn), 0);
    }
}

// A kept rounded-rectangle shadow draws what GlassPainter draws straight,
// spread and offset included, for whole paints and small repaints, for a box
// that moved, and in another colour.
TEST(CachedShadow, DrawsWhatTheGlassPainterDrawsForAnyRepaintedAreaBoxAndColour)
{
    const juce::Rectangle<int> canvas(0, 0, 240, 160);
    const auto black = juce::Colours::black.withAlpha(0.28f), blue = juce::Colour(0xFF2E9DFF).withAlpha(0.10f);
    const struct
    {
        const char* name;
        juce::Rectangle<float> box;
        juce::Rectangle<int> area;
        juce::Colour colour;
    } cases[] = {
        { "the whole canvas", { 20.0f, 20.0f, 200.0f, 100.0f }, canvas, black },
        { "a caret inside", { 20.0f, 20.0f, 200.0f, 100.0f }, { 60, 50, 2, 18 }, black },
        { "the shadow's lower edge", { 20.0f, 20.0f, 200.0f, 100.0f }, { 30, 118, 90, 30 }, black },
        { "a moved box", { 12.0f, 30.0f, 180.0f, 90.0f }, { 0, 0, 120, 160 }, black },
        { "another colour", { 12.0f, 30.0f, 180.0f, 90.0f }, canvas, blue },
    };
    widgets::CachedShadow keptBlack(24.0f, black, 14.0f, 3.0f, { 0.0f, 4.0f }), keptBlue(24.0f, blue, 14.0f, 3.0f, { 0.0f, 4.0f });
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto repaint = [&](auto&& draw) { return repaintedArea(canvas, c.area, draw); };
        const auto drawn = repaint([&](juce::Graphics& g) { ui::GlassPainter::paintShadow(g, c.box, 24.0f, c.colour, 14.0f, 3.0f, { 0.0f, 4.0f }); });
        auto& kept = c.colour == black ? keptBlack : keptBlue;
        EXPECT_EQ(testing::countDifferentPixels(repaint([&](juce::Graphics& g) { kept.paint(g, c.box, canvas); }), drawn), 0);
    }
}

} // namespace
} // namespace tramelo

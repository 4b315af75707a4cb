#include "app/helpers/media/direct_canvas.h"

#include "app/helpers/media/expanded_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace tramelo
{
namespace
{

using Point = CoverageMask::Point;

constexpr int canvasWidth = 48;
constexpr int canvasHeight = 32;

// Each row a colour of its own, so that a row shaded in another's shows.
juce::PixelARGB rowShade(int y)
{
    return juce::Colour::fromFloatRGBA(0.3f + 0.02f * static_cast<float>(y), 0.9f, 0.6f, 0.4f + 0.015f * static_cast<float>(y)).getPixelARGB();
}

template <typename Draw>
juce::Image drawn(bool rounded, Draw&& draw)
{
    juce::Image image(juce::Image::ARGB, canvasWidth, canvasHeight, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xFF203040));
    auto canvas = DirectCanvas::of(g);
    EXPECT_TRUE(canvas.has_value());
    if (rounded)
        canvas->clipToRoundedRect({ 1.5f, 1.0f, 44.0f, 29.5f }, 7.0f);
    draw(*canvas);
    return image;
}

int largestDifference(const juce::Image& a, const juce::Image& b)
{
    int largest = 0;
    for (int y = 0; y < canvasHeight; ++y)
        for (int x = 0; x < canvasWidth; ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            largest = std::max({ largest, std::abs(p.getRed() - q.getRed()), std::abs(p.getGreen() - q.getGreen()), std::abs(p.getBlue() - q.getBlue()) });
        }
    return largest;
}

// The area under a curve, shaded by spans and by its crossing cells, covers
// what the same area filled as a polygon covers: steep and flat pieces,
// several pieces in a column, ends and a bottom inside pixels, a curve lying
// on the bottom, and the rounded clip.
TEST(DirectCanvas, FillsTheAreaUnderACurveAsThePolygonItBounds)
{
    const struct
    {
        const char* name;
        std::vector<Point> curve;
        float bottom;
        bool rounded;
    } cases[] = {
        { "peaks", { { 2.0f, 27.0f }, { 9.0f, 25.5f }, { 11.0f, 3.2f }, { 13.0f, 26.0f }, { 30.0f, 20.0f }, { 46.0f, 24.7f } }, 28.0f, false },
        { "fractional ends and bottom", { { 3.3f, 20.0f }, { 20.6f, 12.4f }, { 21.1f, 18.9f }, { 21.5f, 8.0f }, { 40.7f, 22.2f } }, 26.6f, false },
        { "dense", [] {
              std::vector<Point> points;
              for (int i = 0; i <= 120; ++i)
                  points.push_back({ 2.0f + 0.37f * static_cast<float>(i), 18.0f + 9.0f * std::sin(0.4f * static_cast<float>(i)) });
              return points;
          }(),
          28.0f, true },
        { "on the bottom", { { 2.0f, 28.0f }, { 46.0f, 28.0f } }, 28.0f, false },
        { "past the clip's corners", { { 0.0f, 2.0f }, { 24.0f, 10.0f }, { 48.0f, 1.0f } }, 31.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto underCurve = drawn(c.rounded, [&](DirectCanvas& canvas) { canvas.fillUnderCurve(c.curve, c.bottom, rowShade); });
        auto outline = c.curve;
        outline.push_back({ c.curve.back().x, c.bottom });
        outline.push_back({ c.curve.front().x, c.bottom });
        const auto polygon = drawn(c.rounded, [&](DirectCanvas& canvas) { canvas.fillPolygon(outline, rowShade); });
        // Two ways of summing the same areas round a level apart at most.
        EXPECT_LE(largestDifference(underCurve, polygon), 2);
        // And the area is drawn at all: the row above the bottom, mid-way.
        const bool empty = c.curve.front().y == c.bottom && c.curve.back().y == c.bottom;
        const int midX = static_cast<int>((c.curve.front().x + c.curve.back().x) * 0.5f);
        EXPECT_EQ(underCurve.getPixelAt(midX, static_cast<int>(c.bottom) - 1) != juce::Colour(0xFF203040), ! empty);
    }
}

// Rectangles narrow enough to be blended a few pixels a row at once, as a
// grid's lines and a bar's sides are, cover what the same rectangles filled as polygons cover,
// and leave the pixels beside them alone: inside the clip, at its right
// edge, under the rounded clip's corners and with rows covered in part.
TEST(DirectCanvas, FillsNarrowRectanglesAsThePolygonsTheyAre)
{
    const struct
    {
        const char* name;
        juce::Rectangle<float> rect;
        bool rounded;
    } cases[] = {
        { "whole pixels", { 10.0f, 3.0f, 2.0f, 20.0f }, false },
        { "fractional sides and rows", { 20.3f, 4.6f, 2.4f, 17.7f }, false },
        { "at the canvas's right edge", { 45.5f, 2.0f, 2.5f, 25.0f }, false },
        { "under the rounded clip's corner", { 2.2f, 0.0f, 3.1f, 32.0f }, true },
        { "a bar's width", { 12.7f, 5.5f, 5.5f, 20.0f }, true },
        { "a whole wide rectangle", { 6.5f, 12.25f, 30.0f, 2.0f }, true },
    };
    const auto shade = juce::Colour::fromFloatRGBA(0.9f, 0.95f, 1.0f, 0.3f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto narrow = drawn(c.rounded, [&](DirectCanvas& canvas) { canvas.fillRect(c.rect, shade); });
        const std::vector<Point> outline { { c.rect.getX(), c.rect.getY() }, { c.rect.getRight(), c.rect.getY() },
                                           { c.rect.getRight(), c.rect.getBottom() }, { c.rect.getX(), c.rect.getBottom() } };
        const auto polygon = drawn(c.rounded, [&](DirectCanvas& canvas) { canvas.fillPolygon(outline, [&](int) { return shade.getPixelARGB(); }); });
        EXPECT_LE(largestDifference(narrow, polygon), 1);
        // The straight rows of a rounded rectangle, as a bar's, likewise.
        const auto square = drawn(c.rounded, [&](DirectCanvas& canvas) { canvas.fillRoundedRect(c.rect, 0.0f, [&](int) { return shade.getPixelARGB(); }); });
        EXPECT_LE(largestDifference(square, polygon), 1);
        const auto mid = c.rect.getCentre().toInt();
        EXPECT_NE(narrow.getPixelAt(mid.x, mid.y), juce::Colour(0xFF203040));
    }
}

// A vertical gradient's entries, worked out one at a time, are those of the
// renderer's whole table: two colours and several, stops close together and
// at the ends, tables short and long, and more colours than it keeps runs of.
TEST(DirectCanvas, ShadesAVerticalGradientAsTheRenderersTable)
{
    juce::Image image(juce::Image::ARGB, 8, 8, true);
    juce::Graphics g(image);
    auto canvas = DirectCanvas::of(g);
    ASSERT_TRUE(canvas.has_value());
    const struct
    {
        std::vector<double> stops; // between the first colour at 0 and the last at 1
        float height;
    } cases[] = { { {}, 64.0f }, { { 0.5 }, 21.0f }, { { 0.001, 0.999 }, 200.0f }, { { 0.3, 0.31, 0.8 }, 3.0f }, { { 0.1, 0.2, 0.4, 0.6, 0.9 }, 90.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stops.size());
        juce::ColourGradient gradient(juce::Colour(0x20FF8040), 0.0f, 0.0f, juce::Colour(0xF01030A0), 0.0f, c.height, false);
        for (std::size_t i = 0; i < c.stops.size(); ++i)
            gradient.addColour(c.stops[i], juce::Colour::fromHSV(static_cast<float>(i) * 0.2f, 0.7f, 0.9f, 0.3f + 0.1f * static_cast<float>(i)));
        // Three entries a device pixel, at most 256 between two colours.
        const int entries = juce::jlimit(1, (gradient.getNumColours() - 1) << 8, 3 * static_cast<int>(c.height));
        std::vector<juce::PixelARGB> table(static_cast<std::size_t>(entries));
        gradient.createLookupTable(table.data(), entries);
        const DirectCanvas::VerticalGradient shade(*canvas, gradient);
        for (int i = 0; i < entries; ++i)
            EXPECT_EQ(shade.entry(i).getNativeARGB(), table[static_cast<std::size_t>(i)].getNativeARGB()) << i;
    }
}

// An expanded mask blended as its levels are mixed leaves every pixel as
// blending its rows, written out, does: a faint colour, whose faintest
// stretches are passed over, and a strong one; factors that split a source
// pixel into four pixels and into fewer; the mask past the clip's edges and
// under the rounded clip's corners.
TEST(DirectCanvas, BlendsAnExpandedMaskAsItsRowsWrittenOut)
{
    const struct
    {
        const char* name;
        int k;
        juce::Point<int> at;
        float alpha;
        bool rounded;
    } cases[] = {
        { "faint", 4, { 3, 2 }, 0.3f, false },
        { "strong, at whole device pixels of scale 2", 8, { -5, -3 }, 0.9f, false },
        { "under the rounded clip", 8, { -2, -6 }, 0.25f, true },
        { "past the right and bottom edges", 4, { 20, 14 }, 0.6f, true },
        { "three pixels a source pixel", 3, { 1, 1 }, 0.5f, true },
        { "one pixel a source pixel", 1, { 7, 4 }, 0.04f, false },
    };
    std::mt19937 random(11);
    std::uniform_int_distribution<int> level(0, 255);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A faint halo about a brighter core, with empty rows and columns,
        // and full cover at one edge.
        juce::Image mask(juce::Image::SingleChannel, 9, 7, true);
        for (int y = 1; y < 6; ++y)
            for (int x = 1; x < 8; ++x)
                mask.setPixelAt(x, y, juce::Colour::fromRGBA(255, 255, 255, static_cast<juce::uint8>(x == 4 ? level(random) : level(random) % 6)));
        for (int y = 0; y < 7; ++y)
            mask.setPixelAt(8, y, juce::Colour::fromRGBA(255, 255, 255, 255));
        const ExpandedMask expanded(mask, c.k);
        const auto colour = juce::Colour(0xFF7FD8FF).withAlpha(c.alpha);
        const auto fused = drawn(c.rounded, [&](DirectCanvas& canvas) { canvas.blendExpandedMask(c.at, expanded, colour); });
        const auto rows = expanded.image();
        const auto written = drawn(c.rounded, [&](DirectCanvas& canvas) {
            const juce::Image::BitmapData levels(rows, juce::Image::BitmapData::readOnly);
            canvas.blendMask({ c.at.x, c.at.y, rows.getWidth(), rows.getHeight() }, levels.data, levels.lineStride, colour);
        });
        EXPECT_EQ(largestDifference(fused, written), 0);
        EXPECT_NE(fused.getPixelAt(c.at.x + 8 * c.k + c.k / 2, std::max(0, c.at.y) + 2), juce::Colour(0xFF203040));
    }
}

} // namespace
} // namespace tramelo

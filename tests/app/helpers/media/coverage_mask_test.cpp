#include "app/helpers/media/coverage_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <numbers>
#include <span>
#include <vector>

namespace tramelo
{
namespace
{

using Point = CoverageMask::Point;
using Join = CoverageMask::Join;
using Cap = CoverageMask::Cap;

constexpr int size = 32;

std::vector<std::uint8_t> resolved(CoverageMask& mask)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size * size), 7);
    mask.resolveInto(pixels.data(), size);
    return pixels;
}

// The covered area in pixels.
double areaOf(const std::vector<std::uint8_t>& pixels)
{
    double sum = 0.0;
    for (const auto v : pixels)
        sum += v / 255.0;
    return sum;
}

int at(const std::vector<std::uint8_t>& pixels, int x, int y) { return pixels[static_cast<std::size_t>(y * size + x)]; }

// A rectangle with fractional edges: each pixel holds the share of it the
// rectangle covers, whichever way the polygon is wound.
TEST(CoverageMaskTest, APixelHoldsTheShareOfItAPolygonCovers)
{
    const std::vector<Point> clockwise { { 2.25f, 3.5f }, { 9.75f, 3.5f }, { 9.75f, 8.0f }, { 2.25f, 8.0f } };
    const std::vector<Point> anticlockwise(clockwise.rbegin(), clockwise.rend());
    for (const auto& polygon : { clockwise, anticlockwise })
    {
        CoverageMask mask;
        mask.reset(size, size);
        mask.addPolygon(polygon);
        const auto pixels = resolved(mask);
        EXPECT_EQ(at(pixels, 5, 5), 255);
        EXPECT_EQ(at(pixels, 2, 5), 191);  // three quarters across
        EXPECT_EQ(at(pixels, 9, 5), 191);
        EXPECT_EQ(at(pixels, 5, 3), 128);  // half down
        EXPECT_EQ(at(pixels, 2, 3), 96);   // both: 3/8
        EXPECT_EQ(at(pixels, 5, 8), 0);
        EXPECT_EQ(at(pixels, 1, 5), 0);
        EXPECT_EQ(at(pixels, 10, 5), 0);
        EXPECT_NEAR(areaOf(pixels), 7.5 * 4.5, 0.05);
    }
}

// The exact share of pixel (x, y) a convex polygon covers: the polygon cut
// to the pixel's square side by side, then its area.
double exactShare(const std::vector<Point>& polygon, int x, int y)
{
    std::vector<std::pair<double, double>> shape;
    for (const auto p : polygon)
        shape.emplace_back(p.x, p.y);
    const auto cut = [&shape](auto inside, auto crossing) {
        std::vector<std::pair<double, double>> kept;
        for (std::size_t i = 0; i < shape.size(); ++i)
        {
            const auto a = shape[i], b = shape[(i + 1) % shape.size()];
            if (inside(a))
                kept.push_back(a);
            if (inside(a) != inside(b))
                kept.push_back(crossing(a, b));
        }
        shape = std::move(kept);
    };
    const auto alongX = [](double edge) {
        return [edge](std::pair<double, double> a, std::pair<double, double> b) {
            return std::pair { edge, a.second + (b.second - a.second) * (edge - a.first) / (b.first - a.first) };
        };
    };
    const auto alongY = [](double edge) {
        return [edge](std::pair<double, double> a, std::pair<double, double> b) {
            return std::pair { a.first + (b.first - a.first) * (edge - a.second) / (b.second - a.second), edge };
        };
    };
    cut([x](auto p) { return p.first >= x; }, alongX(x));
    cut([x](auto p) { return p.first <= x + 1; }, alongX(x + 1));
    cut([y](auto p) { return p.second >= y; }, alongY(y));
    cut([y](auto p) { return p.second <= y + 1; }, alongY(y + 1));
    double area = 0.0;
    for (std::size_t i = 0; i < shape.size(); ++i)
    {
        const auto a = shape[i], b = shape[(i + 1) % shape.size()];
        area += a.first * b.second - a.second * b.first;
    }
    return std::abs(area) / 2.0;
}

// Slanted edges, steep ones moving less than a column a row and shallow ones
// crossing several, shade every pixel by the share of it they cover, also
// where an edge runs along the mask's right side.
TEST(CoverageMaskTest, SlantedEdgesShadeEachPixelByItsCoveredShare)
{
    const struct
    {
        const char* name;
        std::vector<Point> polygon;
    } cases[] {
        { "steep", { { 10.3f, 2.2f }, { 13.1f, 2.2f }, { 17.7f, 28.6f }, { 14.9f, 28.6f } } },
        { "steep the other way", { { 20.6f, 1.7f }, { 22.0f, 1.7f }, { 12.4f, 30.1f }, { 11.0f, 30.1f } } },
        { "shallow", { { 1.4f, 6.3f }, { 29.8f, 15.9f }, { 29.8f, 19.4f }, { 1.4f, 9.8f } } },
        { "a triangle with both", { { 3.7f, 27.2f }, { 16.2f, 4.4f }, { 30.6f, 22.9f } } },
        { "at the right side", { { 26.5f, 3.0f }, { 32.0f, 3.0f }, { 32.0f, 21.0f }, { 30.2f, 21.0f } } },
        { "less than a row", { { 4.2f, 12.3f }, { 9.7f, 12.3f }, { 9.1f, 12.8f }, { 4.9f, 12.8f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CoverageMask mask;
        mask.reset(size, size);
        mask.addPolygon(c.polygon);
        const auto pixels = resolved(mask);
        int worst = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                worst = std::max(worst, std::abs(at(pixels, x, y) - static_cast<int>(exactShare(c.polygon, x, y) * 255.0 + 0.5)));
        EXPECT_LE(worst, 1);
    }
}

// Overlaps clamp to full cover and never cancel, however the parts are
// wound: a self-crossing stroke is the union of its parts.
TEST(CoverageMaskTest, OverlappingPolygonsCoverTheirUnion)
{
    const std::vector<Point> square { { 4.0f, 4.0f }, { 12.0f, 4.0f }, { 12.0f, 12.0f }, { 4.0f, 12.0f } };
    const std::vector<Point> reversed(square.rbegin(), square.rend());
    const std::vector<Point> shifted { { 8.0f, 8.0f }, { 16.0f, 8.0f }, { 16.0f, 16.0f }, { 8.0f, 16.0f } };
    CoverageMask mask;
    mask.reset(size, size);
    mask.addPolygon(square);
    mask.addPolygon(reversed);
    mask.addPolygon(shifted);
    const auto pixels = resolved(mask);
    EXPECT_EQ(at(pixels, 5, 5), 255);
    EXPECT_EQ(at(pixels, 10, 10), 255);
    EXPECT_EQ(at(pixels, 14, 14), 255);
    EXPECT_NEAR(areaOf(pixels), 64.0 + 64.0 - 16.0, 0.05);
}

// A stroke's area is its segments' plus what its joins and caps add.
TEST(CoverageMaskTest, AStrokeCoversItsSegmentsJoinsAndCaps)
{
    constexpr double pi = std::numbers::pi;
    const std::vector<Point> straight { { 6.0f, 10.0f }, { 22.0f, 10.0f } };
    // A right-angled turn: the segments overlap by r x r at the inner corner,
    // and the outer corner's r x r gap takes a quarter disc or, bevelled, half.
    const std::vector<Point> corner { { 6.0f, 10.0f }, { 20.0f, 10.0f }, { 20.0f, 24.0f } };
    // A 45-degree turn: the inner offsets cross r tan(22.5 degrees) before the
    // corner, the overlap there a kite of r x r tan(22.5 degrees).
    const float diagonal = 10.0f * std::sqrt(0.5f);
    const std::vector<Point> slanted { { 6.0f, 10.0f }, { 20.0f, 10.0f }, { 20.0f + diagonal, 10.0f + diagonal } };
    // Back over itself: the second pass adds nothing but its rounded tip.
    const std::vector<Point> hairpin { { 6.0f, 10.0f }, { 20.0f, 10.0f }, { 8.0f, 10.0f } };
    struct Case
    {
        const char* name;
        std::vector<Point> points;
        Join join;
        Cap cap;
        double area;
        double arcLength; // rounded parts are chords, inside the arc by up to 1/20 px
    };
    const double r = 2.0;
    const Case cases[] {
        { "butt", straight, Join::bevel, Cap::butt, 16.0 * 2 * r, 0.0 },
        { "round caps", straight, Join::bevel, Cap::round, 16.0 * 2 * r + pi * r * r, 2 * pi * r },
        { "bevel join", corner, Join::bevel, Cap::butt, 28.0 * 2 * r - r * r + r * r / 2.0, 0.0 },
        { "round join", corner, Join::round, Cap::butt, 28.0 * 2 * r - r * r + pi * r * r / 4.0, pi * r / 2.0 },
        { "slanted bevel join", slanted, Join::bevel, Cap::butt, 24.0 * 2 * r - r * r * std::tan(pi / 8.0) + r * r * std::sin(pi / 4.0) / 2.0, 0.0 },
        { "hairpin", hairpin, Join::round, Cap::butt, 14.0 * 2 * r + pi * r * r / 2.0, pi * r },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CoverageMask mask;
        mask.reset(size, size);
        mask.strokePolyline(c.points, static_cast<float>(2 * r), c.join, c.cap);
        const auto pixels = resolved(mask);
        EXPECT_NEAR(areaOf(pixels), c.area, 0.1 + 0.05 * c.arcLength);
        EXPECT_LE(areaOf(pixels), c.area + 0.1);
        EXPECT_EQ(at(pixels, 12, 10), 255);
        EXPECT_EQ(at(pixels, 12, 7), 0);
    }
}

// The share of each pixel inside any of the convex pieces, sampled on a
// 64 x 64 grid a pixel.
std::vector<double> sampledUnionOf(const std::vector<std::vector<Point>>& pieces)
{
    const auto inside = [](const std::vector<Point>& piece, float x, float y) {
        bool below = false, above = false;
        for (std::size_t i = 0; i < piece.size(); ++i)
        {
            const auto a = piece[i], b = piece[(i + 1) % piece.size()];
            const float side = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
            below = below || side < 0.0f;
            above = above || side > 0.0f;
        }
        return ! (below && above);
    };
    constexpr int grid = 64;
    std::vector<double> shares(static_cast<std::size_t>(size * size), 0.0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            int hits = 0;
            for (int j = 0; j < grid; ++j)
                for (int i = 0; i < grid; ++i)
                {
                    const float sx = x + (i + 0.5f) / grid, sy = y + (j + 0.5f) / grid;
                    hits += std::any_of(pieces.begin(), pieces.end(), [&](const auto& piece) { return inside(piece, sx, sy); }) ? 1 : 0;
                }
            shares[static_cast<std::size_t>(y * size + x)] = hits / double(grid * grid);
        }
    return shares;
}

// A bevelled stroke covers each pixel at least by the share of it its
// segments' rectangles and its joins' outer triangles cover: also at sharp
// turns, whose inner side may cut across the corner only where both
// segments cover what it cuts off.
TEST(CoverageMaskTest, ABevelledStrokeLeavesNoPartOfItsSegmentsOrJoinsUncovered)
{
    const auto turnOf = [](float degrees, float length) {
        const float angle = degrees * std::numbers::pi_v<float> / 180.0f;
        return std::vector<Point> { { 5.3f, 14.6f }, { 19.7f, 14.6f }, { 19.7f + length * std::cos(angle), 14.6f + length * std::sin(angle) } };
    };
    const struct
    {
        const char* name;
        std::vector<Point> points;
        float width;
    } cases[] {
        { "a right angle", turnOf(90.0f, 11.0f), 4.0f },
        { "a sharp turn", turnOf(150.0f, 12.0f), 4.0f },
        { "a sharp turn the other way", turnOf(-140.0f, 9.0f), 3.0f },
        { "almost back over itself", turnOf(172.0f, 10.0f), 4.0f },
        { "a sharp turn onto a short segment", turnOf(135.0f, 2.5f), 4.0f },
        { "a sharp turn onto a shorter one", turnOf(120.0f, 1.0f), 4.0f },
        { "a wide zigzag of short segments", { { 9.4f, 13.2f }, { 11.3f, 16.1f }, { 12.2f, 12.6f }, { 14.6f, 17.3f }, { 15.1f, 14.2f }, { 18.3f, 15.8f } }, 7.0f },
        { "a zigzag", { { 3.2f, 8.1f }, { 9.6f, 22.4f }, { 14.1f, 7.3f }, { 19.8f, 24.6f }, { 22.3f, 9.9f }, { 28.4f, 21.2f } }, 2.7f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const float r = c.width * 0.5f;
        std::vector<std::vector<Point>> pieces;
        for (std::size_t i = 0; i + 1 < c.points.size(); ++i)
        {
            const auto a = c.points[i], b = c.points[i + 1];
            const float length = std::hypot(b.x - a.x, b.y - a.y);
            const Point n { -(b.y - a.y) / length * r, (b.x - a.x) / length * r };
            pieces.push_back({ { a.x + n.x, a.y + n.y }, { b.x + n.x, b.y + n.y }, { b.x - n.x, b.y - n.y }, { a.x - n.x, a.y - n.y } });
            if (i > 0)
            {
                // The triangle between the two segments' outer corners.
                const auto& before = pieces[pieces.size() - 2];
                const auto& after = pieces.back();
                const auto p = c.points[i - 1];
                const bool leftOuter = (a.x - p.x) * (b.y - a.y) - (a.y - p.y) * (b.x - a.x) <= 0.0f;
                pieces.push_back(leftOuter ? std::vector<Point> { a, before[1], after[0] } : std::vector<Point> { a, before[2], after[3] });
            }
        }
        CoverageMask mask;
        mask.reset(size, size);
        mask.strokePolyline(c.points, c.width, Join::bevel, Cap::butt);
        const auto pixels = resolved(mask);
        const auto expected = sampledUnionOf(pieces);
        // Within the sampling's error, which reaches 2/64 of a pixel where
        // an edge crosses it near a corner.
        int under = 0;
        for (int i = 0; i < size * size; ++i)
            under = std::max(under, static_cast<int>(expected[static_cast<std::size_t>(i)] * 255.0 + 0.5) - pixels[static_cast<std::size_t>(i)]);
        EXPECT_LE(under, 8);
    }
}

// A mask can be reused at another size, resolved or not: nothing of the
// last shape stays, its spare cells past the side included.
TEST(CoverageMaskTest, AResetStartsAnEmptyMask)
{
    const std::vector<Point> square { { 1.0f, 1.0f }, { 7.0f, 1.0f }, { 7.0f, 7.0f }, { 1.0f, 7.0f } };
    // Its cover right of the side lands in the spare cells, which a wider
    // mask's rows then overlap.
    const std::vector<Point> atTheSide { { 27.5f, 2.0f }, { 29.0f, 2.0f }, { 29.0f, 28.0f }, { 27.5f, 28.0f } };
    for (const bool resolvedFirst : { false, true })
        for (const auto& [first, firstSize] : { std::pair { square, 8 }, std::pair { atTheSide, 29 } })
        {
            SCOPED_TRACE(::testing::Message() << "resolved first " << resolvedFirst << ", first size " << firstSize);
            CoverageMask mask;
            mask.reset(firstSize, firstSize);
            mask.addPolygon(first);
            if (resolvedFirst)
            {
                std::vector<std::uint8_t> pixels(static_cast<std::size_t>(firstSize * firstSize));
                mask.resolveInto(pixels.data(), firstSize);
            }
            mask.reset(size, size);
            EXPECT_EQ(areaOf(resolved(mask)), 0.0);
        }
}

// A thin stroke across a wide mask is summed only about where its
// segments reach: each row resolves to what summing it whole gives, for
// curves, hairpin turns, a stroke running off the mask's sides and two
// strokes in one mask. (A polygon drawn first makes the mask sum every row
// whole.) The runs the resolve answers hold every covered pixel.
TEST(CoverageMaskTest, AStrokeAcrossAWideMaskResolvesAsItsRowsSummedWhole)
{
    constexpr int wide = 240, high = 40;
    std::vector<Point> curve, zigzag, offTheSides;
    for (int i = 0; i < 48; ++i)
    {
        const float t = static_cast<float>(i) / 47.0f;
        curve.push_back({ 4.0f + t * 230.0f, 34.0f - 28.0f * std::pow(std::abs(std::sin(t * 7.0f)), 5.0f) });
        zigzag.push_back({ 100.0f + 1.3f * static_cast<float>(i % 5), i % 2 == 0 ? 3.0f + 0.5f * static_cast<float>(i % 7) : 36.0f });
        offTheSides.push_back({ -30.0f + t * 300.0f, 20.0f + 25.0f * std::sin(t * 11.0f) });
    }
    struct Case
    {
        const char* name;
        std::vector<std::vector<Point>> strokes;
        float width;
        Join join;
        Cap cap;
    };
    const Case cases[] = {
        { "curve, round", { curve }, 2.9f, Join::round, Cap::round },
        { "zigzag, bevelled", { zigzag }, 2.7f, Join::bevel, Cap::round },
        { "off the sides", { offTheSides }, 6.0f, Join::bevel, Cap::butt },
        { "two strokes", { curve, zigzag }, 1.5f, Join::round, Cap::butt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<CoverageMask::Run> runs(high, { -1, -1 });
        const auto draw = [&](bool polygonFirst, std::span<CoverageMask::Run> runsOut) {
            CoverageMask mask;
            mask.reset(wide, high);
            if (polygonFirst)
                mask.addPolygon({});
            for (const auto& stroke : c.strokes)
                mask.strokePolyline(stroke, c.width, c.join, c.cap);
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(wide * high), 7);
            mask.resolveInto(pixels.data(), wide, runsOut);
            return pixels;
        };
        const auto spanned = draw(false, runs);
        EXPECT_GT(std::count_if(spanned.begin(), spanned.end(), [](std::uint8_t v) { return v != 0; }), 0);
        EXPECT_EQ(spanned, draw(true, {}));
        for (int y = 0; y < high; ++y)
        {
            const auto run = runs[static_cast<std::size_t>(y)];
            ASSERT_TRUE(run.from >= 0 && run.from <= run.to && run.to <= wide) << "row " << y;
            for (int x = 0; x < wide; ++x)
                if (x < run.from || x >= run.to)
                    EXPECT_EQ(spanned[static_cast<std::size_t>(y * wide + x)], 0) << "row " << y << ", pixel " << x;
        }
    }
}

} // namespace
} // namespace tramelo

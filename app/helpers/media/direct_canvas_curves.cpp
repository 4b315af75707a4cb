#include "app/helpers/media/direct_canvas.h"

#include "app/helpers/media/direct_canvas_detail.h"

#include <array>

// The area under a curve and a thin curve's columns.
namespace tramelo
{
using namespace direct_canvas_detail;

namespace
{
// The integral from 0 to v of t clamped to 0..h: summed over a piece of a
// curve, the share of a row of height h that lies under it.
float rowShareIntegral(float v, float h) noexcept
{
    return v <= 0.0f ? 0.0f : v < h ? 0.5f * v * v : h * v - 0.5f * h * h;
}
} // namespace

juce::Range<int> DirectCanvas::curveBand(std::span<const CoverageMask::Point> device, float bottom)
{
    auto& kept = canvasScratch();
    kept.curveColumns.clear();
    kept.curveCells.clear();
    if (device.size() < 2)
        return {};
    float top = bottom;
    for (const auto p : device)
        top = std::min(top, p.y);
    const float left = device.front().x, right = device.back().x;
    const auto area = juce::Rectangle<float>(left, top, right - left, bottom - top).getSmallestIntegerContainer().getIntersection(clip);
    if (area.isEmpty())
        return {};
    kept.curveArea = area;
    // Rows above floor(bottom) end under it; a row it cuts ends at it.
    const int wholeTo = std::clamp(static_cast<int>(std::floor(bottom)), area.getY(), area.getBottom());
    kept.curveWholeTo = wholeTo;
    const float bottomShare = bottom - std::floor(bottom);
    std::size_t first = 0;
    for (int column = area.getX(); column < area.getRight(); ++column)
    {
        auto& out = kept.curveColumns.emplace_back();
        out.bandFrom = out.wholeFrom = area.getBottom();
        const float x0 = std::max(static_cast<float>(column), left), x1 = std::min(static_cast<float>(column + 1), right);
        if (! (x1 > x0))
            continue;
        // The pieces of the curve over this column, each (x0, x1, y0, y1),
        // never below the bottom.
        while (first + 2 < device.size() && device[first + 1].x <= x0)
            ++first;
        // Under a piece lying on the bottom across the whole column, nothing.
        if (device[first].x <= x0 && device[first + 1].x >= x1 && device[first].y >= bottom && device[first + 1].y >= bottom)
            continue;
        auto& pieces = kept.curvePieces;
        pieces.clear();
        float high = bottom, low = top;
        for (std::size_t i = first; i + 1 < device.size() && device[i].x < x1; ++i)
        {
            const auto a = device[i], b = device[i + 1];
            const float xa = std::max(x0, a.x), xb = std::min(x1, b.x);
            if (! (xb > xa))
                continue;
            const float slope = (b.y - a.y) / (b.x - a.x);
            const float ya = std::min(bottom, a.y + slope * (xa - a.x)), yb = std::min(bottom, a.y + slope * (xb - a.x));
            high = std::min(high, std::min(ya, yb));
            low = std::max(low, std::max(ya, yb));
            pieces.push_back({ xa, xb, ya, yb });
        }
        const float share = x1 - x0;
        out.whole = coverLevel(share);
        out.bottomRow = coverLevel(share * bottomShare);
        out.bandFrom = std::clamp(static_cast<int>(std::floor(high)), area.getY(), area.getBottom());
        out.wholeFrom = std::clamp(static_cast<int>(std::ceil(low)), out.bandFrom, area.getBottom());
        out.cells = kept.curveCells.size();
        for (int r = out.bandFrom; r < out.wholeFrom; ++r)
        {
            // The row's share under each piece: the mean over the piece of
            // how far its bottom lies below the curve, at most the row's height.
            const float rowBottom = std::min(static_cast<float>(r + 1), bottom);
            const float h = rowBottom - static_cast<float>(r);
            float sum = 0.0f;
            for (const auto& [xa, xb, ya, yb] : pieces)
                sum += (xb - xa)
                       * (std::abs(yb - ya) > 1.0e-4f ? (rowShareIntegral(rowBottom - ya, h) - rowShareIntegral(rowBottom - yb, h)) / (yb - ya)
                                                      : std::clamp(rowBottom - 0.5f * (ya + yb), 0.0f, std::max(h, 0.0f)));
            kept.curveCells.push_back(coverLevel(sum));
        }
    }
    kept.curveRowColours.resize(static_cast<std::size_t>(area.getHeight()));
    return { area.getY(), area.getBottom() };
}

juce::PixelARGB* DirectCanvas::curveRowColours() noexcept
{
    return canvasScratch().curveRowColours.data();
}

void DirectCanvas::fillUnderCurveRows()
{
#if defined(__SSE2__)
    auto& kept = canvasScratch();
    kept.curveRowBlends.clear();
    for (const auto colour : kept.curveRowColours)
        kept.curveRowBlends.emplace_back(colour);
#endif
    blendUnderCurve();
}

void DirectCanvas::blendUnderCurve()
{
    const auto& kept = canvasScratch();
    const auto area = kept.curveArea;
    const auto& columns = kept.curveColumns;
    const auto rowColour = [&kept, &area](int row) { return kept.curveRowColours[static_cast<std::size_t>(row - area.getY())]; };
    const auto blendLevels = [&](int x, int row, std::array<std::uint8_t, 4>& levels, int count) __attribute__((always_inline)) {
        if (! clipKeepsWhole(x, row, count))
            clipFourLevels(x, row, levels, count);
        const auto colour = rowColour(row);
        const std::array<juce::PixelARGB, 4> colours { colour, colour, colour, colour };
        blendFourLevels(reinterpret_cast<juce::PixelARGB*>(pixels->getPixelPointer(x, row)), levels, colours.data(), count);
    };
    for (int x = area.getX(); x < area.getRight(); x += 4)
    {
        const int count = std::min(4, area.getRight() - x);
        const auto* strip = columns.data() + (x - area.getX());
        int from = area.getBottom(), wholeFrom = area.getY();
        bool allWhole = count == 4;
        for (int i = 0; i < count; ++i)
        {
            from = std::min(from, strip[i].bandFrom);
            wholeFrom = std::max(wholeFrom, strip[i].wholeFrom);
            allWhole = allWhole && strip[i].whole == 255;
        }
        const int wholeTo = allWhole ? std::max(wholeFrom, kept.curveWholeTo) : wholeFrom;
        const auto levelsAt = [&](int row) {
            std::array<std::uint8_t, 4> levels {};
            for (int i = 0; i < count; ++i)
            {
                const auto& c = strip[i];
                levels[static_cast<std::size_t>(i)] = row < c.bandFrom    ? 0
                                                      : row < c.wholeFrom ? kept.curveCells[c.cells + static_cast<std::size_t>(row - c.bandFrom)]
                                                      : row < kept.curveWholeTo ? c.whole
                                                                                : c.bottomRow;
            }
            return levels;
        };
        if (from >= area.getBottom())
            continue;
#if defined(__SSE2__)
        // Four columns the rounded clip leaves whole, as it does on the
        // strip's first and last rows and, being convex, those between.
        if (count == 4 && clipKeepsWhole(x, from, count) && clipKeepsWhole(x, area.getBottom() - 1, count))
        {
            auto* line = pixels->getPixelPointer(x, from);
            for (int row = from; row < area.getBottom(); ++row, line += pixels->lineStride)
            {
                const auto& blend = kept.curveRowBlends[static_cast<std::size_t>(row - area.getY())];
                auto* dest = reinterpret_cast<juce::PixelARGB*>(line);
                if (row >= wholeFrom && row < wholeTo)
                {
                    blend.blendInto(dest);
                    continue;
                }
                const auto levels = levelsAt(row);
                std::uint32_t four;
                std::memcpy(&four, levels.data(), sizeof four);
                if (four != 0)
                    blendFourPixels(dest, four, blend.source, blend.source);
            }
            continue;
        }
#endif
        for (int row = from; row < wholeFrom; ++row)
        {
            auto levels = levelsAt(row);
            blendLevels(x, row, levels, count);
        }
        // Below the band the strip is covered whole: one colour a row.
        for (int row = wholeFrom; row < wholeTo; ++row)
        {
            auto* dest = reinterpret_cast<juce::PixelARGB*>(pixels->getPixelPointer(x, row));
            if (! clipKeepsWhole(x, row, count))
            {
                std::array<std::uint8_t, 4> levels { 255, 255, 255, 255 };
                blendLevels(x, row, levels, count);
                continue;
            }
#if defined(__SSE2__)
            kept.curveRowBlends[static_cast<std::size_t>(row - area.getY())].blendInto(dest);
#else
            for (int i = 0; i < 4; ++i)
                dest[i].blend(rowColour(row));
#endif
        }
        for (int row = wholeTo; row < area.getBottom(); ++row)
        {
            auto levels = levelsAt(row);
            blendLevels(x, row, levels, count);
        }
    }
}

void DirectCanvas::blendColumnStrip(int x, int y, int height, const std::array<const std::uint8_t*, 4>& columns,
                                    const std::array<juce::PixelARGB, 4>& colours, int count, std::optional<juce::Range<int>> covered)
{
    // The rows any of the strip's columns covers.
    int from = height, to = 0;
    if (covered)
    {
        from = covered->getStart();
        to = covered->getEnd();
    }
    else
        for (int i = 0; i < count; ++i)
            if (const auto run = coveredRun(columns[static_cast<std::size_t>(i)], height); ! run.isEmpty())
            {
                from = std::min(from, run.getStart());
                to = std::max(to, run.getEnd());
            }
    if (to <= from)
        return;
#if defined(__SSE2__)
    // The rounded clip is convex: a strip it leaves whole on its first and
    // last rows it leaves whole on those between.
    if (count == 4 && clipKeepsWhole(x, y + from, count) && clipKeepsWhole(x, y + to - 1, count))
    {
        const auto zero = _mm_setzero_si128();
        const auto packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours.data()));
        const auto coloursLow = _mm_unpacklo_epi8(packed, zero), coloursHigh = _mm_unpackhi_epi8(packed, zero);
        auto* line = pixels->getPixelPointer(x, y + from);
        for (int r = from; r < to; ++r, line += pixels->lineStride)
        {
            const auto four = static_cast<std::uint32_t>(columns[0][r]) | static_cast<std::uint32_t>(columns[1][r]) << 8
                              | static_cast<std::uint32_t>(columns[2][r]) << 16 | static_cast<std::uint32_t>(columns[3][r]) << 24;
            if (four != 0)
                blendFourPixels(reinterpret_cast<juce::PixelARGB*>(line), four, coloursLow, coloursHigh);
        }
        return;
    }
#endif
    for (int r = from; r < to; ++r)
    {
        std::array<std::uint8_t, 4> levels {};
        for (int i = 0; i < count; ++i)
            levels[static_cast<std::size_t>(i)] = columns[static_cast<std::size_t>(i)][r];
        const int row = y + r;
        if (roundedClip)
            clipFourLevels(x, row, levels, count);
        blendFourLevels(reinterpret_cast<juce::PixelARGB*>(pixels->getPixelPointer(x, row)), levels, colours.data(), count);
    }
}

} // namespace tramelo

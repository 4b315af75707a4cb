#pragma once

// Drawing straight into the bitmap JUCE's software renderer paints. A small
// picture redrawn every frame spends more in the renderer's set-up for each
// shape (path, edge table, gradient table, clip region) than in its pixels;
// here a shape's cover is worked out from its geometry and blended into the
// bitmap's rows under the renderer's own clip. Message thread only, as
// painting is; a canvas lives no longer than the paint call it was taken in.

#include "app/helpers/media/coverage_mask.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tramelo
{

class ExpandedMask;

class DirectCanvas
{
public:
    // The canvas g paints on, where it can be drawn on directly: JUCE's
    // software renderer on an ARGB bitmap, scaled and moved but not rotated
    // or sheared, clipped to one rectangle. None otherwise: the caller then
    // draws through g.
    static std::optional<DirectCanvas> of(juce::Graphics& g);

    // The smallest rectangle holding the points (at least one).
    static juce::Rectangle<float> boundsOf(std::span<const CoverageMask::Point> points);

    // Device pixels per logical unit.
    float scale() const noexcept { return deviceScale; }
    juce::Rectangle<float> toDevice(juce::Rectangle<float> logical) const noexcept;
    CoverageMask::Point toDevice(CoverageMask::Point logical) const noexcept
    {
        return { logical.x * deviceScale + origin.x, logical.y * deviceScale + origin.y };
    }
    float toDeviceY(float logicalY) const noexcept { return logicalY * deviceScale + origin.y; }

    // Keeps what is drawn from here on inside a rectangle in device pixels
    // with rounded corners of the given radius, each pixel by the share of it
    // inside, as a path clip shades its edge.
    void clipToRoundedRect(juce::Rectangle<float> device, float radius);

    // Blends the colour by a mask of cover (0..255, row after row, stride
    // bytes apart) whose first pixel lands on the area's top left.
    void blendMask(juce::Rectangle<int> area, const std::uint8_t* cover, int stride, juce::Colour colour);

    // Blends the colour by an expanded mask whose first pixel lands on the
    // device pixel at, as blendMask would by its rows, without writing them
    // out: each row's levels are mixed four pixels at a time as they are
    // blended, and the stretches whose colour, scaled by their largest
    // level, rounds to nothing in every channel are passed over, as they
    // leave their pixels as they are.
    void blendExpandedMask(juce::Point<int> at, const ExpandedMask& mask, juce::Colour colour);

    // Blends the colour over a rectangle in device pixels, each pixel by the
    // share of it the rectangle covers.
    void fillRect(juce::Rectangle<float> device, juce::Colour colour);

    // A vertical gradient's colour on each device row, as the renderer
    // shades a gradient fill: the entry of its table of colours sampled at
    // the row's top edge half a pixel up. The entries are worked out only
    // for the rows asked for: a short shape reads few of a table's.
    class VerticalGradient
    {
    public:
        VerticalGradient(const DirectCanvas& canvas, const juce::ColourGradient& gradient);
        juce::PixelARGB operator()(int deviceY) const noexcept;
        // The table entry, as the renderer's table would hold it.
        juce::PixelARGB entry(int index) const noexcept;

    private:
        // A run of the table's entries between two of its colours.
        struct Run
        {
            int start = 0, count = 0;
            juce::PixelARGB from, to;
        };
        std::array<Run, 4> runs {};
        int runCount = 0;
        juce::PixelARGB after; // the entries past the runs
        juce::HeapBlock<juce::PixelARGB> table; // only for more colours than runs
        int last = 0;
        int scale = 0, start = 0;
    };

    // A linear gradient's colour on each device pixel, as the renderer shades
    // a gradient fill at the canvas's transform: from a table of its colours.
    class LinearGradient
    {
    public:
        LinearGradient(const DirectCanvas& canvas, const juce::ColourGradient& gradient);
        void setRow(int deviceY) noexcept { pixels->setY(deviceY); }
        juce::PixelARGB operator()(int deviceX) const noexcept { return pixels->getPixel(deviceX); }

    private:
        juce::HeapBlock<juce::PixelARGB> table;
        std::optional<juce::RenderingHelpers::GradientPixelIterators::Linear> pixels;
    };

    // Blends the gradient by a mask of cover, as blendMask blends a colour.
    void blendMask(juce::Rectangle<int> area, const std::uint8_t* cover, int stride, LinearGradient& gradient);

    // Blends by a mask of cover laid out column after column (stride bytes
    // apart, each from the area's top down), each column in the colour
    // columnColour(x) gives for device column x. For a thin shape that runs
    // along the rows, such as a curve one value a column: by rows its cover
    // would be mostly empty, by columns it is a short run in each. Where the
    // runs of the columns are given (one a column, from the area's top),
    // their cover is not searched for them.
    template <typename ColumnColour>
    void blendColumns(juce::Rectangle<int> area, const std::uint8_t* cover, int stride, ColumnColour&& columnColour,
                      std::span<const CoverageMask::Run> runs = {})
    {
        // Four columns at a time, blended along their rows together.
        const auto shown = area.getIntersection(clip);
        const int skipped = shown.getY() - area.getY();
        for (int x = shown.getX(); x < shown.getRight(); x += 4)
        {
            const int count = std::min(4, shown.getRight() - x);
            std::array<const std::uint8_t*, 4> columns {};
            std::array<juce::PixelARGB, 4> colours {};
            std::optional<juce::Range<int>> covered;
            for (int i = 0; i < count; ++i)
            {
                const auto column = static_cast<std::size_t>(x + i - area.getX());
                columns[static_cast<std::size_t>(i)] = cover + static_cast<std::ptrdiff_t>(column) * stride + skipped;
                colours[static_cast<std::size_t>(i)] = columnColour(x + i);
                if (column < runs.size())
                {
                    const auto run = runs[column];
                    const int from = std::clamp(run.from - skipped, 0, shown.getHeight()), to = std::clamp(run.to - skipped, from, shown.getHeight());
                    if (to > from)
                        covered = covered ? covered->getUnionWith({ from, to }) : juce::Range<int> { from, to };
                    else if (! covered)
                        covered = juce::Range<int> {};
                }
            }
            if (runs.empty())
                covered.reset();
            blendColumnStrip(x, shown.getY(), shown.getHeight(), columns, colours, count, covered);
        }
    }

    // Fills the area between a curve in device pixels, its points running
    // left to right, and the device row y = bottom below it, each row in the
    // premultiplied colour rowColour(y) gives, each pixel by the share of it
    // the area covers. Inside, each row is one colour over whole pixels;
    // only the cells the curve crosses are worked out, from its pieces.
    template <typename RowColour>
    void fillUnderCurve(std::span<const CoverageMask::Point> device, float bottom, RowColour&& rowColour)
    {
        const auto rows = curveBand(device, bottom);
        auto* colours = curveRowColours();
        for (int y = rows.getStart(); y < rows.getEnd(); ++y)
            colours[y - rows.getStart()] = rowColour(y);
        if (! rows.isEmpty())
            fillUnderCurveRows();
    }

    // Blends a closed polygon in device pixels, each row of pixels in the
    // premultiplied colour rowColour(y) gives for device row y, each pixel by
    // the share of it the polygon covers; only the given rows, if any.
    template <typename RowColour>
    void fillPolygon(std::span<const CoverageMask::Point> device, RowColour&& rowColour, juce::Range<int> rows = { INT_MIN / 2, INT_MAX / 2 })
    {
        const auto [area, cover] = coverOf(device, rows);
        const int from = std::max(area.getX(), clip.getX());
        const int to = std::min(area.getRight(), clip.getRight());
        if (to <= from)
            return;
        for (int y = 0; y < area.getHeight(); ++y)
            blendRow(from, area.getY() + y, cover + static_cast<std::ptrdiff_t>(y) * area.getWidth() + (from - area.getX()), to - from,
                     rowColour(area.getY() + y));
    }

    // A rectangle in device pixels with rounded corners of the given radius,
    // shaded as fillPolygon shades. Only the rows of its corners are worked
    // out as a polygon's cover: the rows between have straight sides.
    template <typename RowColour>
    void fillRoundedRect(juce::Rectangle<float> device, float radius, RowColour&& rowColour)
    {
        const float corner = std::clamp(std::min({ radius, device.getWidth() * 0.5f, device.getHeight() * 0.5f }), 0.0f, 1.0e4f);
        const auto& outline = roundedOutline(device, corner);
        const int straightTop = static_cast<int>(std::ceil(device.getY() + corner));
        const int straightBottom = static_cast<int>(std::floor(device.getBottom() - corner));
        if (straightBottom <= straightTop)
        {
            fillPolygon(outline, rowColour);
            return;
        }
        fillPolygon(outline, rowColour, { INT_MIN / 2, straightTop });
        const auto columns = columnCover(device.getX(), device.getRight());
        const int from = std::max(straightTop, clip.getY()), to = std::min(straightBottom, clip.getBottom());
        if (to > from)
        {
            auto* colours = straightRowColours(to - from);
            for (int y = from; y < to; ++y)
                colours[y - from] = rowColour(y);
            blendStraightRows(columns, from, to);
        }
        fillPolygon(outline, rowColour, { straightBottom, INT_MAX / 2 });
    }

private:
    DirectCanvas(const juce::Image& image, juce::Rectangle<int> clip, float scale, juce::Point<float> origin);

    struct Cover
    {
        juce::Rectangle<int> area; // device pixels, within the clip's rows
        const std::uint8_t* rows;  // its cover, 0..255, row after row
    };
    Cover coverOf(std::span<const CoverageMask::Point> device, juce::Range<int> rows);
    // Each column's share of lo..hi, within the clip: one row of cover.
    Cover columnCover(float lo, float hi);
    const std::vector<CoverageMask::Point>& roundedOutline(juce::Rectangle<float> device, float corner);
    // Blends colour by the cover of width pixels from (x, y) on, within the
    // rounded clip if there is one.
    void blendRow(int x, int y, const std::uint8_t* cover, int width, juce::PixelARGB source)
    {
        blendCoveredRow(x, y, roundedClip ? coverWithinClip(x, y, cover, width) : cover, width, source);
    }
    // The cover of width pixels from (x, y) on scaled by the rounded clip's.
    const std::uint8_t* coverWithinClip(int x, int y, const std::uint8_t* cover, int width);
    void blendCoveredRow(int x, int y, const std::uint8_t* cover, int width, juce::PixelARGB source);
    // The span from the first to the last non-zero level of count.
    static juce::Range<int> coveredRun(const std::uint8_t* cover, int count) noexcept;
    // Blends up to four neighbouring columns from (x, y), height pixels
    // down, each by its cover (column after column) in its colour, within
    // the rounded clip if there is one.
    // Storage for the colours of count rows of a shape's straight sides.
    juce::PixelARGB* straightRowColours(int count);
    // Blends the rows from..to of a shape with straight sides, each column
    // by its cover in columns, each row in its colour.
    void blendStraightRows(const Cover& columns, int from, int to);
    // Whether the rounded clip, if any, leaves count pixels from (x, row) whole.
    bool clipKeepsWhole(int x, int row, int count) const noexcept;
    // Scales the levels of count pixels from (x, row) by the rounded clip's cover.
    void clipFourLevels(int x, int row, std::array<std::uint8_t, 4>& levels, int count) const noexcept;
    // Blends up to four neighbouring pixels, each by its level in its colour.
    static void blendFourLevels(juce::PixelARGB* dest, const std::array<std::uint8_t, 4>& levels, const juce::PixelARGB* colours, int count);
    // Works out, in the canvas's scratch, the cover of the area under a
    // curve, column by column: its rows within the clip.
    juce::Range<int> curveBand(std::span<const CoverageMask::Point> device, float bottom);
    juce::PixelARGB* curveRowColours() noexcept;
    void fillUnderCurveRows();
    void blendUnderCurve();
    // The rows covered, when known, are those of covered.
    void blendColumnStrip(int x, int y, int height, const std::array<const std::uint8_t*, 4>& columns, const std::array<juce::PixelARGB, 4>& colours,
                          int count, std::optional<juce::Range<int>> covered);

    juce::Image image;
    std::unique_ptr<juce::Image::BitmapData> pixels;
    juce::Rectangle<int> clip; // device pixels
    float deviceScale = 1.0f;
    juce::Point<float> origin; // where the logical origin lands, device pixels
    bool roundedClip = false; // its cover kept in the canvas's scratch
};

} // namespace tramelo

#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tramelo
{

// An antialiased coverage mask drawn from polygons by signed-area
// accumulation: each edge adds the area it bounds to the cells it crosses,
// and a running sum along each row gives the cover. Every polygon is wound
// the same way, so overlaps add up and clamp to full cover: a union, cheap
// however often a stroke crosses itself (a general edge table sorts every
// crossing on every row).
class CoverageMask
{
public:
    struct Point
    {
        float x = 0.0f;
        float y = 0.0f;
    };

    enum class Join
    {
        bevel,
        round
    };

    enum class Cap
    {
        butt,
        round
    };

    // Clears and sizes the mask; keeps its storage between uses.
    void reset(int width, int height);

    int width() const noexcept { return w; }
    int height() const noexcept { return h; }

    // A closed polygon in mask pixels (pixel (x, y) spans x..x+1, y..y+1).
    void addPolygon(std::span<const Point> points);

    // A polyline stroked to the given width, as a union of its segments with
    // the joins and caps filled in.
    void strokePolyline(std::span<const Point> points, float strokeWidth, Join join, Cap cap);

    // A run of a row's pixels, from `from` up to `to`: those outside it are 0.
    struct Run
    {
        int from = 0;
        int to = 0;
    };

    // The cover of every pixel as 0..255, row after row, stride bytes apart;
    // where runs are asked for (one a row), each row's run of pixels that may
    // be covered. Empties the mask as it reads it, so that the next reset
    // clears nothing.
    void resolveInto(std::uint8_t* pixels, int stride, std::span<Run> runs = {});

private:
    void addEdge(Point a, Point b);
    // The edges of a closed outline, each point to the next and the last
    // back to the first, each its direction times winding; points holds the
    // outline with its first point again at the end.
    void addClosedOutline(std::span<const Point> points, float winding);
    // An edge's rows from top to bottom, its x at top, set up by addEdge or
    // addClosedOutline: into the walk that suits its slope and length.
    void walkEdge(float x, float slope, float top, float bottom, int firstRow, int lastRow, float direction);
    void addSteepEdge(float* line, float x, float slope, float top, float bottom, int firstRow, int lastRow, float direction);
    void addLongSteepEdge(float* line, float x, float slope, float top, float bottom, int firstRow, int lastRow, float direction);
    void addShallowEdge(float* line, float x, float slope, float top, float bottom, int firstRow, int lastRow, float direction);
    // Three spare cells a row: an edge at the right side may reach two
    // cells past it, by rounding.
    int cellStride() const noexcept { return w + 3; }
    // Rows to spare below the last, which a steep edge's last block of four
    // rows reaches with nothing.
    static constexpr int spareRows = 3;
    void addWound(std::span<const Point> points);

    // Where a stroke's cells can be: the mask's rows in bands, each band's
    // columns from its first to past its last that any segment's reach
    // (the stroke's half width about it) touches. Kept while only strokes
    // are drawn, so that the resolve sums a thin stroke's rows no further.
    static constexpr int rowsABand = 4;
    void spanStroke(std::span<const Point> points, float radius);

    int w = 0;
    int h = 0;
    std::vector<Run> bandSpans; // columns, one a band
    // None drawn since the reset, kept for every shape drawn, or not kept.
    enum class Spans
    {
        unset,
        kept,
        lost
    };
    Spans spans = Spans::unset;
    std::vector<float> cells; // cellStride() per row
    bool emptied = true;       // every cell zero, whatever the size
    std::vector<Point> scratch;
    std::vector<Point> otherSide;
    std::vector<Point> outline;
};

} // namespace tramelo

#include "app/helpers/media/coverage_mask.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tramelo
{
namespace
{

using Point = CoverageMask::Point;

float cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }

// The largest turn one straight piece of a rounded join or cap may stand
// for: its chord then strays from the arc by at most a twentieth of a pixel.
float largestArcStep(float radius)
{
    if (radius <= 0.05f)
        return std::numbers::pi_v<float>;
    return 2.0f * std::acos(1.0f - 0.05f / radius);
}

} // namespace

void CoverageMask::reset(int width, int height)
{
    if (! emptied)
        std::fill_n(cells.begin(), static_cast<std::ptrdiff_t>(cellStride()) * h, 0.0f);
    w = std::max(0, width);
    h = std::max(0, height);
    // Rows and cells to spare past the last row, which a steep edge's last
    // block reaches with nothing.
    const auto size = static_cast<std::size_t>(cellStride()) * static_cast<std::size_t>(h + spareRows) + spareRows;
    if (cells.size() < size)
        cells.resize(size, 0.0f);
    emptied = false;
    spans = Spans::unset;
}

void CoverageMask::spanStroke(std::span<const Point> points, float radius)
{
    // Worth its cost where the resolve would scan many cells a segment: a
    // long thin curve across a mask, not a trace turning within a small one.
    if (spans == Spans::lost)
        return;
    if (points.size() < 2 || static_cast<std::size_t>(w) * static_cast<std::size_t>(h) < 64 * points.size())
    {
        spans = Spans::lost;
        return;
    }
    // Spans only of finite points.
    float check = 0.0f;
    for (const auto p : points)
        check += p.x * 0.0f + p.y * 0.0f;
    if (check != 0.0f)
    {
        spans = Spans::lost;
        return;
    }
    if (spans == Spans::unset)
        bandSpans.assign(static_cast<std::size_t>((h + rowsABand - 1) / rowsABand), { INT_MAX, INT_MIN });
    spans = Spans::kept;
    // Every edge of a stroke's outline lies within radius of one of its
    // segments (a join's or cap's within radius of their point), and an
    // edge at x writes the cells from the one left of it to three right of
    // it, x first kept inside the cells as the edge's is.
    const float right = static_cast<float>(w), lowest = static_cast<float>(h - 1);
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
    {
        const Point a = points[i], b = points[i + 1];
        const float top = std::min(a.y, b.y) - radius, bottom = std::max(a.y, b.y) + radius;
        if (bottom < 0.0f || top > lowest)
            continue;
        const int from = static_cast<int>(std::max(0.0f, std::min(std::min(a.x, b.x) - radius, right))) - 1;
        const int to = static_cast<int>(std::max(0.0f, std::min(std::max(a.x, b.x) + radius, right))) + 4;
        const int lastBand = static_cast<int>(std::min(bottom, lowest)) / rowsABand;
        for (int band = static_cast<int>(std::max(top, 0.0f)) / rowsABand; band <= lastBand; ++band)
        {
            auto& span = bandSpans[static_cast<std::size_t>(band)];
            span.from = std::min(span.from, from);
            span.to = std::max(span.to, to);
        }
    }
}

void CoverageMask::addEdge(Point a, Point b)
{
    // Kept inside the cells: shapes are meant to lie within the mask, and an
    // edge beyond it may only misplace cover, never write outside.
    const float right = static_cast<float>(w);
    a.x = std::clamp(a.x, 0.0f, right);
    b.x = std::clamp(b.x, 0.0f, right);
    if (a.y == b.y || ! std::isfinite(a.y) || ! std::isfinite(b.y))
        return;
    float direction = 1.0f;
    if (a.y > b.y)
    {
        std::swap(a, b);
        direction = -1.0f;
    }
    const float slope = (b.x - a.x) / (b.y - a.y);
    const float top = std::max(a.y, 0.0f);
    const float bottom = std::min(b.y, static_cast<float>(h));
    if (top >= bottom)
        return;
    const float x = a.x + (top - a.y) * slope;
    const int firstRow = static_cast<int>(top);
    // The row holding the bottom, or the one above where the bottom is
    // whole; bottom is above zero, where a cast rounds down, and costs no
    // call as std::ceil does on every edge.
    const int below = static_cast<int>(bottom);
    const int lastRow = std::min(h - 1, static_cast<float>(below) < bottom ? below : below - 1);
    walkEdge(x, slope, top, bottom, firstRow, lastRow, direction);
}

__attribute__((always_inline)) inline void CoverageMask::walkEdge(float x, float slope, float top, float bottom, int firstRow, int lastRow, float direction)
{
    float* line = cells.data() + static_cast<std::ptrdiff_t>(firstRow) * cellStride();
    // Most edges of a small shape span fewer whole rows than a block of
    // four: those take the walk that carries none of it.
    if (std::abs(slope) <= 1.0f && lastRow - firstRow > 4)
        addLongSteepEdge(line, x, slope, top, bottom, firstRow, lastRow, direction);
    else if (std::abs(slope) <= 1.0f)
        addSteepEdge(line, x, slope, top, bottom, firstRow, lastRow, direction);
    else
        addShallowEdge(line, x, slope, top, bottom, firstRow, lastRow, direction);
}

namespace
{
// A row's part of an edge that stays within column x0i: its cover splits
// at the edge's mean x.
__attribute__((always_inline)) inline void splitWithinColumn(float* line, int x0i, float from, float to, float d)
{
    const float mid = 0.5f * (from + to) - static_cast<float>(x0i);
    line[x0i] += d - d * mid;
    line[x0i + 1] += d * mid;
}

// Walks an edge's rows from top to bottom: the first and last in part,
// through partRow(line, from, to, cover, rowHeight), those between whole,
// through wholeRow(line, from, to, cover), but for as many as
// wholeBlocks(line, next, count) takes on first, in blocks: it moves line
// and next past them and answers how many.
template <typename PartRow, typename WholeRow, typename WholeBlocks>
__attribute__((always_inline)) inline void walkEdgeRows(float* line, int stride, float x, float slope, float top, float bottom, int firstRow,
                                                        int lastRow, float direction, PartRow&& partRow, WholeRow&& wholeRow,
                                                        WholeBlocks&& wholeBlocks)
{
    if (firstRow == lastRow)
    {
        const float dy = bottom - top;
        partRow(line, x, x + slope * dy, dy * direction, dy);
        return;
    }
    const float firstDy = static_cast<float>(firstRow + 1) - top;
    float next = x + slope * firstDy;
    partRow(line, x, next, firstDy * direction, firstDy);
    line += stride;
    int r = firstRow + 1;
    r += wholeBlocks(line, next, lastRow - r);
    for (; r < lastRow; ++r, line += stride)
    {
        const float from = next;
        next += slope;
        wholeRow(line, from, next, direction);
    }
    const float lastDy = bottom - static_cast<float>(lastRow);
    partRow(line, next, next + slope * lastDy, lastDy * direction, lastDy);
}

// Takes no rows in blocks.
constexpr auto noRowBlocks = [](float*&, float&, int) { return 0; };

// A steep edge's whole rows four at a time: the same operations in the same
// order as one row's, so the same sums; only the cells are added one by
// one. The rows' ends step on one by one too, as they round. The last few
// rows go as a block too, its lanes past them adding nothing (the mask has
// rows to spare below): a loop of one to three rows was a branch to guess
// on every edge. Moves at and next past the rows and answers how many.
__attribute__((always_inline)) inline int steepWholeRowBlocks(float*& at, float& next, int count, int stride, float slope, float halfInverse,
                                                              float direction)
{
    int done = 0;
#if defined(__SSE2__)
    const auto zero = _mm_setzero_ps(), unit = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f), two = _mm_set1_ps(2.0f);
    const auto factor = _mm_set1_ps(halfInverse), d = _mm_set1_ps(direction);
    const auto block = [&](__m128 laneDirection) __attribute__((always_inline)) {
        // The ends in registers: four scalar stores read back as one
        // vector would wait on each other.
        const float e1 = next + slope, e2 = e1 + slope, e3 = e2 + slope, e4 = e3 + slope;
        const auto from = _mm_setr_ps(next, e1, e2, e3), to = _mm_setr_ps(e1, e2, e3, e4);
        const auto x0 = _mm_max_ps(zero, _mm_min_ps(from, to));
        const auto x1 = _mm_max_ps(from, to);
        const auto x0i = _mm_cvttps_epi32(x0);
        const auto x0f = _mm_cvtepi32_ps(x0i);
        const auto u0 = _mm_sub_ps(x0, x0f), u1 = _mm_sub_ps(x1, x0f);
        const auto mean = _mm_mul_ps(half, _mm_add_ps(u0, u1));
        const auto leaves = _mm_min_ps(u1, unit);
        const auto span = _mm_sub_ps(leaves, u0);
        const auto inside = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(span, span), factor), _mm_sub_ps(unit, leaves));
        auto first = _mm_mul_ps(laneDirection, inside);
        auto second = _mm_mul_ps(laneDirection, _mm_sub_ps(_mm_sub_ps(two, mean), _mm_mul_ps(two, inside)));
        auto third = _mm_mul_ps(laneDirection, _mm_sub_ps(_mm_add_ps(inside, mean), unit));
        auto fourth = _mm_setzero_ps();
        // Turned into each row's three cells and a fourth that adds nothing,
        // added in one go.
        _MM_TRANSPOSE4_PS(first, second, third, fourth);
        alignas(16) int column[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(column), x0i);
        const auto add = [](float* cell, __m128 cover) __attribute__((always_inline)) { _mm_storeu_ps(cell, _mm_add_ps(_mm_loadu_ps(cell), cover)); };
        add(at + column[0], first);
        add(at + stride + column[1], second);
        add(at + 2 * stride + column[2], third);
        add(at + 3 * stride + column[3], fourth);
        return std::array<float, 5> { next, e1, e2, e3, e4 };
    };
    for (; done + 4 <= count; done += 4)
    {
        next = block(d)[4];
        at += 4 * stride;
    }
    if (const int left = count - done; left > 0)
    {
        const auto taken = _mm_cmplt_ps(_mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f), _mm_set1_ps(static_cast<float>(left)));
        next = block(_mm_and_ps(d, taken))[static_cast<std::size_t>(left)];
        at += left * stride;
        done = count;
    }
#endif
    return done;
}

// An edge that moves at most one column a row touches three cells of a row
// at most. The cover right of it in its first column is the area past the
// edge within that column, (x0i + 1 - x) integrated over the row's part of
// the edge: a triangle where the edge leaves the column, a trapezoid where
// it stays; whole rows work it out without branching on which. Whole rows
// go in blocks where inBlocks.
template <bool inBlocks>
__attribute__((always_inline)) inline void walkSteepEdge(float* line, int stride, float x, float slope, float top, float bottom, int firstRow,
                                                         int lastRow, float direction)
{
    // halfInverse is 0.5 / the columns the row's part spans.
    const auto row = [](float* at, float from, float to, float d, float halfInverse) __attribute__((always_inline)) {
        const float x0 = std::max(0.0f, std::min(from, to));
        const float x1 = std::max(from, to);
        const int x0i = static_cast<int>(x0);
        const float u0 = x0 - static_cast<float>(x0i);
        const float u1 = x1 - static_cast<float>(x0i);
        const float mean = 0.5f * (u0 + u1);
        const float leaves = std::min(1.0f, u1);
        const float inside = (leaves - u0) * (leaves - u0) * halfInverse + (1.0f - leaves);
        at[x0i] += d * inside;
        at[x0i + 1] += d * (2.0f - mean - 2.0f * inside);
        at[x0i + 2] += d * (inside + mean - 1.0f);
    };
    // A row in part is mostly within one column, where the split needs no
    // division.
    const auto partRow = [&row](float* at, float from, float to, float d, float) __attribute__((always_inline)) {
        const int x0i = static_cast<int>(std::max(0.0f, std::min(from, to)));
        if (std::max(from, to) <= static_cast<float>(x0i + 1))
            splitWithinColumn(at, x0i, from, to, d);
        else
            row(at, from, to, d, 0.5f / std::abs(to - from));
    };
    // A vertical edge spans no columns: its cover then splits at x whatever
    // the factor, which only keeps the products finite.
    const float wholeRow = 0.5f / std::max(std::abs(slope), 1.0e-6f);
    const auto eachRow = [&row, wholeRow](float* at, float from, float to, float d) __attribute__((always_inline)) { row(at, from, to, d, wholeRow); };
    if constexpr (inBlocks)
        walkEdgeRows(line, stride, x, slope, top, bottom, firstRow, lastRow, direction, partRow, eachRow,
                     [=](float*& at, float& next, int count) __attribute__((always_inline)) {
                         return steepWholeRowBlocks(at, next, count, stride, slope, wholeRow, direction);
                     });
    else
        walkEdgeRows(line, stride, x, slope, top, bottom, firstRow, lastRow, direction, partRow, eachRow, noRowBlocks);
}
} // namespace

void CoverageMask::addSteepEdge(float* line, float x, float slope, float top, float bottom, int firstRow, int lastRow, float direction)
{
    walkSteepEdge<false>(line, cellStride(), x, slope, top, bottom, firstRow, lastRow, direction);
}

void CoverageMask::addLongSteepEdge(float* line, float x, float slope, float top, float bottom, int firstRow, int lastRow, float direction)
{
    walkSteepEdge<true>(line, cellStride(), x, slope, top, bottom, firstRow, lastRow, direction);
}

void CoverageMask::addShallowEdge(float* line, float x, float slope, float top, float bottom, int firstRow, int lastRow, float direction)
{
    // One row's part of the edge from x to next; s is 1 / the columns it spans.
    const auto row = [](float* at, float from, float to, float d, float s) __attribute__((always_inline)) {
        const float x0 = std::max(0.0f, std::min(from, to));
        const float x1 = std::max(from, to);
        // Both are at least zero, where a cast rounds down.
        const int x0i = static_cast<int>(x0);
        const float x0Floor = static_cast<float>(x0i);
        const int x1i = static_cast<int>(x1) + (static_cast<float>(static_cast<int>(x1)) < x1 ? 1 : 0);
        if (x1i <= x0i + 1)
        {
            splitWithinColumn(at, x0i, from, to, d);
            return;
        }
        // Across columns: a ramp, its partial ends as triangles.
        const float x0f = x0 - x0Floor;
        const float a0 = 0.5f * s * (1.0f - x0f) * (1.0f - x0f);
        const float x1f = x1 - static_cast<float>(x1i) + 1.0f;
        const float am = 0.5f * s * x1f * x1f;
        at[x0i] += d * a0;
        if (x1i == x0i + 2)
            at[x0i + 1] += d * (1.0f - a0 - am);
        else
        {
            const float a1 = s * (1.5f - x0f);
            at[x0i + 1] += d * (a1 - a0);
            const float step = d * s;
            for (int column = x0i + 2; column < x1i - 1; ++column)
                at[column] += step;
            const float a2 = a1 + static_cast<float>(x1i - x0i - 3) * s;
            at[x1i - 1] += d * (1.0f - a2 - am);
        }
        at[x1i] += d * am;
    };
    // The ends were kept inside the cells, so the steps between stay there
    // but for rounding, which the row's spare cells take.
    const float absSlope = std::abs(slope);
    const float wholeRow = 1.0f / absSlope;
    walkEdgeRows(
        line, cellStride(), x, slope, top, bottom, firstRow, lastRow, direction,
        [&row, absSlope](float* at, float from, float to, float d, float dy) __attribute__((always_inline)) {
            row(at, from, to, d, 1.0f / (absSlope * dy));
        },
        [&row, wholeRow](float* at, float from, float to, float d) __attribute__((always_inline)) { row(at, from, to, d, wholeRow); }, noRowBlocks);
}

void CoverageMask::addWound(std::span<const Point> points)
{
    if (points.size() < 3)
        return;
    const std::size_t last = points.size() - 1;
    float area = cross(points[last], points[0]);
    for (std::size_t i = 0; i < last; ++i)
        area += cross(points[i], points[i + 1]);
    // One winding for every polygon, so that overlaps add instead of cancelling.
    outline.assign(points.begin(), points.end());
    outline.push_back(points[0]);
    addClosedOutline(outline, area >= 0.0f ? 1.0f : -1.0f);
}

void CoverageMask::addClosedOutline(std::span<const Point> points, float winding)
{
    const std::size_t edges = points.size() - 1;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four edges' set-up at once, each lane the same operations as addEdge's
    // on one edge, so the same values; the walks then go one by one. An
    // outline of many short edges spends as much in set-up as in its rows.
    const auto zero = _mm_setzero_ps(), right = _mm_set1_ps(static_cast<float>(w)), bottomSide = _mm_set1_ps(static_cast<float>(h));
    const auto lastRowOfMask = _mm_set1_epi32(h - 1);
    const auto one = _mm_set1_epi32(1);
    const auto sign = _mm_set1_ps(-0.0f);
    const auto signOfWinding = _mm_and_ps(sign, _mm_set1_ps(winding));
    const auto unit = _mm_set1_ps(1.0f);
    for (; i + 4 <= edges; i += 4)
    {
        const float* at = &points[i].x;
        // x0 y0 x1 y1 | x2 y2 x3 y3, and the same one point on.
        const auto a01 = _mm_loadu_ps(at), a23 = _mm_loadu_ps(at + 4);
        const auto b01 = _mm_loadu_ps(at + 2), b23 = _mm_loadu_ps(at + 6);
        const auto ax = _mm_min_ps(_mm_max_ps(_mm_shuffle_ps(a01, a23, _MM_SHUFFLE(2, 0, 2, 0)), zero), right);
        const auto ay = _mm_shuffle_ps(a01, a23, _MM_SHUFFLE(3, 1, 3, 1));
        const auto bx = _mm_min_ps(_mm_max_ps(_mm_shuffle_ps(b01, b23, _MM_SHUFFLE(2, 0, 2, 0)), zero), right);
        const auto by = _mm_shuffle_ps(b01, b23, _MM_SHUFFLE(3, 1, 3, 1));
        // Upward edges are turned down: the slope's two differences both
        // change sign, which leaves it as it is.
        const auto up = _mm_cmpgt_ps(ay, by);
        const auto fromX = _mm_or_ps(_mm_and_ps(up, bx), _mm_andnot_ps(up, ax));
        const auto fromY = _mm_min_ps(ay, by);
        const auto toY = _mm_max_ps(ay, by);
        const auto slope = _mm_div_ps(_mm_sub_ps(bx, ax), _mm_sub_ps(by, ay));
        const auto top = _mm_max_ps(fromY, zero);
        const auto bottom = _mm_min_ps(toY, bottomSide);
        const auto x = _mm_add_ps(fromX, _mm_mul_ps(_mm_sub_ps(top, fromY), slope));
        // Finite ends whose difference is finite, and rows between them.
        const auto finite = _mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(ay, ay), zero), _mm_cmpeq_ps(_mm_sub_ps(by, by), zero));
        const int walked = _mm_movemask_ps(_mm_and_ps(_mm_and_ps(finite, _mm_cmpneq_ps(ay, by)), _mm_cmplt_ps(top, bottom)));
        if (walked == 0)
            continue;
        const auto firstRow = _mm_cvttps_epi32(top);
        const auto below = _mm_cvttps_epi32(bottom);
        // below - 1 where the bottom is whole.
        const auto whole = _mm_castps_si128(_mm_cmpge_ps(_mm_cvtepi32_ps(below), bottom));
        auto lastRow = _mm_sub_epi32(below, _mm_and_si128(whole, one));
        const auto past = _mm_cmpgt_epi32(lastRow, lastRowOfMask);
        lastRow = _mm_or_si128(_mm_and_si128(past, lastRowOfMask), _mm_andnot_si128(past, lastRow));
        const auto direction = _mm_xor_ps(_mm_or_ps(_mm_and_ps(up, sign), unit), signOfWinding);
        alignas(16) float xs[4], slopes[4], tops[4], bottoms[4], directions[4];
        alignas(16) int firstRows[4], lastRows[4];
        _mm_store_ps(xs, x);
        _mm_store_ps(slopes, slope);
        _mm_store_ps(tops, top);
        _mm_store_ps(bottoms, bottom);
        _mm_store_ps(directions, direction);
        _mm_store_si128(reinterpret_cast<__m128i*>(firstRows), firstRow);
        _mm_store_si128(reinterpret_cast<__m128i*>(lastRows), lastRow);
        for (int k = 0; k < 4; ++k)
            if ((walked & (1 << k)) != 0)
                walkEdge(xs[k], slopes[k], tops[k], bottoms[k], firstRows[k], lastRows[k], directions[k]);
    }
#endif
    for (; i < edges; ++i)
        winding > 0.0f ? addEdge(points[i], points[i + 1]) : addEdge(points[i + 1], points[i]);
}

void CoverageMask::addPolygon(std::span<const Point> points)
{
    spans = Spans::lost;
    addWound(points);
}

void CoverageMask::strokePolyline(std::span<const Point> points, float strokeWidth, Join join, Cap cap)
{
    const float r = strokeWidth * 0.5f;
    if (! (r > 0.0f))
        return;
    spanStroke(points, r);
    const float arcStep = largestArcStep(r);
    // Points of an arc around the centre strictly between its ends, turning
    // from the offset by the angle.
    const auto arcBetween = [arcStep](std::vector<Point>& chain, Point centre, Point offset, float turn) {
        const int steps = static_cast<int>(std::ceil(std::abs(turn) / arcStep));
        for (int i = 1; i < steps; ++i)
        {
            const float angle = turn * static_cast<float>(i) / static_cast<float>(steps);
            const float c = std::cos(angle), s = std::sin(angle);
            chain.push_back({ centre.x + offset.x * c - offset.y * s, centre.y + offset.x * s + offset.y * c });
        }
    };
    // The outline of the union of the segments, their outer joins and the
    // caps: each side's offsets in order, an inner join turning where the
    // two inner offsets cross or else passing through the corner itself. Its
    // edges cover what every segment's rectangle and join's slice drawn one
    // by one would, less the many edges that would cancel.
    auto& left = scratch;
    auto& right = otherSide;
    left.clear();
    right.clear();
    Point previous {};
    float previousLength = 0.0f;
    Point first {}, firstNormal {};
    Point last {}, lastNormal {};
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
    {
        const Point a = points[i];
        const Point b = points[i + 1];
        const float dx = b.x - a.x;
        const float dy = b.y - a.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (! (length > 1.0e-4f))
            continue;
        const Point d { dx / length, dy / length };
        const Point n { -d.y * r, d.x * r };
        if (left.empty())
        {
            first = a;
            firstNormal = n;
        }
        bool innerStartsAtCrossing = false;
        bool leftInner = false;
        if (! left.empty())
        {
            const float turnSin = cross(previous, d);
            const float turnCos = previous.x * d.x + previous.y * d.y;
            if (std::abs(turnSin) > 1.0e-6f || turnCos < 0.0f)
            {
                // The outer side gets a bevel or an arc.
                const bool leftOuter = turnSin <= 0.0f;
                auto& outer = leftOuter ? left : right;
                auto& inner = leftOuter ? right : left;
                const float side = leftOuter ? 1.0f : -1.0f;
                if (join == Join::round)
                {
                    const float turn = std::atan2(std::abs(turnSin), turnCos);
                    if (turn > arcStep)
                        arcBetween(outer, a, { -previous.y * r * side, previous.x * r * side }, leftOuter ? -turn : turn);
                }
                // The two inner offsets cross r tan(turn / 2) before the
                // corner. Where that lies within half of each segment (the
                // other half is the next join's), the inner side turns
                // there, as the union's outline does. Else each segment's
                // inner corner lies r sin(turn) inside the other: where
                // that too is within half of each, the side goes straight
                // from one to the other, the triangle it cuts off the corner
                // covered by both segments (sharp turns, where the crossing
                // lies far off). Else it passes through the corner, where the
                // segments' overlap covers the detour.
                const float half = 0.5f * std::min(length, previousLength);
                const float reach = r * std::abs(turnSin) / std::max(1.0f + turnCos, 1.0e-6f);
                if (turnCos > 0.0f && reach <= half)
                {
                    inner.back() = { inner.back().x - previous.x * reach, inner.back().y - previous.y * reach };
                    innerStartsAtCrossing = true;
                    leftInner = ! leftOuter;
                }
                else if (r * std::abs(turnSin) > half)
                    inner.push_back(a);
            }
        }
        if (! innerStartsAtCrossing || ! leftInner)
            left.push_back({ a.x + n.x, a.y + n.y });
        if (! innerStartsAtCrossing || leftInner)
            right.push_back({ a.x - n.x, a.y - n.y });
        left.push_back({ b.x + n.x, b.y + n.y });
        right.push_back({ b.x - n.x, b.y - n.y });
        previous = d;
        previousLength = length;
        last = b;
        lastNormal = n;
    }
    if (left.empty())
        return;
    // The outline goes along the left side, round the end, back along the
    // right side and round the start. The ends: straight across, or half
    // discs turning through the direction of the line beyond them.
    outline.assign(left.begin(), left.end());
    if (cap == Cap::round)
        arcBetween(outline, last, lastNormal, -std::numbers::pi_v<float>);
    outline.insert(outline.end(), right.rbegin(), right.rend());
    if (cap == Cap::round)
        arcBetween(outline, first, { -firstNormal.x, -firstNormal.y }, -std::numbers::pi_v<float>);
    outline.push_back(left.front());
    addClosedOutline(outline, 1.0f);
}

void CoverageMask::resolveInto(std::uint8_t* pixels, int stride, std::span<Run> runs)
{
    const auto level = [](float sum) { return static_cast<std::uint8_t>(std::min(1.0f, std::abs(sum)) * 255.0f + 0.5f); };
    for (int y = 0; y < h; ++y)
    {
        float* line = cells.data() + static_cast<std::ptrdiff_t>(y) * cellStride();
        std::uint8_t* out = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        // Left of a row's first cell that holds anything the sum is nothing,
        // and right of its last it stays as it is: a thin shape across a
        // wide mask leaves most of its rows' cells empty, and those
        // stretches are filled whole. A narrow mask is summed through.
        int from = 0;
        int to = w;
        if (spans == Spans::kept)
        {
            const auto span = bandSpans[static_cast<std::size_t>(y / rowsABand)];
            from = std::clamp(span.from, 0, w);
            to = std::clamp(span.to, from, w);
        }
        if (w >= 32)
        {
#if defined(__SSE2__)
            const auto zero = _mm_setzero_ps();
            while (from + 4 <= to && _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(line + from), zero)) == 0)
                from += 4;
#endif
            while (from < to && line[from] == 0.0f)
                ++from;
#if defined(__SSE2__)
            while (to - 4 >= from && _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(line + to - 4), zero)) == 0)
                to -= 4;
#endif
            while (to > from && line[to - 1] == 0.0f)
                --to;
        }
        if (from > 0)
            std::memset(out, 0, static_cast<std::size_t>(from));
        float sum = 0.0f;
        int x = from;
#if defined(__SSE2__)
        // The running sum four cells at a time: each cell adds its left
        // neighbours within the four by two shifted adds, then the sum so far.
        const auto magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const auto one = _mm_set1_ps(1.0f), levels = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
        const auto none = _mm_setzero_ps();
        auto carry = _mm_setzero_ps();
        for (; x + 4 <= to; x += 4)
        {
            auto v = _mm_loadu_ps(line + x);
            // Between a thin shape's crossings of a row its cells are empty
            // and the sum stays as it is: those stretches are filled with
            // its level, as the sums would give.
            if (_mm_movemask_ps(_mm_cmpneq_ps(v, none)) == 0)
            {
                const auto held = level(_mm_cvtss_f32(carry));
                const std::uint32_t bytes = 0x01010101u * held;
                do
                {
                    std::memcpy(out + x, &bytes, sizeof bytes);
                    x += 4;
                } while (x + 4 <= to && _mm_movemask_ps(_mm_cmpneq_ps(v = _mm_loadu_ps(line + x), none)) == 0);
                if (x + 4 > to)
                    break;
            }
            v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
            v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
            v = _mm_add_ps(v, carry);
            carry = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
            _mm_storeu_ps(line + x, none);
            const auto cover = _mm_add_ps(_mm_mul_ps(_mm_min_ps(_mm_and_ps(v, magnitude), one), levels), half);
            const auto words = _mm_packs_epi32(_mm_cvttps_epi32(cover), _mm_setzero_si128());
            const auto bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
            std::memcpy(out + x, &bytes, sizeof bytes);
        }
        sum = _mm_cvtss_f32(carry);
#endif
        for (; x < to; ++x)
        {
            sum += line[x];
            line[x] = 0.0f;
            out[x] = level(sum);
        }
        const auto rest = level(sum);
        if (to < w)
            std::memset(out + to, rest, static_cast<std::size_t>(w - to));
        if (static_cast<std::size_t>(y) < runs.size())
            runs[static_cast<std::size_t>(y)] = { from, rest == 0 ? to : w };
        // Left of from and right of to the cells are already empty, but
        // for the spare ones past the side.
        std::fill_n(line + w, cellStride() - w, 0.0f);
    }
    emptied = true;
}

} // namespace tramelo

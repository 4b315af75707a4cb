#include "app/helpers/media/coverage_mask.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
    w = std::max(0, width);
    h = std::max(0, height);
    cells.assign(static_cast<std::size_t>(w + 2) * static_cast<std::size_t>(h), 0.0f);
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
    float x = a.x + (top - a.y) * slope;
    // The columns one full row of the edge spans, inverted: the ramp's step.
    const float fullRowStep = slope != 0.0f ? 1.0f / std::abs(slope) : 0.0f;
    const int stride = w + 2;
    const int firstRow = static_cast<int>(top);
    const int lastRow = std::min(h - 1, static_cast<int>(std::ceil(bottom)) - 1);
    float* line = cells.data() + static_cast<std::ptrdiff_t>(firstRow) * stride;
    for (int row = firstRow; row <= lastRow; ++row, line += stride)
    {
        const bool partial = row == firstRow || row == lastRow;
        const float dy = partial ? std::min(static_cast<float>(row + 1), bottom) - std::max(static_cast<float>(row), top) : 1.0f;
        // The ends were kept inside the cells, so the steps between stay
        // there but for rounding, which the row's two spare cells take.
        const float next = x + slope * dy;
        const float d = dy * direction;
        const float x0 = std::max(0.0f, std::min(x, next));
        const float x1 = std::max(x, next);
        // Both are at least zero, where a cast rounds down.
        const int x0i = static_cast<int>(x0);
        const float x0Floor = static_cast<float>(x0i);
        const int x1i = static_cast<int>(x1) + (static_cast<float>(static_cast<int>(x1)) < x1 ? 1 : 0);
        const float x1Ceil = static_cast<float>(x1i);
        if (x1i <= x0i + 1)
        {
            // Within one column: the cover splits at the edge's mean x.
            const float mid = 0.5f * (x + next) - x0Floor;
            line[x0i] += d - d * mid;
            line[x0i + 1] += d * mid;
        }
        else
        {
            // Across columns: a ramp, its partial ends as triangles.
            const float s = partial ? 1.0f / (x1 - x0) : fullRowStep;
            const float x0f = x0 - x0Floor;
            const float a0 = 0.5f * s * (1.0f - x0f) * (1.0f - x0f);
            const float x1f = x1 - x1Ceil + 1.0f;
            const float am = 0.5f * s * x1f * x1f;
            line[x0i] += d * a0;
            if (x1i == x0i + 2)
                line[x0i + 1] += d * (1.0f - a0 - am);
            else
            {
                const float a1 = s * (1.5f - x0f);
                line[x0i + 1] += d * (a1 - a0);
                const float step = d * s;
                for (int column = x0i + 2; column < x1i - 1; ++column)
                    line[column] += step;
                const float a2 = a1 + static_cast<float>(x1i - x0i - 3) * s;
                line[x1i - 1] += d * (1.0f - a2 - am);
            }
            line[x1i] += d * am;
        }
        x = next;
    }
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
    const bool forward = area >= 0.0f;
    const auto edge = [&](Point from, Point to) { forward ? addEdge(from, to) : addEdge(to, from); };
    for (std::size_t i = 0; i < last; ++i)
        edge(points[i], points[i + 1]);
    edge(points[last], points[0]);
}

void CoverageMask::addPolygon(std::span<const Point> points) { addWound(points); }

void CoverageMask::addArc(Point centre, float radius, float from, float to)
{
    // A pie slice from the centre, turning from one offset to the other.
    const float turn = to - from;
    const int steps = std::max(1, static_cast<int>(std::ceil(std::abs(turn) / largestArcStep(radius))));
    scratch.clear();
    scratch.push_back(centre);
    const float step = turn / static_cast<float>(steps);
    for (int i = 0; i <= steps; ++i)
    {
        const float angle = from + step * static_cast<float>(i);
        scratch.push_back({ centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle) });
    }
    addWound(scratch);
}

void CoverageMask::strokePolyline(std::span<const Point> points, float strokeWidth, Join join, Cap cap)
{
    const float r = strokeWidth * 0.5f;
    if (! (r > 0.0f))
        return;
    // Turns below this are filled with a bevel even for a rounded join: the
    // arc would stray from its chord by under a twentieth of a pixel.
    const float roundFrom = largestArcStep(r);
    bool havePrevious = false;
    Point previous {};
    Point first {};
    Point firstDirection {};
    Point lastEnd {};
    Point lastDirection {};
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
        const Point quad[] { { a.x + n.x, a.y + n.y }, { b.x + n.x, b.y + n.y }, { b.x - n.x, b.y - n.y }, { a.x - n.x, a.y - n.y } };
        addWound(quad);
        if (havePrevious)
        {
            // The gap on the outer side of the turn, between the two
            // segments' ends: a bevel's triangle or a rounded slice.
            const float turnSin = cross(previous, d);
            const float side = turnSin > 0.0f ? -1.0f : 1.0f;
            const Point from { -previous.y * r * side, previous.x * r * side };
            const Point to { n.x * side, n.y * side };
            const float turn = join == Join::round ? std::atan2(std::abs(turnSin), previous.x * d.x + previous.y * d.y) : 0.0f;
            if (turn > roundFrom)
            {
                const float start = std::atan2(from.y, from.x);
                addArc(a, r, start, start + (turnSin > 0.0f ? turn : -turn));
            }
            else if (std::abs(turnSin) > 1.0e-6f)
            {
                const Point wedge[] { a, { a.x + from.x, a.y + from.y }, { a.x + to.x, a.y + to.y } };
                addWound(wedge);
            }
        }
        else
        {
            first = a;
            firstDirection = d;
        }
        havePrevious = true;
        previous = d;
        lastEnd = b;
        lastDirection = d;
    }
    if (! havePrevious || cap != Cap::round)
        return;
    // Half discs beyond both ends.
    const auto capAt = [&](Point centre, Point direction) {
        const float start = std::atan2(-direction.x, direction.y); // the offset turning through the direction
        addArc(centre, r, start, start + std::numbers::pi_v<float>);
    };
    capAt(lastEnd, lastDirection);
    capAt(first, { -firstDirection.x, -firstDirection.y });
}

void CoverageMask::resolveInto(std::uint8_t* pixels, int stride) const
{
    const int cellStride = w + 2;
    for (int y = 0; y < h; ++y)
    {
        const float* line = cells.data() + static_cast<std::ptrdiff_t>(y) * cellStride;
        std::uint8_t* out = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        float sum = 0.0f;
        for (int x = 0; x < w; ++x)
        {
            sum += line[x];
            out[x] = static_cast<std::uint8_t>(std::min(1.0f, std::abs(sum)) * 255.0f + 0.5f);
        }
    }
}

} // namespace tramelo

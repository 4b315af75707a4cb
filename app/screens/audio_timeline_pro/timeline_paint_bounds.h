#pragma once

// Boxes of the canvas are computed in doubles and can lie far off it at close
// zoom (8 px/ms over a long project), where a float loses the pixel and an
// int beyond range is undefined. They are cut to the canvas, widened by a
// margin larger than any corner or stroke, before they become float or int.

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace tramelo
{

// Larger than any corner radius or stroke drawn on such a box.
inline constexpr double offCanvasMargin = 16.0;

// The part of box within canvas ± margin; none when a coordinate is not
// finite or nothing is left.
inline std::optional<juce::Rectangle<float>> cutToCanvas(double left, double top, double right, double bottom,
                                                         juce::Rectangle<double> canvas, double margin)
{
    if (! std::isfinite(left) || ! std::isfinite(top) || ! std::isfinite(right) || ! std::isfinite(bottom))
        return std::nullopt;
    const auto area = canvas.expanded(margin);
    const auto l = std::max(left, area.getX());
    const auto t = std::max(top, area.getY());
    const auto r = std::min(right, area.getRight());
    const auto b = std::min(bottom, area.getBottom());
    if (! (r > l) || ! (b > t))
        return std::nullopt;
    return juce::Rectangle<double>(l, t, r - l, b - t).toFloat();
}

// The canvas as the graphics context clips it, 0..width across.
inline juce::Rectangle<double> paintedCanvas(const juce::Graphics& g, double width)
{
    const auto clip = g.getClipBounds().toDouble();
    return { 0.0, clip.getY(), std::max(width, 0.0), clip.getHeight() };
}

// The clip kept to box widened by margin, in whole pixels. A path filled
// under the canvas's clip builds its coverage table over every row of the
// canvas; kept to its own box it builds only its own rows, the same pixels.
inline juce::Rectangle<int> clipAround(const juce::Graphics& g, juce::Rectangle<double> box, int margin)
{
    const auto clip = g.getClipBounds().expanded(1).toDouble();
    const auto l = std::max(std::floor(box.getX()) - margin, clip.getX());
    const auto t = std::max(std::floor(box.getY()) - margin, clip.getY());
    const auto r = std::min(std::ceil(box.getRight()) + margin, clip.getRight());
    const auto b = std::min(std::ceil(box.getBottom()) + margin, clip.getBottom());
    if (! (r > l) || ! (b > t))
        return {};
    return juce::Rectangle<double>(l, t, r - l, b - t).toNearestInt();
}

struct CanvasPoint
{
    double x = 0.0, y = 0.0;
};

// The stretch of a polyline whose x never decreases that lies within
// xMin..xMax, its ends moved onto those bounds along their segments.
inline std::vector<juce::Point<float>> polylineWithin(const std::vector<CanvasPoint>& points, double xMin, double xMax)
{
    std::vector<juce::Point<float>> kept;
    const auto at = [](const CanvasPoint& a, const CanvasPoint& b, double x) {
        const auto span = b.x - a.x;
        const auto y = span > 0.0 ? a.y + (b.y - a.y) * (x - a.x) / span : a.y;
        return juce::Point<double>(x, y).toFloat();
    };
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        const auto& p = points[i];
        if (! std::isfinite(p.x) || ! std::isfinite(p.y))
            return {};
        if (p.x < xMin)
        {
            if (i + 1 < points.size() && points[i + 1].x >= xMin)
                kept.push_back(at(p, points[i + 1], xMin));
            continue;
        }
        if (p.x > xMax)
        {
            if (i > 0 && points[i - 1].x <= xMax)
                kept.push_back(at(points[i - 1], p, xMax));
            break;
        }
        kept.push_back(juce::Point<double>(p.x, p.y).toFloat());
    }
    return kept;
}

} // namespace tramelo

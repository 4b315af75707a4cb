#include "app/screens/audio_timeline_pro/timeline_grid_paint.h"

#include "app/screens/audio_timeline_pro/timeline_paint_sprites.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tramelo
{
namespace
{
// More bars than this in one width are far under a pixel apart; the cap
// keeps a zoom or tempo from outside from turning the loop endless.
constexpr double maximumBarsDrawn = 100000.0;

void fillLine(juce::Graphics& g, juce::Image* bitmap, juce::Colour colour, juce::Rectangle<float> line)
{
    g.setColour(colour);
    if (! fillRectIntoBitmap(g, bitmap, line, colour))
        g.fillRect(line);
}

void verticalLine(juce::Graphics& g, juce::Image* bitmap, juce::Colour colour, double x, float width, juce::Rectangle<float> span)
{
    fillLine(g, bitmap, colour, { static_cast<float>(x) - width / 2.0f, span.getY(), width, span.getHeight() });
}

// The device pixel columns a lane's piled lines can show in: the lane's
// width, cut to what the canvas draws.
struct DeviceColumns
{
    double scale = 1.0;
    std::int64_t first = 0, end = 0;
};

DeviceColumns deviceColumns(const juce::Graphics& g, double width)
{
    const auto ratio = static_cast<double>(g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto scale = std::isfinite(ratio) && ratio > 0.0 ? ratio : 1.0;
    const auto clip = g.getClipBounds();
    const auto from = std::max(std::floor(static_cast<double>(clip.getX()) * scale), 0.0);
    const auto to = std::min(std::ceil(static_cast<double>(clip.getRight()) * scale), std::ceil(width * scale));
    if (! (from < to))
        return { scale, 0, 0 };
    return { scale, static_cast<std::int64_t>(from), static_cast<std::int64_t>(to) };
}

// One kind of line (bars, beats or divisions). Lines a pixel or more apart
// are drawn one by one. Closer ones would pile hundreds of fills into each
// pixel column once the bars are narrow (seconds a frame, fully zoomed out
// at a fast tempo): their cover is counted per device pixel column and each
// column filled once, over exactly that column, with the alpha the pile adds
// up to, the piles of each kind after all lines. A pile off the column grid
// would straddle two columns and leave the lane's last one bare, and piles
// laid down as each kind leaves a column would stack in an order that
// changes from column to column: either makes the wash uneven.
class GridLines
{
public:
    GridLines(juce::Graphics& context, juce::Image* into, juce::Colour lineColour, float lineWidth, juce::Rectangle<float> lineSpan,
              double spacingPx, DeviceColumns shown)
        : g(context), bitmap(into), colour(lineColour), width(lineWidth), span(lineSpan), dense(spacingPx < 1.0), columns(shown)
    {
        if (dense)
            counts.assign(static_cast<std::size_t>(columns.end - columns.first), 0.0);
    }
    GridLines(const GridLines&) = delete;
    GridLines& operator=(const GridLines&) = delete;

    // The lines first..last at x = x0 + j * step, those within 0..right.
    void run(double x0, double step, std::int64_t first, std::int64_t last, double right)
    {
        for (auto j = first; j <= last; ++j)
        {
            const auto x = x0 + static_cast<double>(j) * step;
            if (x < 0.0 || x > right)
                continue;
            if (! dense)
            {
                verticalLine(g, bitmap, colour, x, width, span);
                continue;
            }
            // Every line of this run between the centres of the same two
            // columns, counted at once: each line's share goes to the nearer
            // column, as the line's own cover would.
            const auto centre = x * columns.scale - 0.5;
            const auto left = std::floor(centre);
            const auto next = std::max(static_cast<double>(j) + 1.0, std::ceil(((left + 1.5) / columns.scale - x0) / step));
            const auto upTo = std::min(next, static_cast<double>(last) + 1.0);
            const auto count = upTo - static_cast<double>(j);
            const auto lastCentre = (x0 + (upTo - 1.0) * step) * columns.scale - 0.5;
            const auto toRight = std::clamp(count * ((centre + lastCentre) / 2.0 - left), 0.0, count);
            add(left, count - toRight);
            add(left + 1.0, toRight);
            j = static_cast<std::int64_t>(upTo) - 1;
        }
    }

    // The piles, each over its one device column. A line covers its width
    // in columns, so a column holds that many times its count of lines.
    void drawPiles()
    {
        const auto clear = 1.0 - static_cast<double>(colour.getFloatAlpha());
        const auto depth = static_cast<double>(width) * columns.scale;
        const auto columnWidth = static_cast<float>(1.0 / columns.scale);
        for (std::size_t i = 0; i < counts.size(); ++i)
        {
            if (! (counts[i] > 0.0))
                continue;
            const auto piled = colour.withAlpha(static_cast<float>(1.0 - std::pow(clear, counts[i] * depth)));
            const auto left = static_cast<double>(columns.first + static_cast<std::int64_t>(i)) / columns.scale;
            fillLine(g, bitmap, piled, { static_cast<float>(left), span.getY(), columnWidth, span.getHeight() });
        }
    }

private:
    void add(double column, double lines)
    {
        if (column >= static_cast<double>(columns.first) && column < static_cast<double>(columns.end))
            counts[static_cast<std::size_t>(static_cast<std::int64_t>(column) - columns.first)] += lines;
    }

    juce::Graphics& g;
    juce::Image* bitmap;
    juce::Colour colour;
    float width;
    juce::Rectangle<float> span;
    bool dense;
    DeviceColumns columns;
    std::vector<double> counts;
};
} // namespace

void paintTimelineGrid(juce::Graphics& g, juce::Rectangle<float> size, std::int64_t denominator, std::int64_t numerator,
                       std::int64_t divisionsPerBar, double tempoBpm, double pixelsPerMs, double scrollMs, double width, juce::Image* bitmap)
{
    if (! std::isfinite(pixelsPerMs) || pixelsPerMs <= 0.0 || ! std::isfinite(scrollMs) || ! std::isfinite(width) || width <= 0.0)
        return;
    const auto tempo = std::isfinite(tempoBpm) && tempoBpm > 0.0 ? tempoBpm : 120.0;
    const auto beats = static_cast<double>(std::max<std::int64_t>(numerator, 1));
    const auto divisions = std::max<std::int64_t>(divisionsPerBar, 1);
    const auto barMs = 60000.0 / tempo * beats * 4.0 / static_cast<double>(std::max<std::int64_t>(denominator, 1));
    if (! std::isfinite(barMs) || barMs <= 0.0)
        return;
    const auto beatMs = barMs / beats;
    const auto divisionMs = barMs / static_cast<double>(divisions);

    const auto strength = 0.35 + 0.65 * std::clamp((barMs * pixelsPerMs - 3.0) / 18.0, 0.0, 1.0);
    const auto barColour = juce::Colour(0xFFF4F4F4).withAlpha(static_cast<float>(0.3 * strength));
    const auto beatColour = juce::Colours::white.withAlpha(static_cast<float>(0.06 * strength));
    const auto divisionColour = juce::Colours::white.withAlpha(static_cast<float>(0.04 * strength));

    const auto endMs = width / pixelsPerMs + scrollMs;
    const auto firstBar = std::max(std::floor(scrollMs / barMs), 0.0);
    const auto lastBar = std::min(std::max(std::ceil(endMs / barMs), 0.0), firstBar + maximumBarsDrawn);
    if (! std::isfinite(firstBar) || ! std::isfinite(lastBar))
        return;
    const auto first = static_cast<std::int64_t>(firstBar);
    const auto last = static_cast<std::int64_t>(lastBar);
    const auto shown = deviceColumns(g, width);
    GridLines bars(g, bitmap, barColour, 1.0f, size, barMs * pixelsPerMs, shown);
    GridLines divisionLines(g, bitmap, divisionColour, 1.0f, size, divisionMs * pixelsPerMs, shown);
    GridLines beatLines(g, bitmap, beatColour, 1.1f, size, beatMs * pixelsPerMs, shown);

    for (auto i = first; i <= last; ++i)
    {
        const auto barStart = static_cast<double>(i) * barMs;
        bars.run((barStart - scrollMs) * pixelsPerMs, 0.0, 0, 0, width);
        const auto fromDivision = std::max(std::ceil((scrollMs - barStart) / divisionMs), 1.0);
        const auto toDivision = std::min(std::floor((endMs - barStart) / divisionMs), static_cast<double>(divisions - 1));
        if (std::isfinite(fromDivision) && std::isfinite(toDivision) && fromDivision <= toDivision)
            divisionLines.run((barStart - scrollMs) * pixelsPerMs, divisionMs * pixelsPerMs, static_cast<std::int64_t>(fromDivision),
                              static_cast<std::int64_t>(toDivision), width);
        // Beats outside the width draw nothing; a huge metre is not walked.
        const auto fromBeat = std::max(std::ceil((scrollMs - barStart) / beatMs), 1.0);
        const auto toBeat = std::min(std::floor((endMs - barStart) / beatMs), beats - 1.0);
        if (std::isfinite(fromBeat) && std::isfinite(toBeat) && fromBeat <= toBeat)
            beatLines.run((barStart - scrollMs) * pixelsPerMs, beatMs * pixelsPerMs, static_cast<std::int64_t>(fromBeat),
                          static_cast<std::int64_t>(toBeat), width);
    }
    // Drawn in the order a bar draws its lines: bar, divisions, beats.
    bars.drawPiles();
    divisionLines.drawPiles();
    beatLines.drawPiles();
}

void SampleDropGhostGridPainter::paint(juce::Graphics& g, juce::Rectangle<float> size) const
{
    paintTimelineGrid(g, size, timeSignatureDenominator, timeSignatureNumerator, divisionsPerBar, tempoBpm, pixelsPerMs, scrollMs,
                      size.getWidth());
}

} // namespace tramelo

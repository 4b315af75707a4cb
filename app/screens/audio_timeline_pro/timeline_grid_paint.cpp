#include "app/screens/audio_timeline_pro/timeline_grid_paint.h"

#include "app/screens/audio_timeline_pro/timeline_paint_sprites.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
// More bars than this in one width are far under a pixel apart; the cap
// keeps a zoom or tempo from outside from turning the loop endless.
constexpr double maximumBarsDrawn = 100000.0;

void verticalLine(juce::Graphics& g, juce::Image* bitmap, juce::Colour colour, double x, float width, juce::Rectangle<float> span)
{
    const juce::Rectangle<float> line(static_cast<float>(x) - width / 2.0f, span.getY(), width, span.getHeight());
    if (! fillRectIntoBitmap(g, bitmap, line, colour))
        g.fillRect(line);
}

// One kind of line (bars, beats or divisions). Lines a pixel or more apart
// are drawn one by one. Closer ones would pile hundreds of fills into each
// pixel column once the bars are narrow (seconds a frame, fully zoomed out
// at a fast tempo): those of one column are drawn as one line, its alpha
// what the pile of them adds up to.
class GridLines
{
public:
    GridLines(juce::Graphics& context, juce::Image* into, juce::Colour lineColour, float lineWidth, juce::Rectangle<float> lineSpan,
              double spacingPx)
        : g(context), bitmap(into), colour(lineColour), width(lineWidth), span(lineSpan), dense(spacingPx < 1.0)
    {
    }
    ~GridLines() { flush(); }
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
                g.setColour(colour);
                verticalLine(g, bitmap, colour, x, width, span);
                continue;
            }
            // Every line of this run in the same column as x, counted at once.
            const auto column = std::floor(x);
            const auto next = std::max(static_cast<double>(j) + 1.0, std::ceil((column + 1.0 - x0) / step));
            const auto upTo = std::min(next, static_cast<double>(last) + 1.0);
            add(x, column, upTo - static_cast<double>(j));
            j = static_cast<std::int64_t>(upTo) - 1;
        }
    }

private:
    void add(double x, double column, double count)
    {
        if (pending > 0.0 && column == pendingColumn)
        {
            pending += count;
            return;
        }
        flush();
        pendingX = x;
        pendingColumn = column;
        pending = count;
    }

    void flush()
    {
        if (! (pending > 0.0))
            return;
        const auto alpha = 1.0 - std::pow(1.0 - static_cast<double>(colour.getFloatAlpha()), pending);
        const auto piled = colour.withAlpha(static_cast<float>(alpha));
        g.setColour(piled);
        verticalLine(g, bitmap, piled, pendingX, width, span);
        pending = 0.0;
    }

    juce::Graphics& g;
    juce::Image* bitmap;
    juce::Colour colour;
    float width;
    juce::Rectangle<float> span;
    bool dense;
    double pendingX = 0.0, pendingColumn = 0.0, pending = 0.0;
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
    GridLines bars(g, bitmap, barColour, 1.0f, size, barMs * pixelsPerMs);
    GridLines divisionLines(g, bitmap, divisionColour, 1.0f, size, divisionMs * pixelsPerMs);
    GridLines beatLines(g, bitmap, beatColour, 1.1f, size, beatMs * pixelsPerMs);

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
}

void SampleDropGhostGridPainter::paint(juce::Graphics& g, juce::Rectangle<float> size) const
{
    paintTimelineGrid(g, size, timeSignatureDenominator, timeSignatureNumerator, divisionsPerBar, tempoBpm, pixelsPerMs, scrollMs,
                      size.getWidth());
}

} // namespace tramelo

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
    const auto inView = [width](double x) { return x >= 0.0 && x <= width; };

    for (auto i = first; i <= last; ++i)
    {
        const auto barStart = static_cast<double>(i) * barMs;
        const auto barX = (barStart - scrollMs) * pixelsPerMs;
        if (inView(barX))
        {
            g.setColour(barColour);
            verticalLine(g, bitmap, barColour, barX, 1.0f, size);
        }
        const auto fromDivision = std::max(std::ceil((scrollMs - barStart) / divisionMs), 1.0);
        const auto toDivision = std::min(std::floor((endMs - barStart) / divisionMs), static_cast<double>(divisions - 1));
        if (std::isfinite(fromDivision) && std::isfinite(toDivision) && fromDivision <= toDivision)
        {
            g.setColour(divisionColour);
            for (auto j = static_cast<std::int64_t>(fromDivision); j <= static_cast<std::int64_t>(toDivision); ++j)
                if (const auto x = (barStart + static_cast<double>(j) * divisionMs - scrollMs) * pixelsPerMs; inView(x))
                    verticalLine(g, bitmap, divisionColour, x, 1.0f, size);
        }
        // Beats outside the width draw nothing; a huge metre is not walked.
        const auto fromBeat = std::max(std::ceil((scrollMs - barStart) / beatMs), 1.0);
        const auto toBeat = std::min(std::floor((endMs - barStart) / beatMs), beats - 1.0);
        if (std::isfinite(fromBeat) && std::isfinite(toBeat) && fromBeat <= toBeat)
        {
            g.setColour(beatColour);
            for (auto j = static_cast<std::int64_t>(fromBeat); j <= static_cast<std::int64_t>(toBeat); ++j)
                if (const auto x = (barStart + static_cast<double>(j) * beatMs - scrollMs) * pixelsPerMs; inView(x))
                    verticalLine(g, bitmap, beatColour, x, 1.1f, size);
        }
    }
}

void SampleDropGhostGridPainter::paint(juce::Graphics& g, juce::Rectangle<float> size) const
{
    paintTimelineGrid(g, size, timeSignatureDenominator, timeSignatureNumerator, divisionsPerBar, tempoBpm, pixelsPerMs, scrollMs,
                      size.getWidth());
}

} // namespace tramelo

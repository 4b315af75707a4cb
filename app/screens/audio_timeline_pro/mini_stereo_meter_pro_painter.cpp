/*
 * Paints two upright level lanes side by side over a dark box with scale lines. paint() reads both
 * channels from one copy of the frame, or from a default frame when there is none, and
 * drawMiniMeterLane() draws a channel from the bottom up. The box and the scale lines come first,
 * so the level bars lie over them.
 */
#include "app/screens/audio_timeline_pro/mini_stereo_meter_pro_painter.h"

#include "app/helpers/timeline/dbfs_meter_visuals.h"

namespace tramelo
{
namespace
{

constexpr double scaleLinesDbfs[] = { -36.0, -24.0, -15.0, -10.0, -6.0, -3.0 };

// In a lane 40 px high, units of 0.5 and 0.75 give r = 20 and p = 30: the bar fills the lower 20
// px, the fainter stretch the 10 px above it, and the tick sits 30 px from the bottom.
void drawMiniMeterLane(juce::Graphics& g, juce::Rectangle<float> lane, double rms, double peak)
{
    const auto height = lane.getHeight();
    const auto bottom = lane.getBottom();
    g.setColour(juce::Colours::white.withAlpha(0.04f));
    g.fillRect(lane);

    const auto r = static_cast<float>(DbfsMeterVisuals::ampToUnit(rms)) * height;
    if (r > 0.0f)
    {
        g.setGradientFill(DbfsMeterVisuals::verticalGradient(0.94f, lane));
        g.fillRect(lane.withTop(bottom - r));
    }
    const auto p = static_cast<float>(DbfsMeterVisuals::ampToUnit(peak)) * height;
    if (p > r)
    {
        g.setGradientFill(DbfsMeterVisuals::verticalGradient(0.32f, lane));
        g.fillRect(lane.withTop(bottom - p).withBottom(bottom - r));
    }
    if (p > 0.5f)
    {
        // y grows downwards, so a higher peak gives a smaller y; the limit keeps the tick inside
        // the lane.
        const auto y = juce::jlimit(lane.getY(), bottom, bottom - p);
        g.setColour(DbfsMeterVisuals::peakTickColour(DbfsMeterVisuals::ampToDbfs(peak)));
        g.drawLine(lane.getX(), y, lane.getRight(), y, 1.0f);
    }
}

} // namespace

MiniStereoMeterProPainter::MiniStereoMeterProPainter(std::shared_ptr<const MeterFrame> frameToPaint)
    : frame(std::move(frameToPaint))
{
}

void MiniStereoMeterProPainter::paint(juce::Graphics& g, juce::Rectangle<float> bounds) const
{
    const MeterFrame levels = frame != nullptr ? *frame : MeterFrame {};
    const auto w = bounds.getWidth();
    const auto h = bounds.getHeight();

    g.setColour(juce::Colour(0xFF1A2230).withAlpha(0.95f));
    g.fillRect(bounds);
    // Stroked on the outline, half of it outside.
    juce::Path outline;
    outline.addRectangle(bounds);
    g.setColour(juce::Colours::white.withAlpha(0.1f));
    g.strokePath(outline, juce::PathStrokeType(1.0f));

    g.setColour(juce::Colours::white.withAlpha(0.06f));
    for (const auto dbfs : scaleLinesDbfs)
    {
        const auto y = bounds.getY() + h * (1.0f - static_cast<float>(DbfsMeterVisuals::dbfsToUnit(dbfs)));
        g.drawLine(bounds.getX() + 1.0f, y, bounds.getX() + w - 1.0f, y, 1.0f);
    }

    // Half a pixel separates the lanes: a box 8.5 px wide gives two lanes of 4 px, the second
    // starting at 4.5.
    const auto laneWidth = (w - 0.5f) / 2.0f;
    drawMiniMeterLane(g, bounds.withWidth(laneWidth), levels.rmsLeft(), levels.peakLeft());
    drawMiniMeterLane(g, bounds.withX(bounds.getX() + laneWidth + 0.5f).withWidth(laneWidth), levels.rmsRight(),
             levels.peakRight());
}

} // namespace tramelo

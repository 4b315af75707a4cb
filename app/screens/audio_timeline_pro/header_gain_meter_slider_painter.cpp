/*
 * Paints a row's gain as a horizontal fill with the left and right levels laid over it. paint()
 * takes the track from trackIn(), clips to its rounded shape and layers base, gain fill, the two
 * lanes and the unity tick in that order. shouldRepaint() compares the frame pointer, not the
 * levels, so a frame must not change in place once it is handed over.
 */
#include "app/screens/audio_timeline_pro/header_gain_meter_slider_painter.h"

#include "app/helpers/timeline/dbfs_meter_visuals.h"
#include "embedding/common/checked_clamp.h"

namespace tramelo
{
namespace
{

// Rounded ends of half the height. JUCE limits each corner radius to half
// of its own side, so a large radius would round a thin lane into a needle.
float fullyRounded(juce::Rectangle<float> area) noexcept
{
    return juce::jmin(area.getWidth(), area.getHeight()) / 2.0f;
}

// Lengths are shares of the lane's width. In a lane 120 px wide, units of 0.5 and 0.75 give r = 60
// and p = 90: a bar of 60 px, a fainter stretch of 30 px after it and a tick at 90.
void drawGainTrackLane(juce::Graphics& g, juce::Rectangle<float> lane, double rms, double peak)
{
    const auto length = lane.getWidth();
    g.setColour(juce::Colours::white.withAlpha(0.045f));
    g.fillRoundedRectangle(lane, fullyRounded(lane));

    const auto r = static_cast<float>(DbfsMeterVisuals::ampToUnit(rms)) * length;
    if (r > 0.5f)
    {
        g.setGradientFill(DbfsMeterVisuals::horizontalGradient(0.86f, lane));
        const auto bar = lane.withWidth(r);
        g.fillRoundedRectangle(bar, fullyRounded(bar));
    }
    const auto p = static_cast<float>(DbfsMeterVisuals::ampToUnit(peak)) * length;
    // A peak at or below the RMS level draws no stretch, so the width p - r stays positive.
    if (p > r + 0.5f)
    {
        g.setGradientFill(DbfsMeterVisuals::horizontalGradient(0.3f, lane));
        g.fillRect(lane.withX(lane.getX() + r).withWidth(p - r));
    }
    if (p > 0.5f)
    {
        const auto x = juce::jlimit(lane.getX(), lane.getRight(), lane.getX() + p);
        g.setColour(DbfsMeterVisuals::peakTickColour(DbfsMeterVisuals::ampToDbfs(peak)).withAlpha(0.72f));
        g.drawLine(x, lane.getY(), x, lane.getBottom(), 1.0f);
    }
}

} // namespace

HeaderGainMeterSliderPainter::HeaderGainMeterSliderPainter(std::shared_ptr<const MeterFrame> frameToPaint,
                                                           double fraction)
    : frame(std::move(frameToPaint))
    , gainFraction(finiteClamp(fraction, 0.0, 1.0, 0.0))
{
}

void HeaderGainMeterSliderPainter::paint(juce::Graphics& g, juce::Rectangle<float> bounds) const
{
    const MeterFrame levels = frame != nullptr ? *frame : MeterFrame {};
    const auto track = trackIn(bounds);
    const auto width = track.getWidth();
    const auto top = track.getY();

    g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(0.2f));
    g.fillRoundedRectangle(track, fullyRounded(track));

    // The clip trims the square ends of the gain fill and the peak stretch to the rounded track,
    // and the saved state gives the caller its own clip back on return.
    const juce::Graphics::ScopedSaveState saved(g);
    juce::Path shape;
    shape.addRoundedRectangle(track, fullyRounded(track));
    g.reduceClipRegion(shape);

    g.setColour(juce::Colour(0xFF0095FF));
    g.fillRect(track.withWidth(static_cast<float>(gainFraction) * width));

    drawGainTrackLane(g, track.withHeight(1.5f), levels.rmsLeft(), levels.peakLeft());
    drawGainTrackLane(g, track.withTrimmedTop(2.5f), levels.rmsRight(), levels.peakRight());

    const auto unity = track.getX() + width * 2.0f / 3.0f;
    g.setColour(juce::Colours::white.withAlpha(0.3f));
    g.drawLine(unity, top + 1.0f, unity, top + 3.0f, 1.0f);
}

juce::Rectangle<float> HeaderGainMeterSliderPainter::trackIn(juce::Rectangle<float> bounds) noexcept
{
    // Bounds 20 px high put the track 8 px down. The width is at least 1 px even for empty bounds.
    return { bounds.getX(), bounds.getY() + (bounds.getHeight() - trackHeight) / 2.0f, juce::jmax(1.0f, bounds.getWidth()), trackHeight };
}

bool HeaderGainMeterSliderPainter::shouldRepaint(const HeaderGainMeterSliderPainter& previous) const noexcept
{
    return frame != previous.frame || gainFraction != previous.gainFraction;
}

} // namespace tramelo

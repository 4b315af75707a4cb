/*
 * Turns amplitudes and dBFS levels into meter positions, colours and held peaks. The gradient
 * stops come from the same dbfsToUnit that places a level, so a colour change sits where that
 * level is drawn. Both gradients share one builder and differ only in the axis they run along.
 * Nothing is stored here: the peak hold takes its state as arguments and returns the next one,
 * which the caller passes back with the time of its last update.
 */
#include "app/helpers/timeline/dbfs_meter_visuals.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{

juce::ColourGradient scaleGradient(float opacity, juce::Point<float> from, juce::Point<float> to)
{
    const auto& colours = DbfsMeterVisuals::gradientColours;
    const auto stops = DbfsMeterVisuals::gradientStops();
    juce::ColourGradient gradient(juce::Colour(colours.front()).withAlpha(opacity), from,
                                  juce::Colour(colours.back()).withAlpha(opacity), to, false);
    // The constructor already sets the first and last colours at 0 and 1, so only the inner ones
    // are added.
    for (std::size_t i = 1; i + 1 < colours.size(); ++i)
        gradient.addColour(stops[i], juce::Colour(colours[i]).withAlpha(opacity));
    return gradient;
}

} // namespace

double DbfsMeterVisuals::ampToDbfs(double amplitude) noexcept
{
    // Written so that NaN falls to silence as well.
    if (! (amplitude > silenceAmplitude))
        return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(std::min(amplitude, 1.0));
}

double DbfsMeterVisuals::dbfsToUnit(double dbfs) noexcept
{
    if (! std::isfinite(dbfs) || dbfs <= floorDbfs)
        return 0.0;
    if (dbfs >= 0.0)
        return 1.0;
    // Two straight pieces meet at 0.5 on the knee: -7.5 dBFS gives 7.5 / 15 * 0.5 + 0.5 = 0.75,
    // and -37.5 dBFS gives 22.5 / 45 * 0.5 = 0.25.
    if (dbfs > kneeDbfs)
        return std::clamp((dbfs - kneeDbfs) / -kneeDbfs * 0.5 + 0.5, 0.5, 1.0);
    return std::clamp((dbfs - floorDbfs) / (kneeDbfs - floorDbfs) * 0.5, 0.0, 0.5);
}

std::array<double, 4> DbfsMeterVisuals::gradientStops() noexcept
{
    return { 0.0, dbfsToUnit(-10.0), dbfsToUnit(-3.0), 1.0 };
}

juce::ColourGradient DbfsMeterVisuals::horizontalGradient(float opacity, juce::Rectangle<float> area)
{
    const auto y = area.getCentreY();
    return scaleGradient(opacity, { area.getX(), y }, { area.getRight(), y });
}

juce::ColourGradient DbfsMeterVisuals::verticalGradient(float opacity, juce::Rectangle<float> area)
{
    const auto x = area.getCentreX();
    return scaleGradient(opacity, { x, area.getBottom() }, { x, area.getY() });
}

juce::Colour DbfsMeterVisuals::peakTickColour(double dbfs) noexcept
{
    if (dbfs >= -0.1)
        return juce::Colour(0xFFE55A5A);
    if (dbfs >= -3.0)
        return juce::Colour(0xFFF39A3A);
    if (dbfs >= -10.0)
        return juce::Colour(0xFFF5D24D);
    if (dbfs >= -18.0)
        return juce::Colour(0xFF7FD96B);
    return juce::Colour(0xFF58BE84);
}

DbfsMeterVisuals::PeakHold DbfsMeterVisuals::advancePeakHold(Time freezeUntil, Time lastUpdate, Time now,
                                                             double levelDb, double heldDb) noexcept
{
    // The held level becomes minus infinity, so the next audible level starts a new hold however
    // low it is.
    if (! std::isfinite(levelDb) || levelDb <= peakHoldSilenceDbfs)
        return { -std::numeric_limits<double>::infinity(), now };
    if (levelDb >= heldDb || ! std::isfinite(heldDb))
        return { levelDb, now + peakHoldTime };
    // Before the freeze ends the span is negative and floors to 0, so the peak stands still. Half
    // a second after it, a peak held at -6 dB has fallen to -11.5.
    const auto from = std::max(lastUpdate, freezeUntil);
    const double elapsedSeconds = std::max<double>(0.0, static_cast<double>((now - from).count()) / 1.0e6);
    return { std::max(levelDb, heldDb - peakFallDbPerSecond * elapsedSeconds), freezeUntil };
}

} // namespace tramelo

/*
 * Turns a dBFS level into a colour and a text, which share one silence test but both treat plus
 * infinity as loud.
 */
#include "app/widgets/meters/technical_level.h"

#include "app/helpers/timeline/dbfs_meter_visuals.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace tramelo
{
namespace
{

constexpr double fullScaleDbfs = -0.1;

bool isSilence(double dbfs)
{
    return ! std::isfinite(dbfs) || dbfs <= DbfsMeterVisuals::peakHoldSilenceDbfs;
}

} // namespace

juce::Colour technicalLevelColor(double dbfs)
{
    // Plus infinity is a clipped level, not silence.
    if (isSilence(dbfs) && dbfs != std::numeric_limits<double>::infinity())
        return juce::Colours::white.withAlpha(0.5f);
    return DbfsMeterVisuals::peakTickColour(dbfs);
}

std::string technicalLevelLabel(double dbfs)
{
    // Tested before silence, so plus infinity reads as full scale; NaN fails this comparison and
    // falls through to the silence text.
    if (dbfs >= fullScaleDbfs)
        return "0.0 dBFS";
    if (isSilence(dbfs))
        return "-∞ dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", dbfs);
    return text;
}

} // namespace tramelo

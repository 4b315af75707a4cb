#pragma once

#include "app/screens/audio_editor/clip_waveform_extractor.h"

#include <cmath>
#include <vector>

namespace tramelo::testing
{

// An overview of a clip's file: a beat every 60/bpm seconds at 150 values per second.
inline ClipWaveformExtractor::Peaks beatOverview(int pointCount, double bpm)
{
    std::vector<double> values(static_cast<std::size_t>(pointCount), 0.05);
    const double period = 150.0 * 60.0 / bpm;
    for (double at = 0.0; at < pointCount; at += period)
        values[static_cast<std::size_t>(std::lround(at)) % values.size()] = 1.0;
    return values;
}

} // namespace tramelo::testing

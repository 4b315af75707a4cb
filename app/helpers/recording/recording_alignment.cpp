/*
 * Splits a take's start into a clip position and a start trim, of which at most one is nonzero.
 */
#include "app/helpers/recording/recording_alignment.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{

std::pair<double, std::chrono::milliseconds> recordingPlacement(double timelineStartMs)
{
    // max(0.0, -0.0) could keep the negative zero.
    const double position = timelineStartMs > 0.0 ? timelineStartMs : 0.0;
    const double trim = std::max(0.0, -timelineStartMs);
    // A start of -12.5 gives position 0.0 and a trim of 13 ms.
    return { position, std::chrono::milliseconds(static_cast<long long>(std::round(trim))) };
}

} // namespace tramelo

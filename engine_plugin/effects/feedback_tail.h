#pragma once

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{

// The longest tail a built-in effect reports, however long its repeats ring.
inline constexpr double longestFeedbackTailSeconds = 20.0;

// How long repeats that come every `repeatSeconds`, each `repeatGain` times
// the one before, take to fall below 0.0005 (about -66 dB) of the first:
// one repeat when the gain is about 0, 0 when there is no repeat time, at
// most longestFeedbackTailSeconds. The gain is taken within [0, 0.999], so
// a loop that never decays still reports a finite tail.
inline double feedbackRingSeconds(double repeatSeconds, double repeatGain) noexcept
{
    const double seconds = std::isfinite(repeatSeconds) ? std::max(repeatSeconds, 0.0) : 0.0;
    if (seconds <= 0.0)
        return 0.0;
    const double gain = std::isfinite(repeatGain) ? std::clamp(repeatGain, 0.0, 0.999) : 0.999;
    if (gain <= 0.0001)
        return std::min(seconds, longestFeedbackTailSeconds);
    const double repeats = std::max(std::ceil(std::log(0.0005) / std::log(gain)), 1.0);
    return std::min(repeats * seconds, longestFeedbackTailSeconds);
}

} // namespace tramelo_engine

#pragma once

#include "embedding/common/checked_clamp.h"

#include <atomic>

namespace tramelo_engine
{

// Process-wide transport values for the built-in effects: written by the
// transport and the device callback, read on any thread, saved and restored
// around offline renders. Atomics, because writer and readers run on
// different threads.
inline std::atomic<double> sharedTransportSeconds { 0.0 };
inline std::atomic<bool> sharedTransportPlaying { false };
inline std::atomic<double> sharedTransportBpm { 120.0 };

inline constexpr double minTransportBpm = 1.0;
inline constexpr double maxTransportBpm = 400.0;

// A tempo inside the transport's range; 120 for one that is not a number.
inline double clampedTransportBpm(double bpm)
{
    return tramelo::finiteClamp(bpm, minTransportBpm, maxTransportBpm, 120.0);
}

} // namespace tramelo_engine

#pragma once

#include "embedding/common/checked_clamp.h"
#include "engine_plugin/engine/render_clock.h"

#include <atomic>

namespace tramelo_engine
{

// Process-wide transport values for the live engine's built-in effects:
// written by the transport and the device callback, read on any thread.
// Atomics, because writer and readers run on different threads. An offline
// render never writes them: it runs on a worker while the editor keeps
// changing these, so it gives its effects values of its own.
inline std::atomic<double> sharedTransportSeconds { 0.0 };
inline std::atomic<bool> sharedTransportPlaying { false };
inline std::atomic<double> sharedTransportBpm { 120.0 };

// Where an effect reads the song position, the playing flag and the tempo:
// the live transport's values unless an offline render gives its own.
struct TransportSource
{
    const std::atomic<double>* seconds = &sharedTransportSeconds;
    const std::atomic<bool>* playing = &sharedTransportPlaying;
    const std::atomic<double>* bpm = &sharedTransportBpm;
    // The live engine's render pass: each sample's timeline time, a loop's
    // wrap inside the block included. None: time runs on from the block start.
    const RenderClock* pass = nullptr;
};

// One offline render's transport values, written by its render loop alone.
struct TransportValues
{
    std::atomic<double> seconds { 0.0 };
    std::atomic<bool> playing { false };
    std::atomic<double> bpm { 120.0 };

    TransportSource source() const noexcept { return { &seconds, &playing, &bpm }; }
};

inline constexpr double minTransportBpm = 1.0;
inline constexpr double maxTransportBpm = 400.0;

// A tempo inside the transport's range; 120 for one that is not a number.
inline double clampedTransportBpm(double bpm)
{
    return tramelo::finiteClamp(bpm, minTransportBpm, maxTransportBpm, 120.0);
}

} // namespace tramelo_engine

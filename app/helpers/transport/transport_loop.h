#pragma once

// The loop arithmetic of the editor's transport clock. Loop bounds are whole
// milliseconds; a loop is valid when start < end. Positions at or after the
// loop end wrap into the loop; positions before the loop start never move.

#include <chrono>
#include <cstdint>

namespace tramelo
{

struct TransportLoop
{
    bool enabled = false;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;

    bool isActive() const noexcept { return enabled && startMs < endMs; }
    double lengthSeconds() const noexcept { return (static_cast<double>(endMs) - static_cast<double>(startMs)) / 1000.0; }
};

// The loop as the engine plays it: a start stored before 0 (a project file
// may hold one) loops from 0, as the engine stores it.
inline TransportLoop playedTransportLoop(bool enabled, std::int64_t startMs, std::int64_t endMs) noexcept
{
    return { enabled, startMs > 0 ? startMs : 0, endMs };
}

std::chrono::microseconds wrapTransportClockToLoop(std::chrono::microseconds position, const TransportLoop& loop);

// Whether the position lies before the loop's end: an end past what
// microseconds count (a project file may hold one) is one no position reaches.
bool transportPositionBeforeLoopEnd(std::chrono::microseconds position, std::int64_t endMs) noexcept;

// Whether the move from previous to current (seconds) is the loop coming
// round from its end to its start rather than a step back.
bool transportLoopedFromEndToStart(const TransportLoop& loop, double currentSeconds, double previousSeconds);

// Which of the estimate and the engine position the clock shows: the
// estimate may stay ahead of the (older) engine reply by 4..70 ms inside a
// loop, across its end too; anything else takes the engine's value.
// Non-finite values fall back to the other one, or to 0.
double reconcileLoopedPlayheadSeconds(const TransportLoop& loop, double estimateSeconds, double engineSeconds);

// Seconds rounded to whole microseconds and wrapped into the loop.
double loopedSeconds(const TransportLoop& loop, double seconds);

} // namespace tramelo

#include "app/helpers/transport/transport_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tramelo
{
namespace
{
// Loop bounds come from project files as any 64-bit count: the milliseconds
// that microseconds can count.
constexpr std::int64_t countable = std::numeric_limits<std::int64_t>::max() / 1000;
} // namespace

bool transportPositionBeforeLoopEnd(std::chrono::microseconds position, std::int64_t endMs) noexcept
{
    if (endMs > countable)
        return true;
    return endMs >= -countable && position.count() < endMs * 1000;
}

std::chrono::microseconds wrapTransportClockToLoop(std::chrono::microseconds position, const TransportLoop& loop)
{
    // An end past what microseconds count is never reached; a start below
    // what they count is kept there.
    if (! loop.isActive() || transportPositionBeforeLoopEnd(position, loop.endMs))
        return position;
    const std::int64_t end = loop.endMs * 1000;
    const std::int64_t start = std::max(loop.startMs, -countable) * 1000;
    // start < end <= position: the spans fit unsigned, where they cannot overflow.
    const auto length = static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start);
    const auto offset = (static_cast<std::uint64_t>(position.count()) - static_cast<std::uint64_t>(start)) % length;
    return std::chrono::microseconds(static_cast<std::int64_t>(static_cast<std::uint64_t>(start) + offset));
}

bool transportLoopedFromEndToStart(const TransportLoop& loop, double currentSeconds, double previousSeconds)
{
    if (! std::isfinite(currentSeconds) || ! std::isfinite(previousSeconds) || ! loop.isActive())
        return false;
    const double length = loop.lengthSeconds();
    if (! (length > 0.0))
        return false;
    if (! (currentSeconds < previousSeconds - 0.02))
        return false;
    if (! (previousSeconds - currentSeconds > 0.5 * length))
        return false;
    const double start = static_cast<double>(loop.startMs) / 1000.0;
    return previousSeconds - start > 0.55 * length && currentSeconds - start < 0.45 * length;
}

double loopedSeconds(const TransportLoop& loop, double seconds)
{
    const auto micros = std::chrono::microseconds(static_cast<std::int64_t>(std::llround(seconds * 1'000'000.0)));
    return static_cast<double>(wrapTransportClockToLoop(micros, loop).count()) / 1'000'000.0;
}

double reconcileLoopedPlayheadSeconds(const TransportLoop& loop, double estimateSeconds, double engineSeconds)
{
    if (! std::isfinite(engineSeconds))
        return std::isfinite(estimateSeconds) ? estimateSeconds : 0.0;
    if (! std::isfinite(estimateSeconds) || ! loop.isActive())
        return engineSeconds;
    const double estimate = loopedSeconds(loop, estimateSeconds);
    const double engine = loopedSeconds(loop, engineSeconds);
    // The engine has come round and the estimate has not yet.
    if (transportLoopedFromEndToStart(loop, engine, estimate))
        return engine;
    // The estimate has come round and the (older) reply has not yet: its lead runs across the wrap.
    const double ahead = estimate - engine + (transportLoopedFromEndToStart(loop, estimate, engine) ? loop.lengthSeconds() : 0.0);
    if (ahead <= 0.004)
        return engine;
    if (ahead > 0.07 || ahead >= loop.lengthSeconds() / 2.0)
        return engine;
    return estimate;
}

} // namespace tramelo

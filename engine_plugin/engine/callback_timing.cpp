/*
 * Keeps running figures on callback durations in separate atomics, written by record without locks
 * while other threads may read or reset them, so a snapshot can pair a new count with an older
 * total.
 */
#include "engine_plugin/engine/callback_timing.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace tramelo_engine
{

void CallbackTiming::record(int samples, double sampleRate, std::int64_t elapsedTicks) noexcept
{
    if (elapsedTicks <= 0)
        return;
    std::int64_t expected = 0;
    // Succeeds only while the frequency is still 0, so it is filled in once and later calls leave
    // it alone.
    tickFrequency.compare_exchange_strong(expected, juce::Time::getHighResolutionTicksPerSecond(),
                                          std::memory_order_relaxed);
    count.fetch_add(1, std::memory_order_relaxed);
    ticksTotal.fetch_add(elapsedTicks, std::memory_order_relaxed);
    ticksLast.store(elapsedTicks, std::memory_order_relaxed);
    raiseAtomicMaximum(ticksMax, elapsedTicks);
    raiseAtomicMaximum(maxSamples, static_cast<std::int32_t>(std::max(samples, 0)));

    const auto frequency = tickFrequency.load(std::memory_order_relaxed);
    if (sampleRate > 0.0 && samples > 0 && frequency > 0)
    {
        // The budget is the playing time of the block in ticks: 480 samples at 48000 Hz with
        // 1000000000 ticks per second give 10000000. Taking exactly that long is not over budget.
        const auto budget = static_cast<std::int64_t>(static_cast<double>(frequency) * samples / sampleRate);
        if (budget > 0 && budget < elapsedTicks)
            overBudgetCount.fetch_add(1, std::memory_order_relaxed);
    }
}

CallbackTiming::Statistics CallbackTiming::read() const noexcept
{
    Statistics s;
    s.tickFrequency = tickFrequency.load();
    s.count = count.load();
    s.ticksTotal = ticksTotal.load();
    s.ticksLast = ticksLast.load();
    s.ticksMax = ticksMax.load();
    s.overBudgetCount = overBudgetCount.load();
    s.maxSamples = maxSamples.load();
    return s;
}

// A record running meanwhile may land partly before and partly after these stores.
void CallbackTiming::reset() noexcept
{
    tickFrequency.store(juce::Time::getHighResolutionTicksPerSecond());
    count.store(0);
    ticksTotal.store(0);
    ticksLast.store(0);
    ticksMax.store(0);
    overBudgetCount.store(0);
    maxSamples.store(0);
}

} // namespace tramelo_engine

#pragma once

#include <atomic>
#include <cstdint>

namespace tramelo_engine
{

// Raises an atomic maximum to value; never lowers it.
template <typename T>
void raiseAtomicMaximum(std::atomic<T>& maximum, T value) noexcept
{
    auto current = maximum.load(std::memory_order_relaxed);
    while (value > current && ! maximum.compare_exchange_weak(current, value, std::memory_order_relaxed))
    {
    }
}

// How long the device callbacks take: the device callback records each one
// (atomics only, no lock); diagnostics read and reset them from any thread.
class CallbackTiming
{
public:
    struct Statistics
    {
        std::int64_t tickFrequency = 0;
        std::int64_t count = 0;
        std::int64_t ticksTotal = 0;
        std::int64_t ticksLast = 0;
        std::int64_t ticksMax = 0;
        std::int64_t overBudgetCount = 0;
        std::int32_t maxSamples = 0;
    };

    // Audio thread: one callback of samples at sampleRate took elapsedTicks.
    void record(int samples, double sampleRate, std::int64_t elapsedTicks) noexcept;
    Statistics read() const noexcept;
    // Zeros without stopping the audio thread; the clock frequency is stored afresh.
    void reset() noexcept;

private:
    std::atomic<std::int64_t> tickFrequency { 0 };
    std::atomic<std::int64_t> count { 0 };
    std::atomic<std::int64_t> ticksTotal { 0 };
    std::atomic<std::int64_t> ticksLast { 0 };
    std::atomic<std::int64_t> ticksMax { 0 };
    std::atomic<std::int64_t> overBudgetCount { 0 };
    std::atomic<std::int32_t> maxSamples { 0 };
};

} // namespace tramelo_engine

#pragma once

#include <atomic>

namespace tramelo_engine
{

// Smoothed linear levels of one bus, written by its meter stage on the audio
// thread and read without a lock by the meter getters. Each value is its own
// relaxed atomic: a reader may mix two blocks, but never sees a torn value.
struct StereoMeterState
{
    std::atomic<float> peakLeft { 0.0f };
    std::atomic<float> peakRight { 0.0f };
    std::atomic<float> rmsLeft { 0.0f };
    std::atomic<float> rmsRight { 0.0f };
};

// One meter step: the value moves toward its target by a fraction of the
// difference. Only the meter's own writer calls it, so load and store suffice.
inline void moveToward(std::atomic<float>& value, float target, float fraction) noexcept
{
    const float current = value.load(std::memory_order_relaxed);
    value.store(current + (target - current) * fraction, std::memory_order_relaxed);
}

} // namespace tramelo_engine

#pragma once

#include <atomic>
#include <cmath>
#include <initializer_list>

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

// Back to silence; only while the meter's writer is switched off.
inline void clearMeter(StereoMeterState& state) noexcept
{
    for (auto* value : { &state.peakLeft, &state.peakRight, &state.rmsLeft, &state.rmsRight })
        value->store(0.0f, std::memory_order_relaxed);
}

// One meter step: the value moves toward its target by a fraction of the
// difference. Only the meter's own writer calls it, so load and store suffice.
inline void moveToward(std::atomic<float>& value, float target, float fraction) noexcept
{
    const float current = value.load(std::memory_order_relaxed);
    value.store(current + (target - current) * fraction, std::memory_order_relaxed);
}

// The raw levels of one block. A non-finite sample reads as silence: the
// smoothing would carry it into every later value and the meter would stay
// broken long after the signal recovered. An infinity is noted for the clip
// indicator.
struct BlockLevels
{
    float peakLeft = 0.0f;
    float peakRight = 0.0f;
    float rmsLeft = 0.0f;
    float rmsRight = 0.0f;
    bool sawInfinity = false;
};

// n > 0; right may equal left for a mono bus.
inline BlockLevels measureBlock(const float* left, const float* right, int n) noexcept
{
    BlockLevels levels;
    double sumLeft = 0.0;
    double sumRight = 0.0;
    const auto take = [&levels](float sample, float& peak, double& sum) noexcept {
        if (! std::isfinite(sample))
        {
            levels.sawInfinity = levels.sawInfinity || std::isinf(sample);
            return;
        }
        const float magnitude = std::abs(sample);
        peak = magnitude > peak ? magnitude : peak;
        sum += static_cast<double>(sample) * sample;
    };
    for (int i = 0; i < n; ++i)
    {
        take(left[i], levels.peakLeft, sumLeft);
        take(right[i], levels.peakRight, sumRight);
    }
    levels.rmsLeft = static_cast<float>(std::sqrt(sumLeft / n));
    levels.rmsRight = static_cast<float>(std::sqrt(sumRight / n));
    return levels;
}

// Moves each of the state's values toward the block's by the fraction.
inline void moveToward(StereoMeterState& state, const BlockLevels& levels, float fraction) noexcept
{
    moveToward(state.peakLeft, levels.peakLeft, fraction);
    moveToward(state.peakRight, levels.peakRight, fraction);
    moveToward(state.rmsLeft, levels.rmsLeft, fraction);
    moveToward(state.rmsRight, levels.rmsRight, fraction);
}

} // namespace tramelo_engine

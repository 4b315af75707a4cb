#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tramelo_engine
{

// Rings of what an effect just produced, for the editor's live pictures. The
// audio thread is the only writer, the message thread the only reader; every
// entry and the write position are relaxed atomics, so a copy taken during an
// append may mix two blocks but never holds a torn value.

// The storage both rings share: float entries and the 32-bit write position
// (the index of the next point), zero until written.
template <int Points, int ValuesPerPoint>
class EffectVisualRingStorage
{
    static_assert((Points & (Points - 1)) == 0, "a power of two");

public:
    static constexpr int size = Points;

    void clear() noexcept
    {
        for (auto& entry : entries)
            entry.store(0.0f, std::memory_order_relaxed);
        position.store(0, std::memory_order_relaxed);
    }

protected:
    static constexpr std::int32_t wrapped(std::int32_t index) noexcept { return index & (Points - 1); }
    // Within -bound..bound; NaN (an effect whose filters overflowed) is drawn as silence.
    static float limited(float value, float bound) noexcept
    {
        return std::isnan(value) ? 0.0f : std::clamp(value, -bound, bound);
    }

    std::array<std::atomic<float>, static_cast<size_t>(Points * ValuesPerPoint)> entries {};
    std::atomic<std::int32_t> position { 0 };
};

// Mono output samples (the mean of the first two channels), clamped to -1..1.
template <int Size>
class RecentWaveformRing : public EffectVisualRingStorage<Size, 1>
{
    using EffectVisualRingStorage<Size, 1>::entries;
    using EffectVisualRingStorage<Size, 1>::position;
    using EffectVisualRingStorage<Size, 1>::wrapped;
    using EffectVisualRingStorage<Size, 1>::limited;

public:

    // Audio thread, after the block was processed in place.
    void append(const juce::AudioBuffer<float>& block) noexcept
    {
        const int channels = block.getNumChannels();
        const int samples = block.getNumSamples();
        if (channels == 0 || samples == 0)
            return;
        const float* left = block.getReadPointer(0);
        const float* right = channels >= 2 ? block.getReadPointer(1) : nullptr;
        auto at = position.load(std::memory_order_relaxed);
        for (int i = 0; i < samples; ++i)
        {
            const float value = right != nullptr ? (left[i] + right[i]) * 0.5f : left[i];
            entries[static_cast<size_t>(at)].store(limited(value, 1.0f), std::memory_order_relaxed);
            at = wrapped(at + 1);
        }
        position.store(at, std::memory_order_relaxed);
    }

    // The entries before the write position, oldest first: 16 when fewer
    // are asked for, never more than the ring holds.
    std::vector<float> copyRecent(int count) const
    {
        const int n = count <= 15 ? 16 : std::min(count, Size);
        std::vector<float> values(static_cast<size_t>(n));
        const auto end = position.load(std::memory_order_relaxed);
        for (int i = 0; i < n; ++i)
            values[static_cast<size_t>(i)] =
                entries[static_cast<size_t>(wrapped(end - n + i))].load(std::memory_order_relaxed);
        return values;
    }
};

// Output sample pairs, each coordinate clamped to -2..2; a mono block gives
// points on the diagonal.
template <int Size>
class StereoScopeRing : public EffectVisualRingStorage<Size, 2>
{
    using EffectVisualRingStorage<Size, 2>::entries;
    using EffectVisualRingStorage<Size, 2>::position;
    using EffectVisualRingStorage<Size, 2>::wrapped;
    using EffectVisualRingStorage<Size, 2>::limited;

public:

    void append(const juce::AudioBuffer<float>& block) noexcept
    {
        const int channels = block.getNumChannels();
        const int samples = block.getNumSamples();
        if (channels == 0 || samples == 0)
            return;
        const float* left = block.getReadPointer(0);
        const float* right = channels >= 2 ? block.getReadPointer(1) : left;
        auto at = position.load(std::memory_order_relaxed);
        for (int i = 0; i < samples; ++i)
        {
            entries[static_cast<size_t>(2 * at)].store(limited(left[i], 2.0f), std::memory_order_relaxed);
            entries[static_cast<size_t>(2 * at + 1)].store(limited(right[i], 2.0f), std::memory_order_relaxed);
            at = wrapped(at + 1);
        }
        position.store(at, std::memory_order_relaxed);
    }

    // 2n values, left and right interleaved, for the n points before the
    // write position: 32 when fewer are asked for, never more than the ring holds.
    std::vector<float> copyRecent(int count) const
    {
        const int n = count <= 31 ? 32 : std::min(count, Size);
        std::vector<float> values(static_cast<size_t>(2 * n));
        const auto end = position.load(std::memory_order_relaxed);
        for (int i = 0; i < n; ++i)
        {
            const auto point = static_cast<size_t>(wrapped(end - n + i));
            values[static_cast<size_t>(2 * i)] = entries[2 * point].load(std::memory_order_relaxed);
            values[static_cast<size_t>(2 * i + 1)] = entries[2 * point + 1].load(std::memory_order_relaxed);
        }
        return values;
    }
};

} // namespace tramelo_engine

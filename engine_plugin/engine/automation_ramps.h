#pragma once

#include "engine_plugin/engine/render_clock.h"

#include <array>
#include <atomic>

namespace tramelo_engine
{

// What an automated bus stage plays in one render pass: a linear ramp per
// span of the render clock, from the lane's value at the span's first sample
// to its value at the sample after its last. A pass across a loop's end thus
// jumps to the loop start's values on the wrap's sample, as its audio does.
// Written by the thread that renders the pass, before it renders it (the
// device callback, or the export's own thread): a whole set is never read
// while another thread writes it.
class AutomationRamps
{
public:
    struct Ramp
    {
        int startSample = 0;
        float from = 0.0f;
        float to = 0.0f;
    };

    // One ramp across the whole pass.
    void set(float from, float to) noexcept
    {
        const Ramp ramp { 0, from, to };
        set(&ramp, 1, [](float value) noexcept { return value; });
    }

    // Ramps in sample order, the first starting at 0; at most one per span
    // (more are dropped), each value made sane by the stage's own rule.
    // Without any, the ramps stay as they were.
    template <typename Sanitise>
    void set(const Ramp* ramps, int count, Sanitise&& sanitise) noexcept
    {
        if (ramps == nullptr || count < 1)
            return;
        const int kept = count > RenderClock::maximumSpans ? RenderClock::maximumSpans : count;
        for (int i = 0; i < kept; ++i)
        {
            const Ramp& ramp = ramps[i];
            starts[static_cast<std::size_t>(i)].store(i == 0 ? 0 : ramp.startSample, std::memory_order_relaxed);
            froms[static_cast<std::size_t>(i)].store(sanitise(ramp.from), std::memory_order_relaxed);
            tos[static_cast<std::size_t>(i)].store(sanitise(ramp.to), std::memory_order_relaxed);
        }
        rampCount.store(kept, std::memory_order_release);
    }

    // The value the pass ends on.
    float last() const noexcept
    {
        return tos[static_cast<std::size_t>(rampCount.load(std::memory_order_acquire) - 1)].load(std::memory_order_relaxed);
    }

    // Calls apply(begin, length, from, to) for each ramp's part of a pass of n samples.
    template <typename Apply>
    void forEach(int n, Apply&& apply) const noexcept
    {
        const int count = rampCount.load(std::memory_order_acquire);
        for (int i = 0; i < count; ++i)
        {
            const int begin = starts[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
            const int end = i + 1 < count ? starts[static_cast<std::size_t>(i + 1)].load(std::memory_order_relaxed) : n;
            if (begin >= n)
                break;
            if (end > begin)
                apply(begin, (end < n ? end : n) - begin, froms[static_cast<std::size_t>(i)].load(std::memory_order_relaxed),
                      tos[static_cast<std::size_t>(i)].load(std::memory_order_relaxed));
        }
    }

private:
    std::array<std::atomic<int>, RenderClock::maximumSpans> starts {};
    std::array<std::atomic<float>, RenderClock::maximumSpans> froms {};
    std::array<std::atomic<float>, RenderClock::maximumSpans> tos {};
    std::atomic<int> rampCount { 1 };
};

} // namespace tramelo_engine

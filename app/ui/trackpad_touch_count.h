#pragma once

#include <atomic>

namespace tramelo::ui
{

// The number of fingers resting on the trackpad, as the platform last
// reported it. Linux reports no count, so it stays 0 unless set.
class TrackpadTouchCount
{
public:
    static int current() noexcept { return count().load(std::memory_order_relaxed); }
    static void set(int touches) noexcept { count().store(touches, std::memory_order_relaxed); }

private:
    static std::atomic<int>& count() noexcept
    {
        static std::atomic<int> c { 0 };
        return c;
    }
};

} // namespace tramelo::ui

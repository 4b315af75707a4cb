#pragma once

// The processor time of the calling thread: a wait that sleeps uses little of
// it, one that spins uses about as much as the time it waits.

#include <chrono>
#include <ctime>

namespace tramelo::testing
{

inline std::chrono::nanoseconds threadCpuTime()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace tramelo::testing

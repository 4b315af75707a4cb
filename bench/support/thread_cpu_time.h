#pragma once

#include <time.h>

namespace tramelo::bench
{

// CPU time the calling thread has used, in milliseconds: its own work without
// the time other processes held the core, which on a busy machine makes
// wall-clock figures long however little the thread did.
inline double threadCpuMs() noexcept
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

} // namespace tramelo::bench

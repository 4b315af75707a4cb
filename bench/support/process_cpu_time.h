#pragma once

#include <sys/resource.h>

namespace tramelo::bench
{

// CPU time the whole process has used, user and system, in seconds: every
// thread's share of an at-rest window, the framework's own included.
inline double processCpuSeconds() noexcept
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace tramelo::bench

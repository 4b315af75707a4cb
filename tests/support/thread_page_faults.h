#pragma once

#include <cstddef>
#include <sys/resource.h>

namespace tramelo::testing
{

// Page faults the calling thread has taken so far (minor and major): the
// kernel mapping memory on first touch, which an audio callback must not wait for.
inline long pageFaultsOfThisThread() noexcept
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Writes a stretch of this thread's stack, so that the deeper frames of a
// block counted afterwards do not count as its first touch.
[[gnu::noinline]] inline void touchThisThreadsStack() noexcept
{
    volatile char frame[256 * 1024];
    for (std::size_t i = 0; i < sizeof(frame); i += 512)
        frame[i] = 1;
}

} // namespace tramelo::testing

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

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

// A fork (each death test makes one) write-protects every page this process
// holds, and the first write to each afterwards takes a fault, however long
// ago the memory was written. The program never forks (it spawns with
// posix_spawn, which shares the address space), so a test that counts an
// audio thread's faults first makes every page already in memory writable
// again; pages never touched stay unmapped.
inline void rearmPagesWriteProtectedByAFork()
{
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
    char line[512];
    while (std::fgets(line, sizeof(line), maps) != nullptr)
    {
        unsigned long start = 0, end = 0;
        char permissions[5] {};
        if (std::sscanf(line, "%lx-%lx %4s", &start, &end, permissions) == 3 && permissions[0] == 'r'
            && permissions[1] == 'w' && permissions[3] == 'p')
            ranges.emplace_back(start, end);
    }
    std::fclose(maps);
    std::vector<unsigned char> resident;
    for (const auto& [start, end] : ranges)
    {
        resident.assign((end - start) / page, 0);
        if (::mincore(reinterpret_cast<void*>(start), end - start, resident.data()) != 0)
            continue;
        for (std::size_t i = 0; i < resident.size();)
        {
            if ((resident[i] & 1) == 0)
            {
                ++i;
                continue;
            }
            const std::size_t first = i;
            while (i < resident.size() && (resident[i] & 1) != 0)
                ++i;
            ::madvise(reinterpret_cast<void*>(start + first * page), (i - first) * page, MADV_POPULATE_WRITE);
        }
    }
}

} // namespace tramelo::testing

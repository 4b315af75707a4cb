#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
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

// The pages of this process's private writable memory that are in memory and
// its alone: not the shared zero page a read of fresh memory maps, nor a page
// a fork's child still shares. A first write to memory never written takes
// one more; the faults the kernel takes for pages it moves meanwhile
// (compaction, huge pages split or collapsed)
// leave them as they were. Its buffers are written once at construction, so
// that reading the pages takes no new page of its own.
class OwnedPages
{
public:
    OwnedPages()
        : page(static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE))), pagemap(::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC)),
          maps(1 << 18, '\0'), entries(1 << 12, 0), taken(1 << 18, 0), now(1 << 18, 0)
    {
    }
    ~OwnedPages()
    {
        if (pagemap >= 0)
            ::close(pagemap);
    }
    OwnedPages(const OwnedPages&) = delete;
    OwnedPages& operator=(const OwnedPages&) = delete;

    // Whether the pages could be read (a kernel without /proc reads none).
    bool readable() const noexcept { return pagemap >= 0; }

    // Notes the pages owned now.
    void take() noexcept { takenCount = scan(taken); }

    // The pages owned now that were not at the last take.
    std::size_t newSinceTake() noexcept
    {
        const std::size_t count = scan(now);
        std::size_t fresh = 0;
        for (std::size_t i = 0, j = 0; i < count; ++i)
        {
            while (j < takenCount && taken[j] < now[i])
                ++j;
            if (j == takenCount || taken[j] != now[i])
                ++fresh;
        }
        return fresh;
    }

private:
    // The owned pages in address order (the maps list ascends), or as many as fit.
    std::size_t scan(std::vector<std::uintptr_t>& into) noexcept
    {
        if (pagemap < 0)
            return 0;
        const int mapsFile = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        if (mapsFile < 0)
            return 0;
        std::size_t length = 0;
        for (ssize_t got = 1; got > 0 && length + 1 < maps.size(); length += static_cast<std::size_t>(got))
            got = std::max<ssize_t>(::read(mapsFile, maps.data() + length, maps.size() - 1 - length), 0);
        ::close(mapsFile);
        maps[length] = '\0';
        constexpr std::uint64_t present = 1ull << 63, exclusive = 1ull << 56;
        std::size_t count = 0;
        for (char* line = maps.data(); *line != '\0';)
        {
            char* cursor = line;
            const auto start = static_cast<std::uintptr_t>(std::strtoul(cursor, &cursor, 16));
            const auto end = static_cast<std::uintptr_t>(std::strtoul(cursor + 1, &cursor, 16));
            const bool privateWritable = cursor[1] == 'r' && cursor[2] == 'w' && cursor[4] == 'p';
            while (*line != '\0' && *line++ != '\n')
                ;
            if (! privateWritable)
                continue;
            for (auto first = start / page; first < end / page;)
            {
                const auto n = std::min<std::uintptr_t>(end / page - first, entries.size());
                const auto bytes = ::pread(pagemap, entries.data(), n * sizeof(std::uint64_t), static_cast<off_t>(first * sizeof(std::uint64_t)));
                if (bytes <= 0)
                    break;
                const auto read = static_cast<std::uintptr_t>(bytes) / sizeof(std::uint64_t);
                for (std::uintptr_t k = 0; k < read && count < into.size(); ++k)
                    if ((entries[k] & (present | exclusive)) == (present | exclusive))
                        into[count++] = first + k;
                first += read;
            }
        }
        return count;
    }

    std::uintptr_t page;
    int pagemap;
    std::vector<char> maps;
    std::vector<std::uint64_t> entries;
    std::vector<std::uintptr_t> taken, now;
    std::size_t takenCount = 0;
};

// No transparent huge pages for this process while it lives: a first touch of
// one maps 2 MB at once, hiding every later first touch inside it, and the
// kernel collapsing small pages into one makes pages present that nothing
// touched. Counts of first touches are made under it.
class NoTransparentHugePages
{
public:
    NoTransparentHugePages() noexcept : previous(::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0)) { ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0); }
    ~NoTransparentHugePages()
    {
        if (previous >= 0)
            ::prctl(PR_SET_THP_DISABLE, previous, 0, 0, 0);
    }
    NoTransparentHugePages(const NoTransparentHugePages&) = delete;
    NoTransparentHugePages& operator=(const NoTransparentHugePages&) = delete;

private:
    int previous;
};

} // namespace tramelo::testing

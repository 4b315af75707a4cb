// Replaces the process's pthread_mutex_lock and pthread_mutex_trylock in the
// executables that link the allocation counter: calls from the shared
// libraries (JUCE, libstdc++) resolve to these first.
#include "tests/support/lock_counter.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace
{
std::atomic<long> countedMutexLocks { 0 };
std::atomic<bool (*)() noexcept> lockCountCondition { nullptr };
__attribute__((tls_model("initial-exec"))) thread_local int lockCountDepth = 0;

// An open-addressed table filled with compare-and-swap: the count itself
// must neither allocate nor lock.
constexpr std::size_t mutexTallySize = 256;
std::array<std::atomic<const void*>, mutexTallySize> tallyMutexes {};
std::array<std::atomic<long>, mutexTallySize> tallyCounts {};

void tallyMutex(const void* mutex) noexcept
{
    auto slot = (reinterpret_cast<std::uintptr_t>(mutex) >> 4) % mutexTallySize;
    for (std::size_t probe = 0; probe < mutexTallySize; ++probe, slot = (slot + 1) % mutexTallySize)
    {
        const void* expected = nullptr;
        if (tallyMutexes[slot].compare_exchange_strong(expected, mutex) || expected == mutex)
        {
            tallyCounts[slot].fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
}

void countLockIfWatched(const void* mutex) noexcept
{
    const auto condition = lockCountCondition.load(std::memory_order_relaxed);
    if (lockCountDepth > 0 || (condition != nullptr && condition()))
    {
        countedMutexLocks.fetch_add(1, std::memory_order_relaxed);
        tallyMutex(mutex);
    }
}
} // namespace

namespace tramelo::testing
{
long countedLocks() noexcept
{
    return countedMutexLocks.load();
}

void resetCountedLocks() noexcept
{
    countedMutexLocks.store(0);
    for (std::size_t i = 0; i < mutexTallySize; ++i)
    {
        tallyCounts[i].store(0);
        tallyMutexes[i].store(nullptr);
    }
}

void setLockCountCondition(bool (*condition)() noexcept) noexcept
{
    lockCountCondition.store(condition, std::memory_order_relaxed);
}

std::vector<std::pair<const void*, long>> countedLocksByMutex()
{
    std::vector<std::pair<const void*, long>> tally;
    for (std::size_t i = 0; i < mutexTallySize; ++i)
        if (const auto* mutex = tallyMutexes[i].load(); mutex != nullptr)
            tally.emplace_back(mutex, tallyCounts[i].load());
    return tally;
}

ScopedLockCount::ScopedLockCount() noexcept
{
    ++lockCountDepth;
}

ScopedLockCount::~ScopedLockCount()
{
    --lockCountDepth;
}

#if defined(TRAMELO_SANITIZED)
bool lockCountingAvailable() noexcept
{
    return false;
}
#else
bool lockCountingAvailable() noexcept
{
    return true;
}
#endif
} // namespace tramelo::testing

#if ! defined(TRAMELO_SANITIZED)
// glibc keeps the real functions under these older names as well.
extern "C" int realPthreadMutexLock(pthread_mutex_t* mutex);
extern "C" int realPthreadMutexTrylock(pthread_mutex_t* mutex);
__asm__(".symver realPthreadMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__(".symver realPthreadMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    countLockIfWatched(mutex);
    return realPthreadMutexLock(mutex);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    countLockIfWatched(mutex);
    return realPthreadMutexTrylock(mutex);
}
#endif

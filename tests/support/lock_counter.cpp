// Replaces the process's pthread_mutex_lock and pthread_mutex_trylock in the
// executables that link the allocation counter: calls from the shared
// libraries (JUCE, libstdc++) resolve to these first.
#include "tests/support/lock_counter.h"

#include <atomic>
#include <pthread.h>

namespace
{
std::atomic<long> countedMutexLocks { 0 };
__attribute__((tls_model("initial-exec"))) thread_local int lockCountDepth = 0;

void countLockIfWatched() noexcept
{
    if (lockCountDepth > 0)
        countedMutexLocks.fetch_add(1, std::memory_order_relaxed);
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
}

ScopedLockCount::ScopedLockCount() noexcept
{
    ++lockCountDepth;
}

ScopedLockCount::~ScopedLockCount()
{
    --lockCountDepth;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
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

#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
// glibc keeps the real functions under these older names as well.
extern "C" int realPthreadMutexLock(pthread_mutex_t* mutex);
extern "C" int realPthreadMutexTrylock(pthread_mutex_t* mutex);
__asm__(".symver realPthreadMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__(".symver realPthreadMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    countLockIfWatched();
    return realPthreadMutexLock(mutex);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    countLockIfWatched();
    return realPthreadMutexTrylock(mutex);
}
#endif

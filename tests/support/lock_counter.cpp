// Replaces the process's mutex, reader-writer and spin lock calls, and its
// sleeping, yielding and waiting calls, in the executables that link the
// allocation counter: calls from the shared libraries (JUCE, libstdc++)
// resolve to these first.
#include "tests/support/lock_counter.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <cerrno>
#include <dlfcn.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// These atomics are constant-initialised, so a lock taken before main, by a library's own
// start-up, already finds valid zeros and a null condition.
std::atomic<long> countedMutexLocks { 0 };
std::atomic<long> countedThreadWaits { 0 };
std::atomic<bool (*)() noexcept> lockCountCondition { nullptr };
// A depth rather than a flag, so scopes can nest. The initial-exec model reads it at a fixed
// offset from the thread pointer; the general dynamic model may call into the loader, which can
// allocate on a thread's first access.
__attribute__((tls_model("initial-exec"))) thread_local int lockCountDepth = 0;

// An open-addressed table filled with compare-and-swap: the count itself
// must neither allocate nor lock.
constexpr std::size_t mutexTallySize = 256;
// Parallel arrays: the count at an index belongs to the address at the same index, and a null
// address marks a free slot.
std::array<std::atomic<const void*>, mutexTallySize> tallyMutexes {};
std::array<std::atomic<long>, mutexTallySize> tallyCounts {};

// Finds or claims the slot of an address by linear probing. The low four bits are dropped because
// alignment leaves them little variety: 0x1230 gives 291 % 256 = slot 35, and 0x2230 gives 547 %
// 256 = 35 too, so whichever comes second moves on to 36. With all 256 slots taken by other
// addresses, the call returns without tallying.
void tallyMutex(const void* mutex) noexcept
{
    auto slot = (reinterpret_cast<std::uintptr_t>(mutex) >> 4) % mutexTallySize;
    for (std::size_t probe = 0; probe < mutexTallySize; ++probe, slot = (slot + 1) % mutexTallySize)
    {
        const void* expected = nullptr;
        // A failed exchange writes the address it found into expected, so the second test
        // recognises a slot this mutex already owns, even one another thread claimed a moment ago.
        // The strong form matters: a spurious failure would skip a free slot and could give one
        // mutex two entries.
        if (tallyMutexes[slot].compare_exchange_strong(expected, mutex) || expected == mutex)
        {
            tallyCounts[slot].fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
}

// The condition is asked on the calling thread, inside the replaced call itself, and only when
// that thread has no open scope. It must not use a replaced lock or wait call, which would come
// back here and ask it again without end.
bool lockUseIsWatched() noexcept
{
    const auto condition = lockCountCondition.load(std::memory_order_relaxed);
    return lockCountDepth > 0 || (condition != nullptr && condition());
}

// The total grows even when the tally table is full, so the per-mutex counts can add up to less
// than countedLocks().
void countLockIfWatched(const void* mutex) noexcept
{
    if (lockUseIsWatched())
    {
        countedMutexLocks.fetch_add(1, std::memory_order_relaxed);
        tallyMutex(mutex);
    }
}

void countWaitIfWatched() noexcept
{
    if (lockUseIsWatched())
        countedThreadWaits.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

namespace tramelo::testing
{
long countedLocks() noexcept
{
    return countedMutexLocks.load();
}

long countedWaits() noexcept
{
    return countedThreadWaits.load();
}

// The counters are cleared one by one, not as a single step, so a reset gives exact zeros only
// while no watched thread is locking or waiting.
void resetCountedLocks() noexcept
{
    countedMutexLocks.store(0);
    countedThreadWaits.store(0);
    for (std::size_t i = 0; i < mutexTallySize; ++i)
    {
        // The count goes first: once the address is null another thread may claim the slot, and
        // clearing the count after that would wipe out its first lock.
        tallyCounts[i].store(0);
        tallyMutexes[i].store(nullptr);
    }
}

// Null ends the process-wide watch; threads inside a ScopedLockCount go on being counted.
void setLockCountCondition(bool (*condition)() noexcept) noexcept
{
    lockCountCondition.store(condition, std::memory_order_relaxed);
}

// Entries come in slot order, not by count. One read while another thread is between claiming its
// slot and adding to it can show a count of 0.
std::vector<std::pair<const void*, long>> countedLocksByMutex()
{
    std::vector<std::pair<const void*, long>> tally;
    for (std::size_t i = 0; i < mutexTallySize; ++i)
        if (const auto* mutex = tallyMutexes[i].load(); mutex != nullptr)
            tally.emplace_back(mutex, tallyCounts[i].load());
    return tally;
}

// The depth belongs to the current thread, so a scope must end on the thread that began it, and
// threads started inside it are not watched by it.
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
// Binding to the versioned names gives direct access to glibc's functions: calling
// pthread_mutex_lock from its replacement would recurse, and a dlsym lookup could itself need a
// lock. GLIBC_2.2.5 is the base symbol version of x86-64, so these two lines are tied to that
// architecture.
__asm__(".symver realPthreadMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__(".symver realPthreadMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");

// A lock another thread holds makes the caller wait for it: counted as a
// wait as well, whoever's lock it is (a framework's own callback lock too).
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    if (! lockUseIsWatched())
        return realPthreadMutexLock(mutex);
    countLockIfWatched(mutex);
    // Trying first tells a free lock from a held one: a free mutex adds one lock and no wait, a
    // held one adds one of each and then blocks below. Any result but EBUSY is final and goes to
    // the caller, errors included.
    if (const int taken = realPthreadMutexTrylock(mutex); taken != EBUSY)
        return taken;
    countWaitIfWatched();
    return realPthreadMutexLock(mutex);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    // The attempt is counted whether or not it gets the mutex, and never as a wait, since it
    // returns at once.
    countLockIfWatched(mutex);
    return realPthreadMutexTrylock(mutex);
}

namespace
{
// The library's function of the same name, looked up on its first call.
template <typename Function>
Function forwardOf(std::atomic<Function>& slot, Function, const char* name) noexcept
{
    // Threads that arrive together may both look the name up; they store the same pointer, so no
    // lock or guarded static is needed here.
    auto function = slot.load(std::memory_order_acquire);
    if (function == nullptr)
    {
        // RTLD_NEXT starts the search after the object holding this code, so it finds the
        // library's function and not the replacement of the same name.
        function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        slot.store(function, std::memory_order_release);
    }
    return function;
}

// For nanosleep this makes the slot nanosleepForward and the accessor forwardOf_nanosleep(), with
// the pointer type taken from the system header's declaration.
#define TRAMELO_FORWARD(name) \
    std::atomic<decltype(&::name)> name##Forward { nullptr }; \
    decltype(&::name) forwardOf_##name() noexcept { return forwardOf(name##Forward, &::name, #name); }

TRAMELO_FORWARD(pthread_mutex_timedlock)
TRAMELO_FORWARD(pthread_mutex_clocklock)
TRAMELO_FORWARD(pthread_rwlock_rdlock)
TRAMELO_FORWARD(pthread_rwlock_tryrdlock)
TRAMELO_FORWARD(pthread_rwlock_timedrdlock)
TRAMELO_FORWARD(pthread_rwlock_clockrdlock)
TRAMELO_FORWARD(pthread_rwlock_wrlock)
TRAMELO_FORWARD(pthread_rwlock_trywrlock)
TRAMELO_FORWARD(pthread_rwlock_timedwrlock)
TRAMELO_FORWARD(pthread_rwlock_clockwrlock)
TRAMELO_FORWARD(pthread_spin_lock)
TRAMELO_FORWARD(pthread_spin_trylock)
TRAMELO_FORWARD(nanosleep)
TRAMELO_FORWARD(clock_nanosleep)
TRAMELO_FORWARD(usleep)
TRAMELO_FORWARD(sched_yield)
TRAMELO_FORWARD(pthread_cond_wait)
TRAMELO_FORWARD(pthread_cond_timedwait)
TRAMELO_FORWARD(pthread_cond_clockwait)
TRAMELO_FORWARD(sem_wait)
TRAMELO_FORWARD(sem_timedwait)
TRAMELO_FORWARD(sem_clockwait)
TRAMELO_FORWARD(syscall)
#undef TRAMELO_FORWARD

// Each looked up before main, while no watch is set.
[[maybe_unused]] const bool forwardsResolved = [] {
    // A lookup can lock or allocate, which would show up in a watched section if it happened there
    // first. A name added to the list above needs its line here too; without it the lookup waits
    // for the first call.
    forwardOf_pthread_mutex_timedlock();
    forwardOf_pthread_mutex_clocklock();
    forwardOf_pthread_rwlock_rdlock();
    forwardOf_pthread_rwlock_tryrdlock();
    forwardOf_pthread_rwlock_timedrdlock();
    forwardOf_pthread_rwlock_clockrdlock();
    forwardOf_pthread_rwlock_wrlock();
    forwardOf_pthread_rwlock_trywrlock();
    forwardOf_pthread_rwlock_timedwrlock();
    forwardOf_pthread_rwlock_clockwrlock();
    forwardOf_pthread_spin_lock();
    forwardOf_pthread_spin_trylock();
    forwardOf_nanosleep();
    forwardOf_clock_nanosleep();
    forwardOf_usleep();
    forwardOf_sched_yield();
    forwardOf_pthread_cond_wait();
    forwardOf_pthread_cond_timedwait();
    forwardOf_pthread_cond_clockwait();
    forwardOf_sem_wait();
    forwardOf_sem_timedwait();
    forwardOf_sem_clockwait();
    forwardOf_syscall();
    return true;
}();
} // namespace

// C linkage keeps the names unmangled, which is what lets the libraries' references resolve to
// these definitions.
extern "C"
{
// Timed mutex locks (std::timed_mutex), reader-writer locks (std::shared_mutex)
// and spin locks count as locks, tallied by their address like a mutex.
int pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* until)
{
    // Counted before the outcome is known, so an attempt that times out counts too. Unlike
    // pthread_mutex_lock, this adds no wait when the lock is held.
    countLockIfWatched(mutex);
    return forwardOf_pthread_mutex_timedlock()(mutex, until);
}

int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* until)
{
    countLockIfWatched(mutex);
    return forwardOf_pthread_mutex_clocklock()(mutex, clock, until);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
    // Readers and writers of one lock share its address and so one tally entry.
    countLockIfWatched(lock);
    return forwardOf_pthread_rwlock_rdlock()(lock);
}

int pthread_rwlock_tryrdlock(pthread_rwlock_t* lock)
{
    countLockIfWatched(lock);
    return forwardOf_pthread_rwlock_tryrdlock()(lock);
}

int pthread_rwlock_timedrdlock(pthread_rwlock_t* lock, const struct timespec* until)
{
    countLockIfWatched(lock);
    return forwardOf_pthread_rwlock_timedrdlock()(lock, until);
}

int pthread_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock, const struct timespec* until)
{
    countLockIfWatched(lock);
    return forwardOf_pthread_rwlock_clockrdlock()(lock, clock, until);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
    countLockIfWatched(lock);
    return forwardOf_pthread_rwlock_wrlock()(lock);
}

int pthread_rwlock_trywrlock(pthread_rwlock_t* lock)
{
    countLockIfWatched(lock);
    return forwardOf_pthread_rwlock_trywrlock()(lock);
}

int pthread_rwlock_timedwrlock(pthread_rwlock_t* lock, const struct timespec* until)
{
    countLockIfWatched(lock);
    return forwardOf_pthread_rwlock_timedwrlock()(lock, until);
}

int pthread_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock, const struct timespec* until)
{
    countLockIfWatched(lock);
    return forwardOf_pthread_rwlock_clockwrlock()(lock, clock, until);
}

int pthread_spin_lock(pthread_spinlock_t* lock)
{
    // pthread_spinlock_t is a volatile int; the cast drops volatile so that the address converts
    // to const void*.
    countLockIfWatched(const_cast<const int*>(lock));
    return forwardOf_pthread_spin_lock()(lock);
}

int pthread_spin_trylock(pthread_spinlock_t* lock)
{
    countLockIfWatched(const_cast<const int*>(lock));
    return forwardOf_pthread_spin_trylock()(lock);
}

int nanosleep(const struct timespec* duration, struct timespec* remaining)
{
    // The call is what counts, not the time slept: a zero duration adds one wait as well.
    countWaitIfWatched();
    return forwardOf_nanosleep()(duration, remaining);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* duration, struct timespec* remaining)
{
    countWaitIfWatched();
    return forwardOf_clock_nanosleep()(clock, flags, duration, remaining);
}

int usleep(useconds_t microseconds)
{
    countWaitIfWatched();
    return forwardOf_usleep()(microseconds);
}

int sched_yield() noexcept
{
    countWaitIfWatched();
    return forwardOf_sched_yield()();
}

int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    // A loop that wakes twice to a false predicate and a third time to a true one counts three
    // waits.
    countWaitIfWatched();
    return forwardOf_pthread_cond_wait()(condition, mutex);
}

int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* until)
{
    countWaitIfWatched();
    return forwardOf_pthread_cond_timedwait()(condition, mutex, until);
}

int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock,
                           const struct timespec* until)
{
    countWaitIfWatched();
    return forwardOf_pthread_cond_clockwait()(condition, mutex, clock, until);
}

int sem_wait(sem_t* semaphore)
{
    // Counted even when the semaphore is available and the call returns at once; only mutex locks
    // are first tested for a holder.
    countWaitIfWatched();
    return forwardOf_sem_wait()(semaphore);
}

int sem_timedwait(sem_t* semaphore, const struct timespec* until)
{
    countWaitIfWatched();
    return forwardOf_sem_timedwait()(semaphore, until);
}

int sem_clockwait(sem_t* semaphore, clockid_t clock, const struct timespec* until)
{
    countWaitIfWatched();
    return forwardOf_sem_clockwait()(semaphore, clock, until);
}

// libstdc++ waits on an atomic through syscall(SYS_futex, ...): a futex wait
// is counted, a wake and every other call are not. Six arguments are the
// most a system call takes.
long syscall(long number, ...) noexcept
{
    std::va_list arguments;
    va_start(arguments, number);
    long values[6];
    // How many arguments the caller passed cannot be known here, so six are read and forwarded for
    // any number; the kernel ignores those a call does not take.
    for (auto& value : values)
        value = va_arg(arguments, long);
    va_end(arguments);
    if (number == SYS_futex)
    {
        // The mask removes the private and clock flags from the operation: a private wait, 0 |
        // 128, becomes 0 and is counted, while a private wake, 1 | 128, becomes 1 and is not.
        const auto operation = static_cast<int>(values[1]) & FUTEX_CMD_MASK;
        if (operation == FUTEX_WAIT || operation == FUTEX_WAIT_BITSET)
            countWaitIfWatched();
    }
    // Forwarding comes last, so the errno the caller reads is the one the library's syscall set.
    return forwardOf_syscall()(number, values[0], values[1], values[2], values[3], values[4], values[5]);
}
}
#endif

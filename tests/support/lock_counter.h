#pragma once

#include <utility>
#include <vector>

namespace tramelo::testing
{

// Counts lock acquisitions (pthread mutex locks, which std::mutex and JUCE's
// CriticalSection and WaitableEvent all reach, timed ones included, and
// reader-writer and spin locks, which std::shared_mutex reaches) made by a thread
// while it is inside a ScopedLockCount, or while the process-wide condition
// (for example "inside the audio device's callback") holds. Linked with the
// allocation counter; under the sanitizers, which intercept the same
// functions, nothing is counted and lockCountingAvailable() is false.
bool lockCountingAvailable() noexcept;
long countedLocks() noexcept;
// Waits counted under the same watch: sleeps, yields, condition-variable and
// semaphore waits, futex waits (std::atomic::wait) and mutex locks found
// held by another thread, each a way for a thread to give up its time to
// another.
long countedWaits() noexcept;
// Resets the counts of locks and waits and the per-mutex tally.
void resetCountedLocks() noexcept;
void setLockCountCondition(bool (*condition)() noexcept) noexcept;
// The counted acquisitions by lock address, for telling a framework's own
// callback locks from the code under test (the first 256 mutexes seen).
std::vector<std::pair<const void*, long>> countedLocksByMutex();

class ScopedLockCount
{
public:
    ScopedLockCount() noexcept;
    ~ScopedLockCount();
    ScopedLockCount(const ScopedLockCount&) = delete;
    ScopedLockCount& operator=(const ScopedLockCount&) = delete;
};

} // namespace tramelo::testing

#pragma once

namespace tramelo::testing
{

// Counts mutex acquisitions (pthread_mutex_lock and trylock, which std::mutex
// and JUCE's CriticalSection and WaitableEvent all reach) made by a thread
// while it is inside a ScopedLockCount. Linked with the allocation counter;
// under the sanitizers, which intercept the same functions, nothing is
// counted and lockCountingAvailable() is false.
bool lockCountingAvailable() noexcept;
long countedLocks() noexcept;
void resetCountedLocks() noexcept;

class ScopedLockCount
{
public:
    ScopedLockCount() noexcept;
    ~ScopedLockCount();
    ScopedLockCount(const ScopedLockCount&) = delete;
    ScopedLockCount& operator=(const ScopedLockCount&) = delete;
};

} // namespace tramelo::testing

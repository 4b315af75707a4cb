#pragma once

namespace tramelo::testing
{

// Counts heap allocations and frees, through operator new/delete and through
// the C allocators (JUCE allocates through both). Linking a test that uses
// these replaces the process's allocation functions; under the sanitizers
// only operator new and delete are counted, since they bring allocators of
// their own.
//
// An allocation or free is counted when the thread is inside a
// ScopedAllocationCount, or when the process-wide condition (for example
// "inside the audio device's callback") holds.
long countedAllocations() noexcept;
long countedFrees() noexcept;
// The largest counted allocation in bytes.
long largestCountedAllocation() noexcept;
// Resets both counts.
void resetCountedAllocations() noexcept;
void setAllocationCountCondition(bool (*condition)() noexcept) noexcept;
// False under the sanitizers, where malloc, realloc and free are not counted
// (JUCE's own buffers grow through them).
bool countsCAllocations() noexcept;
// While above 0, a counted allocation larger than this many bytes fails as on
// an exhausted heap (operator new throws std::bad_alloc, malloc answers null),
// so a test shows an over-allocation without making it. 0 lifts the limit.
void setCountedAllocationLimit(long bytes) noexcept;

class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();
    ScopedAllocationCount(const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator=(const ScopedAllocationCount&) = delete;
};

} // namespace tramelo::testing

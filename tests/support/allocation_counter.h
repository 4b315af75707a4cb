#pragma once

namespace tramelo::testing
{

// Counts heap allocations, through operator new and through the C allocators
// (JUCE allocates through both). Linking a test that uses these replaces the
// process's allocation functions; under the sanitizers only operator new is
// counted, since they bring allocators of their own.
//
// An allocation is counted when the allocating thread is inside a
// ScopedAllocationCount, or when the process-wide condition (for example
// "inside the audio device's callback") holds.
long countedAllocations() noexcept;
void resetCountedAllocations() noexcept;
void setAllocationCountCondition(bool (*condition)() noexcept) noexcept;

class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();
    ScopedAllocationCount(const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator=(const ScopedAllocationCount&) = delete;
};

} // namespace tramelo::testing

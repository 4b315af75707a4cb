// Replaces the global allocation functions of every test executable that
// uses the counter (this object is linked in only then).
#include "tests/support/allocation_counter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

namespace
{
// All threads share these values. Relaxed order is enough because each stands alone and none
// announces other memory as ready.
std::atomic<long> countedHeapAllocations { 0 };
std::atomic<long> countedHeapFrees { 0 };
std::atomic<long> largestHeapAllocation { 0 };
std::atomic<bool (*)() noexcept> heapCountCondition { nullptr };
std::atomic<long> heapAllocationLimit { 0 };
// initial-exec: reading it never allocates, not even on a thread's first use.
__attribute__((tls_model("initial-exec"))) thread_local int heapCountDepth = 0;

// Runs inside the allocation functions themselves, so a condition must neither allocate nor free:
// it would be asked again from within its own call and recurse.
bool heapUseIsWatched() noexcept
{
    // Loaded once into a local, so that another thread setting it to null between the test and the
    // call does no harm.
    const auto condition = heapCountCondition.load(std::memory_order_relaxed);
    return heapCountDepth > 0 || (condition != nullptr && condition());
}

// False when a watched allocation is over the limit: it must fail unmade.
bool countHeapAllocationIfWatched(std::size_t size) noexcept
{
    if (! heapUseIsWatched())
        return true;
    // Counted before the limit is looked at, so a refused allocation shows up in the count and in
    // the largest size too.
    countedHeapAllocations.fetch_add(1, std::memory_order_relaxed);
    // Without the clamp, a size above LONG_MAX would turn negative in the cast and slip under the
    // limit.
    const auto bytes = static_cast<long>(std::min<std::size_t>(size, LONG_MAX));
    auto largest = largestHeapAllocation.load(std::memory_order_relaxed);
    // A failed exchange reloads largest, so the loop ends once this size is stored or another
    // thread has stored one at least as big. With 100 and 200 racing over 64, 200 remains.
    while (bytes > largest && ! largestHeapAllocation.compare_exchange_weak(largest, bytes, std::memory_order_relaxed))
    {
    }
    const auto limit = heapAllocationLimit.load(std::memory_order_relaxed);
    // A limit of 1000 lets 1000 bytes through and refuses 1001; 0 or less refuses nothing.
    return limit <= 0 || bytes <= limit;
}

void countHeapFreeIfWatched(const void* p) noexcept
{
    // Freeing null releases nothing, so it is not counted.
    if (p != nullptr && heapUseIsWatched())
        countedHeapFrees.fetch_add(1, std::memory_order_relaxed);
}

// Outside the sanitizers operator delete reaches the counted free below.
#if defined(TRAMELO_SANITIZED)
void releaseCounted(void* p) noexcept
{
    countHeapFreeIfWatched(p);
    std::free(p);
}
#else
void releaseCounted(void* p) noexcept
{
    std::free(p);
}
#endif

void* allocateCounted(std::size_t size)
{
    if (! countHeapAllocationIfWatched(size))
        throw std::bad_alloc();
    // malloc may answer null for size 0, which would read as exhaustion here, while operator new
    // owes a real pointer; hence at least one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateCountedAligned(std::size_t size, std::align_val_t alignment)
{
    if (! countHeapAllocationIfWatched(size))
        throw std::bad_alloc();
    const auto align = static_cast<std::size_t>(alignment);
    // Rounds up to a multiple of the alignment, as aligned_alloc asks: 100 bytes at 64 become 163
    // / 64 * 64 = 128, and 0 bytes become 64.
    const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return allocateCounted(size); }
void* operator new[](std::size_t size) { return allocateCounted(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The function is noexcept, so a bad_alloc that got out would end the process; it becomes null
    // here.
    try { return allocateCounted(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocateCounted(size); } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateCountedAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateCountedAligned(size, alignment); }
// Every form of delete can share one release, since free also takes memory from aligned_alloc and
// needs neither size nor alignment.
void operator delete(void* p) noexcept { releaseCounted(p); }
void operator delete[](void* p) noexcept { releaseCounted(p); }
void operator delete(void* p, std::size_t) noexcept { releaseCounted(p); }
void operator delete[](void* p, std::size_t) noexcept { releaseCounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { releaseCounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { releaseCounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { releaseCounted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { releaseCounted(p); }

// The sanitizers bring allocators of their own; there only operator new is counted.
#if ! defined(TRAMELO_SANITIZED)
extern "C"
{
// glibc's own allocator under its second names. The replacements must call these, as calling
// malloc or free by name would lead back into themselves.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void free(void* p)
{
    countHeapFreeIfWatched(p);
    __libc_free(p);
}

// An allocation over the limit fails as an exhausted heap would.
static void* refusedAllocation() noexcept
{
    errno = ENOMEM;
    return nullptr;
}

void* malloc(std::size_t size)
{
    if (! countHeapAllocationIfWatched(size))
        return refusedAllocation();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    if (! countHeapAllocationIfWatched(count * size))
        return refusedAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size)
{
    // Counts as one allocation of the full new size and as no free: growing 100 bytes to 300
    // counts 300. When refused, the old block stays valid and still belongs to the caller.
    if (! countHeapAllocationIfWatched(size))
        return refusedAllocation();
    return __libc_realloc(p, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    if (! countHeapAllocationIfWatched(size))
        return refusedAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    if (! countHeapAllocationIfWatched(size))
        return refusedAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    if (! countHeapAllocationIfWatched(size))
        return ENOMEM;
    // A power of two shares no bit with its predecessor: 16 & 15 is 0, while 24 & 23 is 16 and
    // gives EINVAL.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
}
#endif

namespace tramelo::testing
{

long countedAllocations() noexcept
{
    return countedHeapAllocations.load(std::memory_order_relaxed);
}

long countedFrees() noexcept
{
    return countedHeapFrees.load(std::memory_order_relaxed);
}

// Leaves the limit and the condition in place. The three stores are separate, so an allocation on
// another thread may fall between them.
void resetCountedAllocations() noexcept
{
    countedHeapAllocations.store(0, std::memory_order_relaxed);
    countedHeapFrees.store(0, std::memory_order_relaxed);
    largestHeapAllocation.store(0, std::memory_order_relaxed);
}

long largestCountedAllocation() noexcept
{
    return largestHeapAllocation.load(std::memory_order_relaxed);
}

void setCountedAllocationLimit(long bytes) noexcept
{
    heapAllocationLimit.store(bytes, std::memory_order_relaxed);
}

bool countsCAllocations() noexcept
{
#if defined(TRAMELO_SANITIZED)
    return false;
#else
    return true;
#endif
}

void setAllocationCountCondition(bool (*condition)() noexcept) noexcept
{
    heapCountCondition.store(condition, std::memory_order_relaxed);
}

// A depth and not a flag, so that an inner scope's end leaves the outer one counting. It is per
// thread, so a scope must end on the thread that began it.
ScopedAllocationCount::ScopedAllocationCount() noexcept
{
    ++heapCountDepth;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    --heapCountDepth;
}

} // namespace tramelo::testing

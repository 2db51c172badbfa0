#include "support/AllocationGuard.h"

#include "framework/vector/Allocation.h"

#include <cerrno>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool isCounting = false;
thread_local std::size_t allocationCount = 0;
thread_local bool isFailing = false;
/** Set while one allocation that is already counted goes on to a lower layer (operator new and
    the library's hooks into malloc), so that each request counts once. */
thread_local bool isForwarding = false;

void noteAllocation()
{
    if (isCounting && ! isForwarding)
        ++allocationCount;
}

/** Runs the allocation with isForwarding set, so the layers below it do not count it again. */
template <typename Allocation> auto forwardCounted (Allocation allocation)
{
    noteAllocation();
    const bool wasForwarding = isForwarding;
    isForwarding = true;
    auto result = allocation();
    isForwarding = wasForwarding;
    return result;
}

thread_local int allocationsBeforeFailure = -1;

// The library's hooks, installed once before main runs (no other thread exists yet) and never
// swapped by a guard: what they do follows the calling thread's guards, so guards on several
// threads at once touch nothing that another thread reads.
void* testAllocHook (std::size_t bytes, std::size_t alignment)
{
    if (isFailing || allocationsBeforeFailure == 0)
        return nullptr;
    if (allocationsBeforeFailure > 0)
        --allocationsBeforeFailure;
    return forwardCounted ([&] { return tenvar::defaultAllocHook (bytes, alignment); });
}

void* testReallocHook (void* block, std::size_t bytes)
{
    if (isFailing)
        return nullptr;
    return forwardCounted ([&] { return tenvar::defaultReallocHook (block, bytes); });
}

const bool hooksInstalled = []
{
    tenvar::allocHook = testAllocHook;
    tenvar::reallocHook = testReallocHook;
    return true;
}();
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_SANITIZER_OWNS_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_SANITIZER_OWNS_MALLOC 1
#endif
#endif

#ifndef QV_SANITIZER_OWNS_MALLOC
// The C library's allocation functions, replaced for the whole process: the executable's
// definitions come first in the global scope, so the shared libraries and the modules a test loads
// (plug-in bundles) reach these too, and so do the C library's own calls (strdup and the like).
// Each counts on the guarded thread and forwards to glibc's allocator under its internal names.
extern "C"
{
    void* __libc_malloc (std::size_t bytes) noexcept;
    void* __libc_calloc (std::size_t count, std::size_t bytes) noexcept;
    void* __libc_realloc (void* block, std::size_t bytes) noexcept;
    void* __libc_memalign (std::size_t alignment, std::size_t bytes) noexcept;
    void* __libc_valloc (std::size_t bytes) noexcept;
    void* __libc_pvalloc (std::size_t bytes) noexcept;
    void __libc_free (void* block) noexcept;

    void* malloc (std::size_t bytes) noexcept
    {
        noteAllocation();
        return __libc_malloc (bytes);
    }

    void* calloc (std::size_t count, std::size_t bytes) noexcept
    {
        noteAllocation();
        return __libc_calloc (count, bytes);
    }

    void* realloc (void* block, std::size_t bytes) noexcept
    {
        noteAllocation();
        return __libc_realloc (block, bytes);
    }

    void free (void* block) noexcept
    {
        __libc_free (block);
    }

    void* memalign (std::size_t alignment, std::size_t bytes) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, bytes);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t bytes) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, bytes);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t bytes) noexcept
    {
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        noteAllocation();
        void* block = __libc_memalign (alignment, bytes);
        if (block == nullptr)
            return ENOMEM;
        *result = block;
        return 0;
    }

    void* valloc (std::size_t bytes) noexcept
    {
        noteAllocation();
        return __libc_valloc (bytes);
    }

    void* pvalloc (std::size_t bytes) noexcept
    {
        noteAllocation();
        return __libc_pvalloc (bytes);
    }
}
#endif

void* operator new (std::size_t bytes)
{
    if (isFailing)
        throw std::bad_alloc();
    if (void* p = forwardCounted ([bytes] { return std::malloc (bytes == 0 ? 1 : bytes); }))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t bytes)
{
    return operator new (bytes);
}

void* operator new (std::size_t bytes, const std::nothrow_t&) noexcept
{
    if (isFailing)
        return nullptr;
    return forwardCounted ([bytes] { return std::malloc (bytes == 0 ? 1 : bytes); });
}

void* operator new[] (std::size_t bytes, const std::nothrow_t& tag) noexcept
{
    return operator new (bytes, tag);
}

void operator delete (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
}

void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
}

void operator delete (void* p) noexcept
{
    std::free (p);
}

void operator delete[] (void* p) noexcept
{
    std::free (p);
}

void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}

namespace testsupport
{

AllocationGuard::AllocationGuard() : startCount (allocationCount)
{
    isCounting = true;
}

AllocationGuard::~AllocationGuard()
{
    isCounting = false;
}

std::size_t AllocationGuard::count() const
{
    return allocationCount - startCount;
}

bool AllocationGuard::countsCLibraryAllocations() noexcept
{
#ifdef QV_SANITIZER_OWNS_MALLOC
    return false;
#else
    return true;
#endif
}

FailingAllocations::FailingAllocations()
{
    isFailing = true;
}

FailingAllocations::~FailingAllocations()
{
    isFailing = false;
}

FailingLibraryAllocations::FailingLibraryAllocations (int allocationsBefore)
{
    allocationsBeforeFailure = allocationsBefore;
}

FailingLibraryAllocations::~FailingLibraryAllocations()
{
    allocationsBeforeFailure = -1;
}

} // namespace testsupport

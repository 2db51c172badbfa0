#include "support/AllocationGuard.h"

#include "framework/vector/Allocation.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool isCounting = false;
thread_local std::size_t allocationCount = 0;
thread_local bool isFailing = false;

void noteAllocation()
{
    if (isCounting)
        ++allocationCount;
}

void* countingAllocHook (std::size_t bytes, std::size_t alignment)
{
    noteAllocation();
    return tenvar::defaultAllocHook (bytes, alignment);
}

void* countingReallocHook (void* block, std::size_t bytes)
{
    noteAllocation();
    return tenvar::defaultReallocHook (block, bytes);
}

thread_local int allocationsBeforeFailure = -1;

void* failingAfterCountAllocHook (std::size_t bytes, std::size_t alignment)
{
    if (allocationsBeforeFailure == 0)
        return nullptr;
    if (allocationsBeforeFailure > 0)
        --allocationsBeforeFailure;
    return tenvar::defaultAllocHook (bytes, alignment);
}

void* failingAllocHook (std::size_t bytes, std::size_t alignment)
{
    return isFailing ? nullptr : countingAllocHook (bytes, alignment);
}

void* failingReallocHook (void* block, std::size_t bytes)
{
    return isFailing ? nullptr : countingReallocHook (block, bytes);
}
} // namespace

void* operator new (std::size_t bytes)
{
    if (isFailing)
        throw std::bad_alloc();
    noteAllocation();
    if (void* p = std::malloc (bytes == 0 ? 1 : bytes))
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
    noteAllocation();
    return std::malloc (bytes == 0 ? 1 : bytes);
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

AllocationGuard::AllocationGuard()
    : startCount (allocationCount), previousAllocHook (tenvar::allocHook), previousReallocHook (tenvar::reallocHook)
{
    tenvar::allocHook = countingAllocHook;
    tenvar::reallocHook = countingReallocHook;
    isCounting = true;
}

AllocationGuard::~AllocationGuard()
{
    isCounting = false;
    tenvar::allocHook = previousAllocHook;
    tenvar::reallocHook = previousReallocHook;
}

std::size_t AllocationGuard::count() const
{
    return allocationCount - startCount;
}

FailingAllocations::FailingAllocations()
    : previousAllocHook (tenvar::allocHook), previousReallocHook (tenvar::reallocHook)
{
    tenvar::allocHook = failingAllocHook;
    tenvar::reallocHook = failingReallocHook;
    isFailing = true;
}

FailingAllocations::~FailingAllocations()
{
    isFailing = false;
    tenvar::allocHook = previousAllocHook;
    tenvar::reallocHook = previousReallocHook;
}

FailingLibraryAllocations::FailingLibraryAllocations (int allocationsBefore) : previousAllocHook (tenvar::allocHook)
{
    allocationsBeforeFailure = allocationsBefore;
    tenvar::allocHook = failingAfterCountAllocHook;
}

FailingLibraryAllocations::~FailingLibraryAllocations()
{
    tenvar::allocHook = previousAllocHook;
    allocationsBeforeFailure = -1;
}

} // namespace testsupport

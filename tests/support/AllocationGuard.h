#pragma once

#include "framework/vector/Allocation.h"

#include <cstddef>

namespace testsupport
{

/** Counts heap allocations made on the constructing thread while the guard lives: global operator
    new and the signal-processing library's allocation hooks. Wrap every process call that must
    not allocate:

        AllocationGuard guard;
        meter.process (...);
        EXPECT_EQ (guard.count(), 0u);
*/
class AllocationGuard
{
public:
    AllocationGuard();
    ~AllocationGuard();

    AllocationGuard (const AllocationGuard&) = delete;
    AllocationGuard& operator= (const AllocationGuard&) = delete;

    std::size_t count() const;

private:
    std::size_t startCount;
    tenvar::AllocHook previousAllocHook;
    tenvar::ReallocHook previousReallocHook;
};

/** Makes every heap allocation on the constructing thread fail while the guard lives: global
    operator new throws std::bad_alloc (the nothrow form returns null) and the signal-processing
    library's allocation hooks return null. For the paths that must survive or report an
    allocation failure:

        {
            FailingAllocations failing;
            processor.processBlock (...);
        }
*/
class FailingAllocations
{
public:
    FailingAllocations();
    ~FailingAllocations();

    FailingAllocations (const FailingAllocations&) = delete;
    FailingAllocations& operator= (const FailingAllocations&) = delete;

private:
    tenvar::AllocHook previousAllocHook;
    tenvar::ReallocHook previousReallocHook;
};

/** While it lives, the signal-processing library's allocation hook lets the first
    allocationsBeforeFailure allocations made on the constructing thread through and returns null
    for every later one, so that each allocation of a set-up can be made to fail in turn. */
class FailingLibraryAllocations
{
public:
    explicit FailingLibraryAllocations (int allocationsBeforeFailure);
    ~FailingLibraryAllocations();

    FailingLibraryAllocations (const FailingLibraryAllocations&) = delete;
    FailingLibraryAllocations& operator= (const FailingLibraryAllocations&) = delete;

private:
    tenvar::AllocHook previousAllocHook;
};

} // namespace testsupport

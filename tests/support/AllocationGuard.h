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

/** While it lives, the signal-processing library's allocation hook lets the first
    allocationsBeforeFailure allocations made on the constructing thread through and returns null
    for every later one, so that each allocation of a set-up can be made to fail in turn. */
class FailingAllocations
{
public:
    explicit FailingAllocations (int allocationsBeforeFailure);
    ~FailingAllocations();

    FailingAllocations (const FailingAllocations&) = delete;
    FailingAllocations& operator= (const FailingAllocations&) = delete;

private:
    tenvar::AllocHook previousAllocHook;
};

} // namespace testsupport

#pragma once

#include "framework/vector/Allocation.h"

#include <cstddef>

namespace testsupport
{

/** Counts heap allocations made on the constructing thread while the guard lives: global operator
    new, the C library's malloc, calloc, realloc, posix_memalign, aligned_alloc, memalign, valloc
    and pvalloc (which the framework's HeapBlock, Array, AudioBuffer and MemoryBlock use), and the
    signal-processing library's allocation hooks. Each request counts once: an operator new or a
    hook call that goes on to malloc is one allocation. Wrap every process call that must not
    allocate:

        AllocationGuard guard;
        meter.process (...);
        EXPECT_EQ (guard.count(), 0u);

    The C library's functions are replaced for the whole test program, and the linker exports
    them (as it does any function that a linked shared library also defines), so the shared
    libraries and the modules the program loads (the plug-in bundles of the host tests) reach them
    too. Under AddressSanitizer or ThreadSanitizer the sanitizer owns malloc and its relatives:
    there the guard counts operator new and the hooks only (countsCLibraryAllocations() is false),
    so a test that needs malloc counted runs in the ordinary build. */
class AllocationGuard
{
public:
    AllocationGuard();
    ~AllocationGuard();

    AllocationGuard (const AllocationGuard&) = delete;
    AllocationGuard& operator= (const AllocationGuard&) = delete;

    std::size_t count() const;

    /** False in a sanitizer build, where malloc and its relatives are not counted. */
    static bool countsCLibraryAllocations() noexcept;

private:
    std::size_t startCount;
};

/** Makes the heap allocations on the constructing thread fail while the guard lives: global
    operator new throws std::bad_alloc (the nothrow form returns null) and the signal-processing
    library's allocation hooks return null. malloc and its relatives still succeed. For the paths that must survive or
   report an allocation failure:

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
};

} // namespace testsupport

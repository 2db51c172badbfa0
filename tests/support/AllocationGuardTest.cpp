#include "support/AllocationGuard.h"
#include "framework/vector/VectorOperations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <malloc.h>
#include <ostream>
#include <string>
#include <thread>

namespace allocationguardtest
{
using testsupport::AllocationGuard;

/** One way of allocating a block, and of letting it go. */
struct Allocator
{
    const char* name;
    bool isCLibrary; // counted only where no sanitizer owns malloc
    void (*allocateAndFree)();
};

// volatile: the compiler may not elide an allocation whose block goes unused.
const Allocator allocators[] = {
    {"operator new", false,
     []
     {
         int* volatile p = new int (3);
         delete p;
     }},
    {"operator new[]", false,
     []
     {
         int* volatile p = new int[8];
         delete[] p;
     }},
    {"library vector", false,
     []
     {
         float* block = tenvar::vectorAlloc (4);
         tenvar::vectorFree (&block);
     }},
    {"malloc", true,
     []
     {
         void* volatile p = std::malloc (24);
         std::free (p);
     }},
    {"calloc", true,
     []
     {
         void* volatile p = std::calloc (4, 8);
         std::free (p);
     }},
    {"realloc of null", true,
     []
     {
         void* volatile p = std::realloc (nullptr, 24);
         std::free (p);
     }},
    {"posix_memalign", true,
     []
     {
         void* p = nullptr;
         ASSERT_EQ (posix_memalign (&p, 64, 100), 0);
         void* volatile q = p;
         std::free (q);
     }},
    {"aligned_alloc", true,
     []
     {
         void* volatile p = aligned_alloc (64, 128);
         std::free (p);
     }},
    {"memalign", true,
     []
     {
         void* volatile p = memalign (32, 40);
         std::free (p);
     }},
    {"valloc", true,
     []
     {
         void* volatile p = valloc (16);
         std::free (p);
     }},
    {"strdup (inside the C library)", true,
     []
     {
         char* volatile p = strdup ("text");
         std::free (p);
     }},
};

void PrintTo (const Allocator& allocator, std::ostream* out)
{
    *out << allocator.name;
}

class AllocationGuardAllocator : public ::testing::TestWithParam<Allocator>
{
};

TEST_P (AllocationGuardAllocator, CountsEachAllocationOnceOnItsThreadOnly)
{
    const auto& allocator = GetParam();
    if (allocator.isCLibrary && ! AllocationGuard::countsCLibraryAllocations())
        GTEST_SKIP() << "a sanitizer owns malloc in this build";

    // Another thread allocates while this thread's guard lives: it is not counted here, and that
    // thread counts nothing without a guard of its own.
    std::atomic<int> step{0};
    std::size_t otherThreadsCount = 1;
    std::thread other (
        [&]
        {
            while (step.load() == 0)
                std::this_thread::yield();
            allocator.allocateAndFree();
            AllocationGuard ownGuard;
            otherThreadsCount = ownGuard.count();
            step = 2;
        });

    {
        AllocationGuard guard;
        allocator.allocateAndFree();
        allocator.allocateAndFree();
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
        EXPECT_EQ (guard.count(), 2u);
    }
    other.join();
    EXPECT_EQ (otherThreadsCount, 0u);
}

TEST (AllocationGuard, StopsCountingWhenItEndsAndFreeingIsNoAllocation)
{
    void* block = std::malloc (32);
    int* object = new int (1);
    {
        AllocationGuard guard;
        std::free (block);
        delete object;
        EXPECT_EQ (guard.count(), 0u);
    }
    AllocationGuard later;
    EXPECT_EQ (later.count(), 0u);
}

TEST (AllocationGuard, ReallocCountsWhenItGrowsABlock)
{
    if (! AllocationGuard::countsCLibraryAllocations())
        GTEST_SKIP() << "a sanitizer owns malloc in this build";
    void* block = std::malloc (16);
    AllocationGuard guard;
    block = std::realloc (block, 1 << 16);
    ASSERT_NE (block, nullptr);
    EXPECT_EQ (guard.count(), 1u);
    std::free (block);
}

// A module loaded at run time (as a host loads a plug-in bundle, with its own symbols kept local)
// allocates through the test program's malloc and operator new.
TEST (AllocationGuard, CountsTheAllocationsOfALoadedModule)
{
    if (! AllocationGuard::countsCLibraryAllocations())
        GTEST_SKIP() << "a sanitizer owns malloc in this build";
    void* module = dlopen (QV_ALLOCATION_PROBE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();
    const auto withMalloc = reinterpret_cast<void (*) (std::size_t)> (dlsym (module, "probeAllocateWithMalloc"));
    const auto withNew = reinterpret_cast<void (*) (std::size_t)> (dlsym (module, "probeAllocateWithNew"));
    ASSERT_NE (withMalloc, nullptr);
    ASSERT_NE (withNew, nullptr);
    {
        AllocationGuard guard;
        withMalloc (100);
        EXPECT_EQ (guard.count(), 1u) << "malloc";
    }
    {
        AllocationGuard guard;
        withNew (100);
        EXPECT_EQ (guard.count(), 1u) << "operator new";
    }
    dlclose (module);
}

INSTANTIATE_TEST_SUITE_P (Allocators, AllocationGuardAllocator, ::testing::ValuesIn (allocators),
                          [] (const ::testing::TestParamInfo<Allocator>& param)
                          {
                              std::string name (param.param.name);
                              for (auto& c : name)
                                  if (! std::isalnum ((unsigned char)c))
                                      c = '_';
                              return name;
                          });
} // namespace allocationguardtest

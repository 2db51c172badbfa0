#include "support/AllocationGuard.h"
#include "framework/vector/VectorOperations.h"

#include <gtest/gtest.h>

TEST (AllocationGuard, NoticesAnAllocation)
{
    testsupport::AllocationGuard guard;
    int* volatile p = new int (3); // volatile: the compiler may not elide the pair
    delete p;
    float* block = tenvar::vectorAlloc (4);
    tenvar::vectorFree (&block);
    EXPECT_EQ (guard.count(), 2u);
}

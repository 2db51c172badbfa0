#include "metering/classic/LeqMeters.h"
#include "metering/classic/PPM.h"
#include "metering/classic/RMS.h"
#include "metering/classic/TruePeakMeteringAdapters.h"
#include "metering/classic/VU.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <typeinfo>

namespace
{
struct TypeRow
{
    int type;
    bool (*isExpectedClass) (const CMeteringIf*);
    const char* className;
};

template <typename T> bool isA (const CMeteringIf* meter)
{
    return dynamic_cast<const T*> (meter) != nullptr && typeid (*meter) == typeid (T);
}

const TypeRow typeRows[] = {
    {0, isA<tnvMetering::CPPM>, "CPPM"},         {1, isA<tnvMetering::CPPM>, "CPPM"},
    {2, isA<tnvMetering::CPPM>, "CPPM"},         {3, isA<tnvMetering::CRMS>, "CRMS"},
    {4, isA<tnvMetering::CVU>, "CVU"},           {5, isA<tnvMetering::CLEQA>, "CLEQA"},
    {6, isA<tnvMetering::CLeq1770>, "CLeq1770"},
};
} // namespace

TEST (ClassicMeterFactory, BuildsEveryClassicMeterType)
{
    for (const auto& row : typeRows)
    {
        SCOPED_TRACE (row.type);
        CMeteringIf* meter = nullptr;
        ASSERT_EQ (CMeteringIf::CreateInstance (&meter, 48000, 2, row.type), 0);
        EXPECT_TRUE (row.isExpectedClass (meter)) << "expected " << row.className;
        EXPECT_EQ (CMeteringIf::DestroyInstance (&meter), 0);
        EXPECT_EQ (meter, nullptr);
    }
}

TEST (ClassicMeterFactory, ExhaustedHeapAtAnyAllocationGives1000001AndNoMeter)
{
    // Fail the first, second, ... allocation until the meter builds; every failure must come back
    // as 1000001 with a null pointer and nothing left allocated (the address sanitizer build
    // reports leaks).
    for (const auto& row : typeRows)
    {
        SCOPED_TRACE (row.type);
        int succeededAfter = -1;
        for (int failAt = 0; failAt < 64 && succeededAfter < 0; ++failAt)
        {
            CMeteringIf* meter = nullptr;
            int result = 0;
            {
                testsupport::FailingLibraryAllocations failing (failAt);
                result = CMeteringIf::CreateInstance (&meter, 48000, 2, row.type);
            }
            if (result == 0)
            {
                succeededAfter = failAt;
                CMeteringIf::DestroyInstance (&meter);
                break;
            }
            EXPECT_EQ (result, 1000001) << "failing allocation " << failAt;
            EXPECT_EQ (meter, nullptr);
        }
        EXPECT_GT (succeededAfter, 0) << "the meter allocates through the library's hooks";
    }
}
